#!/usr/bin/env bash
# testing/scripts/wait_until.sh: a wait ends when its condition, which sees the caller's variables,
# comes true (also once the named process ended, if it came true meanwhile); ends with 2 once the
# named process has ended without it; and with 1 once its guard, elapsed seconds
# (OV_TEST_WAIT_GUARD), is reached, however long each look takes.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/../scripts/wait_until.sh"
fail() { echo "wait_until test: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

looks() {
  local file=$1 status=0
  (sleep 1 && touch "$file") &
  wait_until --while $! '[ -e "$file" ]' || status=$?
  echo "$status"
}
[ "$(looks "$work/made")" = 0 ] || fail "a condition that came true with the process's end failed"
sleep 1000 &
sleeper=$!
status=0
(sleep 1 && kill "$sleeper") &
wait_until --while "$sleeper" '[ -e "$work/never" ]' || status=$?
[ "$status" = 2 ] || fail "the named process ended, and the wait ended with $status"
status=0
started=$SECONDS
OV_TEST_WAIT_GUARD=2 wait_until 'sleep 0.5; false' || status=$?
[ "$status" = 1 ] || fail "the guard was reached, and the wait ended with $status"
[ $((SECONDS - started)) -ge 1 ] || fail "the guard of 2 s ended the wait at once"
[ "$(wait_guard)" = "${OV_TEST_WAIT_GUARD:-300}" ] || fail "the guard is $(wait_guard)"
echo "wait_until test: passed"
