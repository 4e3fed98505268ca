#!/usr/bin/env bash
# uidemo --screenshot as a script meets it, on a display: an output that is no regular file (a
# FIFO, a folder) is refused at once, before the skin is read, and left as it was; a skin without
# the demo form ends with status 1 and what the UI library would have shown in a message box,
# never with a box on the screen that nobody closes; a file is replaced by the whole PNG.
#   tools/uidemo/tests/uidemo_screenshot_test.sh BIN_DIR SKIN.zip      (needs $DISPLAY)
set -uo pipefail
source "$(dirname "$(readlink -f "$0")")/../../../testing/scripts/wait_until.sh"
uidemo="$1/uidemo"
skin=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

mkdir "$work/folder"
mkfifo "$work/fifo"
echo "no form in here" > "$work/readme.txt"
(cd "$work" && zip -q no_form.zip readme.txt)
echo "an older picture" > "$work/replaced.png"
# Each skin, output, status and what stderr must hold, tab-separated.
while IFS=$'\t' read -r zip out want message; do
  timeout "$(wait_guard)" "$uidemo" "$zip" --screenshot "$out" > "$work/out" 2> "$work/err"
  status=$?
  if [ "$status" -ne "$want" ] || { [ -n "$message" ] && ! grep -qF -- "$message" "$work/err"; }; then
    echo "uidemo $zip --screenshot $out: exit $status, stderr: $(cat "$work/err")"
    failures=$((failures + 1))
  fi
done <<EOF_CASES
$skin	$work/fifo	1	uidemo: cannot write $work/fifo: a FIFO, not a regular file
$work/no-such.zip	$work/folder	1	uidemo: cannot write $work/folder: Is a directory
$work/no_form.zip	$work/shot.png	1	uidemo: the skin's demo form could not be built: 加载资源文件失败
$skin	$work/replaced.png	0	
EOF_CASES
[ -p "$work/fifo" ] && [ -z "$(ls -A "$work/folder")" ] && [ ! -e "$work/shot.png" ] || {
  echo "a refused output was changed or made: $(ls -l "$work")"
  failures=$((failures + 1))
}
[ "$(head -c 8 "$work/replaced.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || {
  echo "the file was not replaced by a PNG"
  failures=$((failures + 1))
}

[ "$failures" -eq 0 ] && echo "uidemo screenshot test: passed"
