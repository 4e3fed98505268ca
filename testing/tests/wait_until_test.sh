#!/usr/bin/env bash
# testing/scripts/wait_until.sh: a wait ends when its condition, which sees the caller's variables,
# comes true, also when that happened as the named process ended; it ends with 2 once the named
# process has ended without it, and with 1 once its guard is reached: elapsed seconds
# (OV_TEST_WAIT_GUARD), however long each look takes, not a number of looks.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/../scripts/wait_until.sh"
fail() { echo "wait_until test: $*" >&2; exit 1; }
work=$(mktemp -d)
ended=()
# By their end the processes have ended already: the kill fails, and must not end the trap under
# set -e before the folder goes, nor make the test's status.
trap 'kill "${ended[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

# The process ends, and the condition comes true, between a look that failed and the next.
sleep 1000 &
ended+=($!)
last_look() {
  if [ -e "$work/made" ]; then return 0; fi
  touch "$work/made"
  kill "${ended[0]}"
  wait "${ended[0]}" 2>/dev/null || true
  return 1
}
status=0
wait_until --while "${ended[0]}" last_look || status=$?
[ "$status" = 0 ] || fail "what came true as the process ended was missed: status $status"

sleep 1000 &
ended+=($!)
(sleep 1 && kill "${ended[1]}") &
status=0
wait_until --while "${ended[1]}" '[ -e "$work/never" ]' || status=$?
[ "$status" = 2 ] || fail "the named process ended, and the wait ended with $status"

# Each look takes half a second: a guard of 2 s is reached after a few of them.
looks=0
status=0
OV_TEST_WAIT_GUARD=2 wait_until 'looks=$((looks + 1)); sleep 0.5; false' || status=$?
[ "$status" = 1 ] || fail "the guard was reached, and the wait ended with $status"
[ "$looks" -le 7 ] || fail "a guard of 2 s took $looks looks of 0.5 s"
[ "$(OV_TEST_WAIT_GUARD=7 wait_guard)" = 7 ] && [ "$(unset OV_TEST_WAIT_GUARD; wait_guard)" = 300 ] ||
  fail "the guard is not OV_TEST_WAIT_GUARD, 300 by default"
echo "wait_until test: passed"
