#!/usr/bin/env bash
# The installer as a user starts it from a terminal, in a throw-away home: "--help" works without
# a display; without a usable X display (none, a dead one, also with WINSHIM_BACKEND=x11) it says
# so and ends at once with a failure instead of running invisibly; an argument that is not one of
# its switches (an unknown option or switch, a switch with another value, an empty argument, bytes
# that are not UTF-8) is refused by name with status 2 before a display is looked for.
#   vokinst_command_line_test.sh BIN_DIR
set -euo pipefail
bin=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/throwaway_home.sh"
use_throwaway_home "$work"
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/wait_until.sh"
fail() { echo "vokinst command line test: $*" >&2; exit 1; }

env -u DISPLAY "$bin/vokinst" --help > "$work/help"
grep -q "^usage: vokinst" "$work/help" || fail "--help prints no usage"

for display in none :4097; do
  for backend in "" x11; do
    settings=()
    if [ "$display" = none ]; then settings+=(-u DISPLAY); else settings+=("DISPLAY=$display"); fi
    [ -z "$backend" ] || settings+=("WINSHIM_BACKEND=$backend")
    status=0
    # Bounded: an installer that waits on an invisible screen is killed and fails the test.
    env "${settings[@]}" timeout "$(wait_guard)" "$bin/vokinst" 2> "$work/err" || status=$?
    [ "$status" = 1 ] || fail "display $display, backend '$backend': status $status"
    grep -q "no X display: set DISPLAY or run under xvfb-run" "$work/err" ||
      fail "display $display: says $(cat "$work/err")"
  done
done
[ ! -e "$XDG_DATA_HOME/Orvale" ] || fail "an installer without a display wrote its folder"

# Each argument, a tab, and how stderr names it (the bytes of one that is not UTF-8 escaped).
while IFS=$'\t' read -r argument shown; do
  argument=$(printf '%b' "$argument")
  for display in none :4097; do
    settings=()
    if [ "$display" = none ]; then settings+=(-u DISPLAY); else settings+=("DISPLAY=$display"); fi
    status=0
    env "${settings[@]}" timeout "$(wait_guard)" "$bin/vokinst" /vok-update=true "$argument" \
      2> "$work/err" || status=$?
    [ "$status" = 2 ] && grep -qF "unknown switch \"$shown\"" "$work/err" ||
      fail "display $display, argument '$shown' gives $status: $(cat "$work/err")"
  done
done << 'EOF_ARGUMENTS'
--no-such-option	--no-such-option
/bogus	/bogus
/vok-update=maybe	/vok-update=maybe
/vok-autosetup=	/vok-autosetup=
	
word	word
/vok-update=true\0377	/vok-update=true\xff
/d\0351j\0340	/d\xe9j\xe0
EOF_ARGUMENTS
# The switches themselves, in any ASCII letter case, are taken: without a display it says so.
status=0
env -u DISPLAY "$bin/vokinst" /VOK-Update=True /vok-autosetup=TRUE 2> "$work/err" || status=$?
[ "$status" = 1 ] && grep -q "no X display" "$work/err" ||
  fail "the switches in another letter case give $status: $(cat "$work/err")"
[ ! -e "$XDG_DATA_HOME/Orvale" ] || fail "a refused installer wrote its folder"
echo "vokinst command line test: passed"
