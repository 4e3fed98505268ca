#!/usr/bin/env bash
# testing/scripts/private_processes.sh: a test run through in_private_processes finds, of the
# processes of its user and of root's, only those it started, and can signal no other: a copy of a
# program that each runs from before the test starts is neither listed nor ended, and outlives it,
# while the test's own copy is listed by what it runs and ended. The test is still root, sees the
# owners of files as they are, runs its steps as another user as before, and ends with its own
# status; what it leaves running ends with it, also when the test is killed. Where it cannot be had
# (not root), the test runs where it is and says why, and this one is skipped (status 77).
#   private_processes_test.sh
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/../scripts/private_processes.sh"
source "$(dirname "$(readlink -f "$0")")/../scripts/wait_until.sh"
source "$(dirname "$(readlink -f "$0")")/../scripts/every_user_folder.sh"
fail() { echo "private processes test: $*" >&2; exit 1; }
user=65534
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups -- "$@"; }
# The processes listed in /proc that run the file PROGRAM, as the installer finds the
# application's.
running() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    if [ "$exe" -ef "$1" ]; then
      exe=${exe#/proc/}
      echo "${exe%/exe}"
    fi
  done
}

if [ "${1:-}" = inside ]; then
  in_private_processes "private processes test" "$0" "$@"
  work=$2
  [ "$(id -u)" = 0 ] || fail "inside it runs as uid $(id -u)"
  [ "$(stat -c %u /)" = 0 ] || fail "inside / belongs to uid $(stat -c %u /)"
  [ "$(as_user id -u)" = "$user" ] || fail "inside no step runs as uid $user"
  [ -z "$(running "$work/outside/program")" ] ||
    fail "the copies started outside are listed: $(running "$work/outside/program")"
  # Started straight, not through a function, so that $! is the copy itself.
  setpriv --reuid="$user" --regid="$user" --clear-groups -- "$work/inside/program" 600 &
  own=$!
  wait_until '[ "$(running "$work/inside/program")" = "$own" ]' ||
    fail "the test's own copy is not listed: $(running "$work/inside/program")"
  # Ending every copy of the program that can be found ends the test's own alone.
  for pid in $(running "$work/inside/program") $(running "$work/outside/program"); do
    kill -KILL "$pid"
  done
  wait "$own" 2>/dev/null || true
  [ -z "$(running "$work/inside/program")" ] || fail "the test's own copy was not ended"
  # Left running, holding the lock.
  as_user flock "$work/lock" sleep 86400 > /dev/null 2>&1 &
  wait_until '! flock -n "$work/lock" true' ||
    fail "what the test leaves running does not hold the lock"
  echo "inside: passed"
  exit 3
fi

# A test that holds a lock until it is killed, as at its time limit.
if [ "${1:-}" = held ]; then
  in_private_processes "private processes test" "$0" "$@"
  work=$2
  flock "$work/held-lock" sleep 86400 > /dev/null 2>&1 &
  wait_until '! flock -n "$work/held-lock" true' || fail "the held lock is not taken"
  touch "$work/held"
  sleep 86400
fi

why=$(private_processes_why_not)
if [ -n "$why" ]; then
  said=$( (in_private_processes "private processes test" bash -c 'exit 5') 2>&1) ||
    fail "where it cannot be had, the test does not run where it is"
  [ "$said" = "private processes test: runs among the user's other processes: $why" ] ||
    fail "where it cannot be had, it says: $said"
  echo "private processes test: skipped: $why"
  exit 77
fi

# The other user runs the copies and holds the lock in it.
work=$(every_user_folder)
copies=()
cleanup() {
  for pid in "${copies[@]}"; do kill "$pid" 2>/dev/null || true; done
  # The held test's first process, were it left running; its namespace ends with it.
  for pid in $(pgrep -f -- "held $work\$" || true); do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/outside" "$work/inside"
cp "$(command -v sleep)" "$work/outside/program"
cp "$(command -v sleep)" "$work/inside/program"
touch "$work/lock"
chmod 644 "$work/lock"
# The copies of the user's and of root's, running from before the test starts.
setpriv --reuid="$user" --regid="$user" --clear-groups -- "$work/outside/program" 600 &
copies+=($!)
"$work/outside/program" 600 &
copies+=($!)
wait_until '[ "$(running "$work/outside/program" | wc -l)" = 2 ]' ||
  fail "the outside copies do not run"

status=0
said=$( (in_private_processes "private processes test" "$0" inside "$work") 2>&1) || status=$?
[ "$said" = "inside: passed" ] || fail "inside: $said"
[ "$status" = 3 ] || fail "the test's status 3 came back as $status"
flock -n "$work/lock" true || fail "what the test left running outlived it"
for pid in "${copies[@]}"; do
  [ "/proc/$pid/exe" -ef "$work/outside/program" ] ||
    fail "a copy started outside was ended"
done

# A test killed at its time limit is the process that runs its namespace: what it started there
# ends with it, and lets go of what it held.
touch "$work/held-lock"
# Its output goes to a file: what it would leave running must hold no pipe of ctest's open.
bash "$0" held "$work" > "$work/held.out" 2>&1 &
held=$!
wait_until --while "$held" '[ -e "$work/held" ]' || fail "the held test did not start"
kill -KILL "$held"
wait "$held" 2>/dev/null || true
wait_until 'flock -n "$work/held-lock" true' ||
  fail "what a test killed at its time limit started still runs"
echo "private processes test: passed"
