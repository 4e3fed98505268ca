# Sourced by shell tests and scripts that wait for what a program they started will do: a window
# showing, a line in its log, a process starting or ending. Under a sanitizer on a busy machine one
# such step can take minutes, so the wait has no speed goal: its bound only guards against a hang.
# It is measured in elapsed seconds, OV_TEST_WAIT_GUARD (300 by default); a ctest TIMEOUT of a
# test that waits is above it, so the test says what it waited for before ctest ends it.
#
# wait_until [--while PID] CONDITION: evaluates CONDITION (a shell command, run with eval where the
# caller stands, so its variables are seen) until it succeeds, and returns 0. It returns 1 once the
# guard is reached and, with --while, 2 once process PID has ended and CONDITION still fails. It
# says nothing: the caller tells what went wrong, with what it knows (its log's end, say).
wait_until() {
  local wait_until_while=""
  if [ "$1" = --while ]; then
    wait_until_while=$2
    shift 2
  fi
  local wait_until_condition=$1
  local wait_until_end=$((SECONDS + $(wait_guard)))
  while :; do
    if eval "$wait_until_condition"; then return 0; fi
    if [ -n "$wait_until_while" ] && ! kill -0 "$wait_until_while" 2>/dev/null; then
      # What it did before it ended may have come true since the last look.
      if eval "$wait_until_condition"; then return 0; fi
      return 2
    fi
    [ "$SECONDS" -lt "$wait_until_end" ] || return 1
    sleep 0.1
  done
}

# wait_guard: prints the guard in seconds, for a program a caller runs to its end under
# timeout(1) only to be told of a hang.
wait_guard() { echo "${OV_TEST_WAIT_GUARD:-300}"; }
