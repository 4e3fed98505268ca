#!/usr/bin/env bash
# Runs a command, shows its output and passes when the command succeeds and its output holds a
# line matching each pattern (awk extended regular expressions), in the order given. Lines are
# matched one pass through, so a failing run is reported at once, whatever the output's length.
#   testing/scripts/expect_lines.sh PATTERN... -- COMMAND [ARGS...]
set -uo pipefail
patterns=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  patterns+=("$1")
  shift
done
if [ $# -lt 2 ]; then
  echo "usage: expect_lines.sh PATTERN... -- COMMAND [ARGS...]" >&2
  exit 2
fi
shift

output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" > "$output" 2>&1
status=$?
cat "$output"
if [ "$status" -ne 0 ]; then
  echo "expect_lines: the command exited with status $status" >&2
  exit 1
fi
[ "${#patterns[@]}" -eq 0 ] && exit 0
# k starts as the number 0: an unset k would read wanted[""], an empty pattern that any line
# matches, in place of the first one (stored at wanted[0]).
printf '%s\n' "${patterns[@]}" | awk '
  BEGIN { n = 0; k = 0 }
  FNR == NR { wanted[n++] = $0; next }
  k < n && $0 ~ wanted[k] { k++ }
  END {
    if (k < n) {
      print "expect_lines: no line matching \"" wanted[k] "\" after the earlier matches" > "/dev/stderr"
      exit 1
    }
  }' - "$output"
