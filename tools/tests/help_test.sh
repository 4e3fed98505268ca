#!/usr/bin/env bash
# Every program a user runs: --help and -h list its flags on stdout and exit 0, a flag it does not
# know is named on stderr with exit status 2. Run without a display and in a throw-away home, as
# neither may be needed for either answer.
#   tools/tests/help_test.sh BIN_DIR
set -uo pipefail
bin=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/throwaway_home.sh"
use_throwaway_home "$work"
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/wait_until.sh"
unset DISPLAY
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

# Each program, a tab, and the flags its --help must list.
while IFS=$'\t' read -r program flags; do
  for help in --help -h; do
    timeout "$(wait_guard)" "$bin/$program" "$help" > "$work/out" 2> "$work/err"
    status=$?
    [ "$status" -eq 0 ] || fail "$program $help: exit $status, stderr: $(cat "$work/err")"
    [ ! -s "$work/err" ] || fail "$program $help: writes to stderr: $(cat "$work/err")"
    grep -q "^usage: $program" "$work/out" || fail "$program $help: no usage line"
    for flag in $flags --help; do
      grep -qE -- "^  $flag([ ,=]|$)" "$work/out" || fail "$program $help: no line for $flag"
    done
  done
  timeout "$(wait_guard)" "$bin/$program" --no-such-flag > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "$program --no-such-flag: exit $status"
  grep -qF -- "--no-such-flag" "$work/err" || fail "$program --no-such-flag: not named on stderr"
  [ ! -s "$work/out" ] || fail "$program --no-such-flag: writes to stdout: $(cat "$work/out")"
done <<EOF_PROGRAMS
ovhost	--server --ca --lib --data --app-key --private --user --password --token --sso --devices --schedule --list --join --anonymous --create --chat --chat-expect --controls --mute
ovfake-server	--port --plain --seed --user --meeting --reply-code --expired-token --push-after-join --refuse-chat-enter
steadi-host	--lbs --lbs-backup --dns-cache --data --fake-pid --lib
steadi-fake-servers	--fail-primary-after
vokinst	/vok-update=true /vok-autosetup=true
vokinst-headless	--dir --update --on-prompt --no-start --payload
ovsmoke	LIBRARY.so
uidemo	SKIN.zip --screenshot
xshot	WINDOW_ID root OUT.png
EOF_PROGRAMS

# Each program, a tab, and the flags that take a value: an empty one (a script's unset variable) is
# refused with status 2 and names the flag, and so is a missing one; neither is read as the flag
# left out.
while IFS=$'\t' read -r program flags; do
  for flag in $flags; do
    for value in "" missing; do
      words=("$flag" "$value")
      [ "$value" = missing ] && words=("$flag")
      timeout "$(wait_guard)" "$bin/$program" "${words[@]}" > "$work/out" 2> "$work/err"
      status=$?
      [ "$status" -eq 2 ] || fail "$program $flag ${value:-\"\"}: exit $status"
      grep -qF -- "$flag needs a value" "$work/err" ||
        fail "$program $flag ${value:-\"\"}: the flag is not named on stderr: $(cat "$work/err")"
    done
  done
done <<EOF_VALUE_FLAGS
ovhost	--server --ca --lib --data --app-key --user --password --token --sso --schedule --join --chat --chat-expect --controls
ovfake-server	--port --seed --user --meeting --reply-code --expired-token --push-after-join --refuse-chat-enter
steadi-host	--lbs --lbs-backup --dns-cache --data --fake-pid --lib
steadi-fake-servers	--fail-primary-after
vokinst-headless	--dir --payload
uidemo	--screenshot
EOF_VALUE_FLAGS

[ ! -e "$XDG_DATA_HOME/Orvale" ] || fail "a --help or a wrong flag wrote the installer's folder"
[ "$failures" -eq 0 ] && echo "help test: passed"
