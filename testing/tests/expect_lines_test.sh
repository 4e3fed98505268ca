#!/usr/bin/env bash
# testing/scripts/expect_lines.sh against a table of cases: each row is the status it must exit
# with, a text its stderr must hold ("-" for none), and its arguments (patterns, --, command).
# Every failing case is named; the run fails when one did.
set -uo pipefail
script="$(dirname "$0")/../scripts/expect_lines.sh"
failures=0

# expect STATUS STDERR_TEXT ARGS...
expect() {
  local want_status=$1 want_text=$2
  shift 2
  local errors status
  errors=$(bash "$script" "$@" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne "$want_status" ]; then
    echo "FAILED: expect_lines.sh $* exited $status, not $want_status; its stderr: $errors"
    failures=$((failures + 1))
  elif [ "$want_text" != - ] && [[ $errors != *"$want_text"* ]]; then
    echo "FAILED: expect_lines.sh $* said \"$errors\", without \"$want_text\""
    failures=$((failures + 1))
  else
    echo "ok: $want_status: $*"
  fi
}

three_lines='printf "alpha\nbeta\ngamma\n"'

# The first pattern is checked like any other: one no line matches fails, and is named.
expect 1 'no line matching "^never printed$"' '^never printed$' -- echo anything
expect 1 'no line matching "^never printed$"' '^never printed$' beta -- bash -c "$three_lines"
expect 1 'no line matching "^delta$"' alpha '^delta$' -- bash -c "$three_lines"
# Every pattern matched, in order; a pattern is an extended regular expression.
expect 0 - alpha -- bash -c "$three_lines"
expect 0 - '^alpha$' '^b.t[a]$' 'm+a$' -- bash -c "$three_lines"
# In the order given: a pattern matched only before the previous match fails.
expect 1 'no line matching "alpha"' gamma alpha -- bash -c "$three_lines"
# One line matches one pattern: a pattern given twice needs two lines.
expect 1 'no line matching "^beta$"' '^beta$' '^beta$' -- bash -c "$three_lines"
expect 0 - '^a$' '^a$' -- bash -c 'echo a; echo a'
# Stderr is read too.
expect 0 - '^on stderr$' -- bash -c 'echo "on stderr" >&2'
# A failed command fails, even when its output matches; no output matches no pattern.
expect 1 'exited with status 3' alpha -- bash -c "$three_lines; exit 3"
expect 1 'no line matching "."' . -- true
# Without patterns only the status counts.
expect 0 - -- true
expect 1 'exited with status 1' -- false
# No command: the usage, and nothing run.
expect 2 'usage: ' alpha --
expect 2 'usage: ' alpha

if [ "$failures" -ne 0 ]; then
  echo "expect_lines test: $failures cases failed"
  exit 1
fi
echo "expect_lines test: passed"
