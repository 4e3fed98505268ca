#!/usr/bin/env bash
# The uninstaller as the menu starts it, without a terminal, on an X display: the product is
# installed headless into a throw-away home, the menu's "卸载Orvale会议" entry is run as its Exec
# line says, and the uninstaller tells in a message box what it did (its picture goes to
# SHOT_DIR); once the box is answered it ends, and nothing of the application is left. A copy in a
# folder that is no install says so in its box and removes nothing.
#   uninstall_message_box_test.sh BIN_DIR SHOT_DIR
set -euo pipefail
bin=$(readlink -f "$1")
shots=$2
here=$(dirname "$(readlink -f "$0")")
fail() { echo "uninstall message box test: $*" >&2; exit 1; }
source "$here/../../testing/scripts/x_display.sh"
source "$here/../../testing/scripts/wait_until.sh"
mkdir -p "$shots"
work=$(mktemp -d)
pid=
x_display_holder=
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  [ -z "$x_display_holder" ] || kill "$x_display_holder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
hold_x_display "uninstall message box test" || exit 1
source "$here/../../testing/scripts/throwaway_home.sh"
use_throwaway_home "$work"

# Waits for a condition (testing/scripts/wait_until.sh).
wait_for() { wait_until "$1" || fail "timed out waiting for: $1"; }
box_window() { xdotool search --onlyvisible --name '^提示$' 2>/dev/null | head -n 1 || true; }
# Starts the command without a terminal, as a desktop's launcher does; waits for its box, keeps
# its picture as SHOT, presses its one button (right-aligned, 80 wide, 20 from the right and the
# bottom, inside the 14-pixel shadow) and leaves the exit status in $status.
answer_box_of() {
  local shot=$1 box WIDTH HEIGHT
  shift
  "$@" < /dev/null > "$work/out" 2>&1 &
  pid=$!
  wait_for '[ -n "$(box_window)" ] || ! kill -0 "$pid" 2>/dev/null'
  box=$(box_window)
  [ -n "$box" ] || fail "no message box; it said: $(cat "$work/out")"
  "$bin/xshot" "$box" "$shots/$shot"
  eval "$(xdotool getwindowgeometry --shell "$box" | grep -E '^(WIDTH|HEIGHT)=')"
  xdotool mousemove --window "$box" $((WIDTH - 74)) $((HEIGHT - 49)) click 1
  wait_for '! kill -0 "$pid" 2>/dev/null'
  status=0
  wait "$pid" || status=$?
  pid=
}

"$bin/vokinst-headless" --no-start > /dev/null
dir="$XDG_DATA_HOME/Orvale/VOK_ROVORIV"
entry="$XDG_DATA_HOME/applications/Orvale会议/卸载Orvale会议.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "\"$dir/uninstall.exe\" \"--message-box\"" ] || fail "the entry runs $exec_line"

echo "== a copy in a folder that is no install says so and removes nothing"
mkdir -p "$work/elsewhere"
cp "$dir/uninstall.exe" "$work/elsewhere/"
answer_box_of not_an_install_box.png "$work/elsewhere/uninstall.exe" --message-box
[ "$status" = 1 ] || fail "a folder that is no install gives status $status"
grep -q "is not a folder of an install" "$work/out" || fail "it said $(cat "$work/out")"
[ -x "$dir/uninstall.exe" ] && [ -f "$work/elsewhere/uninstall.exe" ] || fail "something went"

echo "== the menu's entry uninstalls and says so in a box"
eval "set -- $exec_line"
answer_box_of uninstalled_box.png "$@"
[ "$status" = 0 ] || fail "status $status: $(cat "$work/out")"
grep -q "Orvale会议 is uninstalled from $dir" "$work/out" || fail "it said $(cat "$work/out")"
bash "$here/check_uninstalled.sh" "$HOME" > /dev/null
echo "uninstall message box test: passed"
