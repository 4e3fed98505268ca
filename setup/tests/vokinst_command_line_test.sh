#!/usr/bin/env bash
# The installer as a user starts it from a terminal, in a throw-away home: "--help" works without
# a display; without a usable X display (none, a dead one, also with WINSHIM_BACKEND=x11) it says
# so and ends at once with a failure instead of running invisibly; an unknown option is refused.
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

status=0
env -u DISPLAY "$bin/vokinst" --no-such-option 2> "$work/err" || status=$?
[ "$status" = 2 ] && grep -q "unknown option --no-such-option" "$work/err" ||
  fail "an unknown option gives $status: $(cat "$work/err")"
echo "vokinst command line test: passed"
