#!/usr/bin/env bash
# xshot as a user meets it: a window id that is no number, or an empty name for the PNG, is a wrong
# command line (status 2, even without a display); a window that does not exist, no display and a
# PNG that cannot be written are named (status 1), with the system's reason, without Xlib's raw
# error text; the root window is written as a PNG.
#   tools/xshot/tests/xshot_test.sh BIN_DIR      (needs $DISPLAY)
set -uo pipefail
xshot="$1/xshot"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

mkdir "$work/folder"
# Each command line (words as the shell reads them), a tab, the status, a tab, and the message
# stderr must hold.
while IFS=$'\t' read -r arguments want message; do
  eval "words=($arguments)"
  "$xshot" "${words[@]}" > "$work/out" 2> "$work/err"
  status=$?
  if [ "$status" -ne "$want" ] || ! grep -qF -- "$message" "$work/err" ||
    grep -q "X Error" "$work/err"; then
    echo "xshot $arguments: exit $status, stderr: $(cat "$work/err")"
    failures=$((failures + 1))
  fi
done <<EOF_CASES
abc $work/x.png	2	the window id is a number from 1 to 0xffffffff
0 $work/x.png	2	the window id is a number from 1 to 0xffffffff
0x100000000 $work/x.png	2	the window id is a number from 1 to 0xffffffff
0x7fffffff $work/x.png	1	the window 0x7fffffff does not exist
' 5' $work/x.png	2	the window id is a number from 1 to 0xffffffff (decimal or 0x hex) or root, not " 5"
root ''	2	the output file needs a name, not an empty one
root	2	a window id (or root) and an output file are needed
root $work/no-folder/x.png	1	cannot write $work/no-folder/x.png: No such file or directory
root $work/folder	1	cannot write $work/folder: Is a directory
EOF_CASES

DISPLAY= "$xshot" root "$work/x.png" > "$work/out" 2> "$work/err"
status=$?
if [ "$status" -ne 1 ] || ! grep -qF "no X display" "$work/err"; then
  echo "xshot without a display: exit $status, stderr: $(cat "$work/err")"
  failures=$((failures + 1))
fi

"$xshot" root "$work/root.png"
status=$?
if [ "$status" -ne 0 ] || [ "$(head -c 8 "$work/root.png" | od -An -tx1 | tr -d ' \n')" != \
  89504e470d0a1a0a ]; then
  echo "xshot root: exit $status, no PNG written"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "xshot test: passed"
