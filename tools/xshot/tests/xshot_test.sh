#!/usr/bin/env bash
# xshot as a user meets it: a window id that is no number, or an empty name for the PNG, is a wrong
# command line (status 2, even without a display); a window that does not exist, no display (told
# apart from a display named that cannot be opened, its name shown escaped) and a PNG that cannot
# be written are named (status 1), with the system's reason, without Xlib's raw
# error text; an output that is no regular file (a FIFO, a device, a folder, a link) is refused at
# once, never waited on, written into or removed; the root window is written as a PNG, replacing
# a file whole.
#   tools/xshot/tests/xshot_test.sh BIN_DIR      (needs $DISPLAY)
set -uo pipefail
source "$(dirname "$(readlink -f "$0")")/../../../testing/scripts/wait_until.sh"
source "$(dirname "$(readlink -f "$0")")/../../../testing/scripts/command_row.sh"
xshot="$1/xshot"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The first 8 bytes of file $1 in hex.
png_signature() { head -c 8 "$1" | od -An -tx1 | tr -d ' \n'; }

mkdir "$work/folder"
mkfifo "$work/fifo"
echo kept > "$work/target"
ln -s "$work/target" "$work/link"
# What /dev/full is (making a device node needs root).
device_case=
if mknod "$work/full" c 1 7 2>/dev/null; then
  device_case="root $work/full	1	cannot write $work/full: a character device, not a regular file"
fi
# Each command line (words as the shell reads them), a tab, the status, a tab, and the message
# stderr must hold.
while IFS=$'\t' read -r arguments want message; do
  [ -n "$arguments" ] || continue
  run_command_row "$xshot" "$arguments" > "$work/out" 2> "$work/err"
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
root $work/fifo	1	cannot write $work/fifo: a FIFO, not a regular file
root $work/link	1	cannot write $work/link: a symbolic link, not a regular file
$device_case
EOF_CASES
[ -p "$work/fifo" ] && [ -L "$work/link" ] && [ "$(cat "$work/target")" = kept ] &&
  { [ -z "$device_case" ] || [ -c "$work/full" ]; } || {
  echo "a refused output was changed: $(ls -l "$work")"
  failures=$((failures + 1))
}

# DISPLAY (none: unset, empty: set but empty), a tab, and what stderr says: a display named is
# never told as none.
while IFS=$'\t' read -r display said; do
  display=$(printf '%b' "$display")
  settings=("DISPLAY=$display")
  [ "$display" != none ] || settings=(-u DISPLAY)
  [ "$display" != empty ] || settings=(DISPLAY=)
  env "${settings[@]}" "$xshot" root "$work/x.png" > "$work/out" 2> "$work/err"
  status=$?
  if [ "$status" -ne 1 ] || ! grep -qxF "xshot: $said" "$work/err"; then
    echo "xshot, DISPLAY $display: exit $status, stderr: $(cat "$work/err")"
    failures=$((failures + 1))
  fi
done << 'EOF_DISPLAYS'
none	no X display: set DISPLAY or run under xvfb-run
empty	no X display: set DISPLAY or run under xvfb-run
:4097	the X display ":4097" cannot be opened
:4097\0377\0033	the X display ":4097\xff\x1b" cannot be opened
EOF_DISPLAYS

"$xshot" root "$work/root.png"
status=$?
if [ "$status" -ne 0 ] || [ "$(png_signature "$work/root.png")" != 89504e470d0a1a0a ]; then
  echo "xshot root: exit $status, no PNG written"
  failures=$((failures + 1))
fi

# A file is replaced by a whole PNG of its own, keeping its permission bits; nothing else is left.
echo "an older picture" > "$work/replaced.png"
chmod 604 "$work/replaced.png"
"$xshot" root "$work/replaced.png"
status=$?
if [ "$status" -ne 0 ] || [ "$(png_signature "$work/replaced.png")" != 89504e470d0a1a0a ] ||
  [ "$(stat -c %a "$work/replaced.png")" != 604 ] || ls "$work" | grep -q "replaced.png."; then
  echo "xshot over a file: exit $status, $(ls -l "$work")"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "xshot test: passed"
