#!/usr/bin/env bash
# The installer on an X display, driven by xdotool, in a throw-away home:
#  - without a lock (its folder may be written by others) a box says why, and no setup window;
#    refused, it writes nothing, no log either;
#  - a second installer started beside the first shows only the running notice, whose answer
#    ends it; it writes nothing in the running installer's log;
#  - the interactive road: tick the agreement, open the agreement window, choose the folder
#    through the chooser (a script in place of zenity), press the setup button, the install runs
#    into the chosen folder, the window closes and the installed application starts;
#  - a running application raises the question: stopping there kills nothing, going on ends the
#    application and shows the setup window;
#  - "/vok-autosetup=true" installs over the earlier install and starts the application; held at
#    its end (VOKINST_HOLD_FINISHED=1), the window stays on the finished install, which the log
#    says is on the screen, until its close button is clicked;
#  - "/vok-update=true" installs over it again by itself and starts it with "/afterupdate=1";
#  - without a skin the setup window cannot be made and the installer ends.
# Screenshots of the windows go to SHOT_DIR. Without a reachable X display it says so at once.
# It runs apart from its user's other processes where it can (as root): the installer asks about
# and ends only the copies of the application the test started.
#   vokinst_window_test.sh BIN_DIR SHOT_DIR
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/private_processes.sh"
in_private_processes "vokinst window test" "$0" "$@"
bin=$(readlink -f "$1")
shots=$2
mkdir -p "$shots"
caption="Orvale会议安装程序"
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/every_user_folder.sh"
# As root the road runs as nobody, who must reach the test's folder and the installer in it.
if [ "$(id -u)" = 0 ]; then work=$(every_user_folder); else work=$(mktemp -d); fi
vokinst=$(copy_for_every_user "$work" "$bin/vokinst")
share_sanitizer_suppressions "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/x_display.sh"
hold_x_display "vokinst window test" || exit 1
pids+=("$x_display_holder")
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/throwaway_home.sh"
use_throwaway_home "$work"
# The installer never starts the application as root, so as root the road runs as nobody.
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  if [ -n "${XAUTHORITY:-}" ]; then
    cp "$XAUTHORITY" "$work/Xauthority"
    export XAUTHORITY="$work/Xauthority"
  fi
  chown -R 65534:65534 "$work"
fi
dir="$XDG_DATA_HOME/Orvale/VOK_ROVORIV"
log="$dir/vokinst_log.txt"
app_log="$dir/OrvaleRovoriv_log.txt"

source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/wait_until.sh"
# Waits for a condition (testing/scripts/wait_until.sh).
wait_for() {
  wait_until "$1" && return 0
  echo "timed out waiting for: $1; the installer's log ends:" >&2
  tail -n 15 "$log" >&2 2>/dev/null || true
  return 1
}
# The visible windows titled exactly $1.
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }
setup_window() { windows_named "$caption" | head -n 1; }
# How many lines of file $2 hold $1: 0 while the file is missing.
count() {
  local lines
  lines=$(grep -c "$1" "$2" 2>/dev/null) || true
  echo "${lines:-0}"
}
# The message box, titled "提示".
box_window() { windows_named "提示" | head -n 1; }
# Clicks button INDEX of the COUNT buttons of a message box: right-aligned, 80 wide, 10 apart,
# 20 from the right and the bottom of the box, inside the window's 14-pixel shadow.
click_box_button() {
  local box=$1 index=$2 count=$3 WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$box" | grep -E '^(WIDTH|HEIGHT)=')"
  xdotool mousemove --window "$box" $((WIDTH - 74 - (count - index) * 90)) $((HEIGHT - 49)) click 1
}
# Waits for the next message box to be drawn (the log says so once it is laid out and on screen),
# keeps its picture as SHOT (unless empty), clicks button INDEX of COUNT.
boxes_answered=0
answer_box() {
  local shot=$1 box
  boxes_answered=$((boxes_answered + 1))
  wait_for '[ "$(count "message box shown: 提示" "$log")" -ge "$boxes_answered" ]'
  box=$(box_window)
  [ -n "$box" ] || { echo "the message box is drawn but not visible" >&2; exit 1; }
  [ -z "$shot" ] || "$bin/xshot" "$box" "$shots/$shot"
  click_box_button "$box" "$2" "$3"
}
# The same for the box of an installer refused before it starts (no lock, another installer
# running), which keeps no log: waits for the box to be on screen (it is drawn as it is shown).
answer_unlogged_box() {
  local shot=$1 box
  wait_for '[ -n "$(box_window)" ]'
  box=$(box_window)
  [ -z "$shot" ] || "$bin/xshot" "$box" "$shots/$shot"
  click_box_button "$box" "$2" "$3"
}
# Starts an installer in the background; its pid is left in $started.
start_installer() {
  "${as_user[@]}" "$vokinst" "$@" &
  started=$!
  pids+=("$started")
}
# The folder chooser: prints the folder the road installs into, and keeps its arguments.
chosen="$work/chosen"
mkdir -p "$chosen"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/chooser-args"\necho "%s"\n' "$work" "$chosen" \
  > "$work/chooser"
chmod 755 "$work/chooser"
if [ ${#as_user[@]} -gt 0 ]; then chown -R 65534:65534 "$work"; fi
export VOKINST_CHOOSER="$work/chooser"

echo "== without a lock the window says why in a box, and the installer ends with a failure"
open_folder="$work/open"
mkdir "$open_folder"
chmod 1777 "$open_folder"
if [ ${#as_user[@]} -gt 0 ]; then chown 65534:65534 "$open_folder"; fi
env VOKINST_LOCK_DIR="$open_folder" "${as_user[@]}" "$vokinst" 2> "$work/no_lock_err" &
no_lock=$!
pids+=("$no_lock")
answer_unlogged_box no_lock_box.png 1 1
[ -z "$(setup_window)" ] || { echo "a setup window is shown without a lock" >&2; exit 1; }
wait_for '! kill -0 "$no_lock" 2>/dev/null'
status=0
wait "$no_lock" || status=$?
[ "$status" = 1 ] || { echo "without a lock the installer ends $status" >&2; exit 1; }
# A run refused writes nothing, its log included.
[ ! -e "$log" ] || { echo "a refused installer wrote its log" >&2; exit 1; }
grep -q "vokinst: no lock can be had to keep a second installer out: VOKINST_LOCK_DIR $open_folder may be written by other users" \
  "$work/no_lock_err"
grep -qF "VOKINST_LOCK_DIR=FOLDER" "$work/no_lock_err"

echo "== a second installer shows only the running notice"
start_installer
first=$started
wait_for '[ -n "$(setup_window)" ]'
window=$(setup_window)
"$bin/xshot" "$window" "$shots/setup_window.png"
start_installer
answer_unlogged_box running_notice.png 1 1
wait_for '! kill -0 "$started" 2>/dev/null'
wait "$started"
# The log is the running installer's: the one refused wrote nothing in it.
! grep -q "STRING_SETUP_RUNNING_TIP" "$log"
kill -0 "$first"
[ "$(windows_named "$caption" | wc -l)" = 1 ]

echo "== the interactive road: agreement, folder choice, setup, progress, finish"
xdotool mousemove --window "$window" 62 240 click 1
xdotool mousemove --window "$window" 207 240 click 1
wait_for '[ -n "$(windows_named LicenceForm)" ]'
licence=$(windows_named LicenceForm | head -n 1)
"$bin/xshot" "$licence" "$shots/agreement_window.png"
# Keys go to the window under the pointer (no window manager gives focus).
xdotool mousemove --window "$licence" 100 20 key Escape
wait_for '[ -z "$(windows_named LicenceForm)" ]'
xdotool mousemove --window "$window" 446 240 click 1
# The folder panel opens in steps; once the log says it is open, "浏览" runs the chooser.
wait_for 'grep -q "install folder panel open" "$log"'
xdotool mousemove --window "$window" 494 302 click 1
wait_for '[ -s "$work/chooser-args" ]'
wait_for 'grep -q "chosen folder: $chosen" "$log"'
grep -qx -- "--directory" "$work/chooser-args"
grep -qx -- "--title=请选择 Orvale会议 安装的文件夹" "$work/chooser-args"
"$bin/xshot" "$window" "$shots/setup_window_ready.png"
xdotool mousemove --window "$window" 294 198 click 1
wait_for '! kill -0 "$first" 2>/dev/null'
wait "$first"
installed="$chosen/VOK_ROVORIV"
grep -q "last_setup_path: $installed/" "$log"
for file in OrvaleRovoriv.exe vc_redist.x86.exe libconvena.so libsteadi.so ovhost steadi-host; do
  [ -x "$installed/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
[ -n "$(find "$XDG_DATA_HOME/applications" "$HOME/Desktop" -name '*.desktop' 2>/dev/null)" ]
wait_for '[ "$(count "app: started" "$app_log")" = 1 ]'
[ "$(count "install finished, shown at 100%" "$log")" = 1 ]

echo "== a running application raises the question"
other_app="$work/other/Orvale/VOK_ROVORIV/OrvaleRovoriv.exe"
"${as_user[@]}" mkdir -p "$(dirname "$other_app")"
"${as_user[@]}" cp "$(command -v sleep)" "$other_app"
"${as_user[@]}" "$other_app" 120 &
app=$!
pids+=("$app")
# The installer looks for the application once: it must already run that image.
wait_for '[ "$(readlink "/proc/$app/exe")" = "$(readlink -f "$other_app")" ]'
start_installer
answer_box application_running_question.png 1 2
wait_for '! kill -0 "$started" 2>/dev/null'
grep -q "STRING_PALVO_RUNNING_TIP" "$log"
kill -0 "$app"
# Going on ends the application and shows the setup window, which its close button closes.
start_installer
answer_box "" 2 2
wait_for '! kill -0 "$app" 2>/dev/null'
wait "$app" 2>/dev/null || true
wait_for '[ -n "$(setup_window)" ]'
xdotool mousemove --window "$(setup_window)" 556 30 click 1
wait_for '! kill -0 "$started" 2>/dev/null'

echo "== auto-setup installs over the earlier install and starts the application; held, its end stays"
finished=$(count "install finished, shown at 100%" "$log")
export VOKINST_HOLD_FINISHED=1
start_installer /vok-autosetup=true
unset VOKINST_HOLD_FINISHED
wait_for '[ "$(count "install finished, shown at 100%" "$log")" = $((finished + 1)) ]'
wait_for '[ "$(count "app: started" "$app_log")" = 2 ]'
window=$(setup_window)
[ -n "$window" ]
kill -0 "$started"
"$bin/xshot" "$window" "$shots/setup_finished.png"
xdotool mousemove --window "$window" 556 30 click 1
wait_for '! kill -0 "$started" 2>/dev/null'
wait "$started"
echo "== an update installs by itself over the earlier install and tells the application"
timeout "$(wait_guard)" "${as_user[@]}" "$vokinst" /vok-update=true
wait_for 'grep -q "with: /afterupdate=1$" "$app_log"'
echo "== without its skin the window cannot be made, and the installer ends instead of waiting"
# The program alone, cut before the resources appended after its ELF section headers.
number() { od -An -t u"$3" -j "$2" -N "$3" "$1" | tr -d ' '; }
elf_size=$(($(number "$bin/vokinst" 40 8) + $(number "$bin/vokinst" 58 2) * $(number "$bin/vokinst" 60 2)))
head -c "$elf_size" "$bin/vokinst" > "$work/bare-vokinst"
chmod 755 "$work/bare-vokinst"
(cd "$work" && exec "${as_user[@]}" "$work/bare-vokinst") &
bare=$!
pids+=("$bare")
# The form base's own box tells that the skin cannot be loaded; once it is answered, the end.
wait_for '[ -n "$(windows_named Glintor)" ]'
box=$(windows_named Glintor | head -n 1)
"$bin/xshot" "$box" "$shots/skin_missing_box.png"
xdotool windowfocus --sync "$box" key Return
wait_for '! kill -0 "$bare" 2>/dev/null'
grep -q "the setup window cannot be created" "$log"
echo "vokinst window test: passed"
