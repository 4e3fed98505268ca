#!/usr/bin/env bash
# The installer on an X display, driven by xdotool, in a throw-away home:
#  - a second installer started beside the first shows only the running notice and ends;
#  - the interactive road: tick the agreement, press the setup button, the install runs, the
#    window closes and the installed application starts;
#  - a running application raises the question, and unanswered nothing is killed;
#  - "/vok-autosetup=true" installs over the earlier install and starts the application;
#  - without a skin the setup window cannot be made and the installer ends.
# Screenshots of the windows go to SHOT_DIR.
#   vokinst_window_test.sh BIN_DIR SHOT_DIR
set -euo pipefail
bin=$(readlink -f "$1")
shots=$2
mkdir -p "$shots"
caption="Orvale会议安装程序"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" VOKINST_SCOPE=user
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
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

# Waits up to 30 s for a condition.
wait_for() {
  for _ in $(seq 1 300); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for: $1" >&2
  return 1
}
# The window's title is only in _NET_WM_NAME, which "xdotool search --name" does not read.
windows_named() {
  local window
  for window in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
    [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$1" ] && echo "$window"
  done
  return 0
}
setup_window() { windows_named "$caption" | head -n 1; }
count() { grep -c "$1" "$2" 2>/dev/null || true; }

echo "== a second installer shows only the running notice"
"${as_user[@]}" "$bin/vokinst" &
first=$!
pids+=("$first")
wait_for '[ -n "$(setup_window)" ]'
window=$(setup_window)
"$bin/xshot" "$window" "$shots/setup_window.png"
timeout 30 "${as_user[@]}" "$bin/vokinst"
grep -q "STRING_SETUP_RUNNING_TIP" "$log"
kill -0 "$first"
[ "$(windows_named "$caption" | wc -l)" = 1 ]

echo "== the interactive road: agreement, setup, progress, finish"
xdotool mousemove --window "$window" 62 240 click 1
xdotool mousemove --window "$window" 446 240 click 1
wait_for '"$bin/xshot" "$window" "$work/ticked.png" && [ -s "$work/ticked.png" ]'
cp "$work/ticked.png" "$shots/setup_window_ready.png"
xdotool mousemove --window "$window" 294 198 click 1
wait_for '! kill -0 "$first" 2>/dev/null'
wait "$first"
grep -q "last_setup_path: $dir/" "$log"
for file in OrvaleRovoriv.exe vc_redist.x86.exe libconvena.so libsteadi.so ovhost steadi-host; do
  [ -x "$dir/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
[ -n "$(find "$XDG_DATA_HOME/applications" "$HOME/Desktop" -name '*.desktop' 2>/dev/null)" ]
wait_for '[ "$(count "app: started" "$app_log")" = 1 ]'

echo "== a running application raises the question"
"${as_user[@]}" mkdir -p "$work/other/Orvale/VOK_ROVORIV"
"${as_user[@]}" cp "$(command -v sleep)" "$work/other/Orvale/VOK_ROVORIV/OrvaleRovoriv.exe"
"${as_user[@]}" "$work/other/Orvale/VOK_ROVORIV/OrvaleRovoriv.exe" 120 &
app=$!
pids+=("$app")
timeout 30 "${as_user[@]}" "$bin/vokinst"
grep -q "STRING_PALVO_RUNNING_TIP" "$log"
kill -0 "$app"
kill "$app"
wait "$app" 2>/dev/null || true

echo "== auto-setup installs over the earlier install and starts the application"
timeout 60 "${as_user[@]}" "$bin/vokinst" /vok-autosetup=true
wait_for '[ "$(count "app: started" "$app_log")" = 2 ]'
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
