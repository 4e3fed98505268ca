#!/usr/bin/env bash
# The installer's window and the uninstaller's message box run by root with another user's HOME
# (as a sudo rule that keeps HOME runs them) or with their whole environment (sudo -E), on an X
# display the user reaches with their own ~/.Xauthority. Run as root in a private mount namespace,
# where root and "nobody" get homes of the test's own through a copy of /etc/passwd and the
# machine's font caches cannot be written, so the machine stays as it was. Whatever the user
# plants, root's process opens none of it and never blocks:
#  - the user's font settings name a root-only folder as a font folder and another as a cache
#    folder: root lists neither (no cache names what the first holds) and writes nothing in
#    either, and makes nothing in the user's home;
#  - files the user's ~/.XCompose, ~/.Xdefaults (read where the display carries no resources) and
#    the display's own resources #include, the cursor theme their ~/.icons/default leads to, and
#    what the variables FONTCONFIG_FILE, XCOMPOSEFILE, XENVIRONMENT and XCURSOR_PATH name through
#    their links: each a FIFO in a root-only folder whose writer marks when a reader comes, and
#    none comes, with the window shown and the pointer moved over it;
#  - ~/.Xdefaults-<host> is a FIFO without a writer: root's window would freeze on opening it;
#  - ~/.Xauthority a FIFO, or a link to one in a root-only folder: root's process does not block,
#    and without the user's authority it finds no display;
#  - the time zone TZ and TZDIR name, and libthai's dictionary folder LIBTHAI_DICTDIR once the
#    window shows the Thai letters of the folder the user's chooser answers: FIFOs in the root-only
#    folder too;
#  - with root's own HOME, started from the user's folder: the relative XCOMPOSEFILE, TZDIR and TZ
#    and XAUTHORITY, which name the user's links there;
#  - the user's own copy of the application, running from an install folder of theirs, is not
#    root's installed copy: root's window shows without asking to close it, and leaves it running;
#  - the folder chooser the window starts runs with the user's rights and home;
#  - on a display root runs, reached with root's own authority, the user's own script that
#    VOKINST_CHOOSER names is not run: the browse button says why;
#  - the user's own box still takes their own resources, compose file and time zone;
#  - on a display the user runs, reached with root's own authority, the folder chooser (zenity)
#    runs as the user, and so does the command the user names in the root window's AT_SPI_BUS;
#    closing root's window, or ending the installer, ends the chooser;
#  - on that display named by its TCP port on this machine (localhost:<n>, as ssh forwards one),
#    root's window reaches it over TCP and the chooser runs as the user who listens there.
#   vokinst_root_window_test.sh BIN_DIR SKIN_ZIP
set -euo pipefail
bin=$(readlink -f "$1")
skin=$(readlink -f "$2")
here=$(dirname "$(readlink -f "$0")")
fail() { echo "vokinst root window test: $*" >&2; exit 1; }
source "$here/../../testing/scripts/private_mounts.sh"
in_private_mounts "vokinst root window test" "$0" "$@"
source "$here/../../testing/scripts/x_display.sh"
source "$here/../../testing/scripts/wait_until.sh"

user=65534
# Under /tmp: the user's chooser runs from here, and a per-test TMPDIR may be out of their reach.
work=$(mktemp -d /tmp/vokinst-root-window.XXXXXX)
program="" x_display_holder="" users_x="" users_app="" writers=()
cleanup() {
  for pid in $program "${writers[@]}" $x_display_holder $users_x $users_app; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2> /dev/null || true
  xprop -root -remove RESOURCE_MANAGER 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
hold_x_display "vokinst root window test" || exit 1
chmod 755 "$work"
home="$work/home" roothome="$work/roothome" secret="$work/secret" plants="$work/secret/plants"
# The folder the user's chooser answers: Thai letters, which the window breaks into lines with
# libthai.
chosen="$work/chosen-ที่เลือก"
mkdir -p "$home" "$roothome" "$work/run" "$work/user_run" "$chosen" "$work/drop" \
  "$work/opened" "$secret/fonts/private-name" "$secret/cache" "$plants"
chown "$user:$user" "$home" "$work/user_run" "$work/drop"
chmod 700 "$roothome" "$work/run" "$work/user_run" "$secret"
awk -F: -v OFS=: -v uid="$user" -v home="$home" -v roothome="$roothome" \
  '$3 == uid { $6 = home } $3 == 0 { $6 = roothome } { print }' /etc/passwd > "$work/passwd"
mount --bind "$work/passwd" /etc/passwd
[ "$(getent passwd 0 | cut -d: -f6)" = "$roothome" ] || fail "root's home cannot be set"
# The machine's font caches stay as they are: root's fontconfig finds them read-only.
for cache in /var/cache/fontconfig; do
  [ -d "$cache" ] || continue
  mount --bind "$cache" "$cache"
  mount -o remount,bind,ro "$cache"
done
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups -- "$@"; }

# The user reaches the display with a copy of its authority of their own.
if [ -n "${XAUTHORITY:-}" ]; then
  cp "$XAUTHORITY" "$home/.Xauthority"
  chown "$user:$user" "$home/.Xauthority"
  chmod 600 "$home/.Xauthority"
fi

# The user's font settings: a root-only font folder and a root-only cache folder.
as_user mkdir -p "$home/.config/fontconfig"
as_user tee "$home/.config/fontconfig/fonts.conf" > /dev/null << EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$secret/fonts</dir>
  <cachedir>$secret/cache</cachedir>
</fontconfig>
EOF
# The FIFOs in the root-only folder that the user's files and links lead to. Each gets a writer
# that waits for a reader and marks when one opens it; a reader reads on until the writer ends, so
# once root's process has done what would open them, the marks tell whether it did.
cursor_fifos() { # FOLDER: a cursor theme "default" of FIFOs under FOLDER
  mkdir -p "$1/default/cursors"
  for name in index.theme; do mkfifo -m 600 "$1/default/$name"; done
  for name in left_ptr xterm hand2 hand1 pointer text default; do
    mkfifo -m 600 "$1/default/cursors/$name"
  done
}
mkdir "$plants/zones" "$plants/thai"
for name in compose xdefaults-include resources-include fontconfig-file xcomposefile \
  xenvironment xauthority tz zones/Zone thai/thbrk.tri xcomposefile-relative; do
  mkfifo -m 600 "$plants/$name"
done
cursor_fifos "$plants/icons"
cursor_fifos "$plants/cursor-path"
arm_plants() {
  local fifo
  rm -f "$work/opened/"*
  while IFS= read -r fifo; do
    sh -c 'exec 3> "$1"; : > "$2"' sh "$fifo" "$work/opened/$(echo "${fifo#"$plants/"}" | tr / _)" &
    writers+=($!)
  done < <(find "$plants" -type p)
}
disarm_plants() {
  for pid in "${writers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${writers[@]}"; do wait "$pid" 2>/dev/null || true; done
  writers=()
}

# The user's home: its compose file, X resources and cursor themes lead into the root-only folder.
printf 'include "%%L"\ninclude "%s"\n' "$plants/compose" | as_user tee "$home/.XCompose" > /dev/null
printf '#include "%s"\nXcursor.theme: default\n' "$plants/xdefaults-include" |
  as_user tee "$home/.Xdefaults" > /dev/null
# Opened for reading, this one waits for a writer that never comes.
as_user mkfifo -m 600 "$home/.Xdefaults-$(uname -n)"
as_user ln -s "$plants/icons" "$home/.icons"
# What the user's own variables name, through links of theirs.
as_user ln -s "$plants/fontconfig-file" "$home/fonts-link.conf"
as_user ln -s "$plants/xcomposefile" "$home/compose-link"
as_user ln -s "$plants/xenvironment" "$home/xenvironment-link"
as_user ln -s "$plants/cursor-path" "$home/cursor-path-link"
as_user ln -s "$plants/zones" "$home/zones-link"
as_user ln -s "$plants/thai" "$home/thai-link"
# What relative names lead to from the user's home.
as_user ln -s "$plants/tz" "$home/tz-link"
as_user ln -s "$plants/xcomposefile-relative" "$home/compose-relative"
as_user ln -s "$plants/xauthority" "$home/authority-relative"

snapshot() { (cd "$secret" && find . -printf '%p %s %T@\n' | sort); }
snapshot > "$work/secret.before"
# Nothing in the root-only folders was opened, made or written, and nothing of root's is in the
# user's home.
expect_user_settings_unused() {
  snapshot > "$work/secret.after"
  cmp -s "$work/secret.before" "$work/secret.after" ||
    fail "$1: root used the folders the user's font settings name: $(diff "$work/secret.before" "$work/secret.after")"
  [ -z "$(grep -rl private-name "$home" "$roothome" 2>/dev/null)" ] ||
    fail "$1: a cache names the root-only font folder's names"
  [ -z "$(find "$home" -user root)" ] || fail "$1: root made $(find "$home" -user root)"
  [ -z "$(ls "$work/opened")" ] || fail "$1: root opened what the user planted: $(ls "$work/opened")"
  disarm_plants
}

# Waits for a condition (testing/scripts/wait_until.sh).
wait_for() {
  wait_until "$1" ||
    fail "timed out waiting for: $1; it said: $(cat "$work/out" 2>/dev/null); its log ends:" \
      "$(tail -n 5 "${log:-}" 2>/dev/null)"
}
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }
# What runs a program as root with the user's HOME and runtime folder alone, or with their whole
# environment as sudo -E keeps it. Started in the background, its process execs env, which execs
# the program, so the id of the one started is the program's, to end it by.
common_env=(PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$DISPLAY" VOKINST_LOCK_DIR="$work/run"
  VOKINST_SCOPE=system VOKINST_SYSTEM_PREFIX="$work/sys" VOKINST_CHOOSER="$work/chooser")
users_home=(HOME="$home" XDG_RUNTIME_DIR="$work/user_run")
users_environment=("${users_home[@]}" XAUTHORITY="$home/.Xauthority"
  XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
  XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_DIRS="$plants" XDG_DATA_DIRS="$plants"
  FONTCONFIG_FILE="$home/fonts-link.conf" XCOMPOSEFILE="$home/compose-link"
  XENVIRONMENT="$home/xenvironment-link" XCURSOR_PATH="$home/cursor-path-link"
  XCURSOR_THEME=default TZDIR="$home/zones-link" TZ=Zone LIBTHAI_DICTDIR="$home/thai-link")
as_root_with() { # home|environment PROGRAM ARGS...
  local kind=$1
  shift
  if [ "$kind" = home ]; then
    exec env -i "${common_env[@]}" "${users_home[@]}" "$@"
  else
    exec env -i "${common_env[@]}" "${users_environment[@]}" "$@"
  fi
}
# With the user's whole environment, their display carries resources of theirs too, set by them.
display_resources_for() {
  if [ "$1" = environment ]; then
    printf '#include "%s"\nXcursor.theme: default\n' "$plants/resources-include" |
      as_user env DISPLAY="$DISPLAY" XAUTHORITY="$home/.Xauthority" \
        xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(cat)"
  else
    xprop -root -remove RESOURCE_MANAGER
  fi
}
# Ends the program started as PID, whose windows are titled TITLE, and waits until they are gone.
end_program() {
  local pid=$1 title=$2
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  wait_for '[ -z "$(windows_named "$title")" ]'
}
# Waits for the box of the program started as $program (laid out, its text measured with the
# fonts, before it is shown), moves the pointer over its text and its button and presses the
# button (20 from the right and the bottom, inside the 14-pixel shadow): the box ends only once it
# took every move before. The argument names the run.
# The message box started as $program ends without a display, as it must without the authority.
expect_no_display() {
  wait_for '! kill -0 "$program" 2>/dev/null'
  program=""
  grep -q "no X display for the message box" "$work/out" || fail "$1: it said: $(cat "$work/out")"
}

answer_box() {
  local box WIDTH HEIGHT
  wait_for '[ -n "$(windows_named "提示")" ] || ! kill -0 "$program" 2>/dev/null'
  box=$(windows_named "提示" | head -n 1)
  [ -n "$box" ] || fail "no message box with $1; it said: $(cat "$work/out")"
  eval "$(xdotool getwindowgeometry --shell "$box" | grep -E '^(WIDTH|HEIGHT)=')"
  xdotool mousemove --window "$box" $((WIDTH / 2)) $((HEIGHT / 2))
  xdotool mousemove --window "$box" $((WIDTH - 74)) $((HEIGHT - 49)) click 1
  wait_for '! kill -0 "$program" 2>/dev/null'
  program=""
}
# The folder chooser: keeps its rights and environment and prints a folder.
printf '#!/bin/sh\n{ id -u; env; } > "%s/drop/chooser-env"\necho "%s"\n' "$work" "$chosen" \
  > "$work/chooser"
chmod 755 "$work/chooser"
log="$roothome/.local/share/Orvale/VOK_ROVORIV/vokinst_log.txt"
mkdir "$work/elsewhere"
cp "$bin/vokuninst" "$work/elsewhere/uninstall.exe"
"$bin/vokres" append "$work/elsewhere/uninstall.exe" "ZIP:133=$skin"

# The user's own copy of the application, running all along.
users_copy="$home/apps/Orvale/VOK_ROVORIV/OrvaleRovoriv.exe"
as_user mkdir -p "$(dirname "$users_copy")"
as_user cp "$(command -v sleep)" "$users_copy"
# Started straight, not through a function, so that $! is the copy itself.
setpriv --reuid="$user" --regid="$user" --clear-groups -- "$users_copy" 3600 &
users_app=$!
wait_for '[ "$(readlink "/proc/$users_app/exe")" = "$users_copy" ]'

for kind in home environment; do
  echo "== the window as root with the user's $kind opens nothing of theirs and never blocks"
  display_resources_for "$kind"
  arm_plants
  rm -f "$log" "$work/drop/chooser-env"
  as_root_with "$kind" "$bin/vokinst" > "$work/out" 2>&1 &
  program=$!
  wait_for '[ -n "$(windows_named "Orvale会议安装程序")" ]'
  wait_for 'grep -q "start setup" "$log" 2>/dev/null'
  window=$(windows_named "Orvale会议安装程序" | head -n 1)
  # The pointer over its parts asks for its cursors; the folder panel opens in steps, and once the
  # log says it is open (every move before was taken), "浏览" runs the chooser.
  for spot in "20 20" "300 200" "446 240"; do
    xdotool mousemove --window "$window" $spot
  done
  xdotool click 1
  wait_for 'grep -q "install folder panel open" "$log"'
  xdotool mousemove --window "$window" 494 302 click 1
  wait_for 'grep -q "chosen folder: $chosen" "$log"'
  # The folder panel shows it, drawn while the pointer moves over the window once more.
  xdotool mousemove --window "$window" 300 200
  end_program "$program" "Orvale会议安装程序"
  program=""
  expect_user_settings_unused "the window with the user's $kind"
  kill -0 "$users_app" 2>/dev/null || fail "the user's own copy of the application was ended"

  echo "== its folder chooser runs with the user's rights and home"
  [ "$(head -n 1 "$work/drop/chooser-env")" = "$user" ] ||
    fail "the chooser ran as uid $(head -n 1 "$work/drop/chooser-env")"
  grep -qx "HOME=$home" "$work/drop/chooser-env" ||
    fail "the chooser's home: $(grep '^HOME=' "$work/drop/chooser-env")"

  echo "== the uninstaller's message box as root with the user's $kind opens nothing of theirs"
  arm_plants
  as_root_with "$kind" "$work/elsewhere/uninstall.exe" --message-box > "$work/out" 2>&1 &
  program=$!
  answer_box "the user's $kind"
  expect_user_settings_unused "the message box with the user's $kind"
done
display_resources_for home
plant_kinds=(fifo link)

# Root's own settings (and the entries of $roots_own, if any) on $DISPLAY: the chooser is the
# system's, zenity (which takes its title, not ASCII, only in a UTF-8 locale).
roots_own=()
as_root_with_own_settings() {
  exec env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" HOME="$roothome" \
    VOKINST_LOCK_DIR="$work/run" VOKINST_SCOPE=system VOKINST_SYSTEM_PREFIX="$work/sys" \
    "${roots_own[@]}" "$@"
}
chooser_title="请选择 Orvale会议 安装的文件夹"
# Starts the window, opens the folder panel and presses "浏览"; the window's id is left in
# $window.
browse_as_root() {
  rm -f "$log"
  as_root_with_own_settings "$bin/vokinst" > "$work/out" 2>&1 &
  program=$!
  wait_for '[ -n "$(windows_named "Orvale会议安装程序")" ]'
  wait_for 'grep -q "start setup" "$log" 2>/dev/null'
  window=$(windows_named "Orvale会议安装程序" | head -n 1)
  xdotool mousemove --window "$window" 446 240 click 1
  wait_for 'grep -q "install folder panel open" "$log"'
  xdotool mousemove --window "$window" 494 302 click 1
}

echo "== on a display root runs, the user's own chooser named by VOKINST_CHOOSER never runs"
printf '#!/bin/sh\nid -u >> "%s/drop/users-chooser-ran"\necho "%s"\n' "$work" "$chosen" |
  as_user tee "$home/chooser" > /dev/null
as_user chmod 755 "$home/chooser"
roots_own=(${XAUTHORITY:+"XAUTHORITY=$XAUTHORITY"} VOKINST_CHOOSER="$home/chooser")
browse_as_root
roots_own=()
wait_for 'grep -q "no folder chooser is shown: $home belongs to user nobody" "$log"'
wait_for '[ -n "$(windows_named "提示")" ]'
end_program "$program" "Orvale会议安装程序"
program=""
[ ! -e "$work/drop/users-chooser-ran" ] ||
  fail "the user's chooser ran as uid $(cat "$work/drop/users-chooser-ran")"

echo "== the user's own message box still takes their own resources and compose file"
own="$home/own"
as_user mkdir "$own"
as_user mkfifo -m 600 "$own/xdefaults-include" "$own/compose" "$own/tz"
as_user rm -f "$home/.Xdefaults-$(uname -n)"
printf '#include "%s"\n' "$own/xdefaults-include" | as_user tee "$home/.Xdefaults" > /dev/null
printf 'include "%%L"\ninclude "%s"\n' "$own/compose" | as_user tee "$home/.XCompose" > /dev/null
mkdir "$work/opened-own"
for name in xdefaults-include compose tz; do
  sh -c 'exec 3> "$1"; : > "$2"' sh "$own/$name" "$work/opened-own/$name" &
  writers+=($!)
done
as_user env -i PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$home" TZ="$own/tz" \
  "$work/elsewhere/uninstall.exe" --message-box > "$work/out" 2>&1 &
program=$!
answer_box "the user's own"
for name in xdefaults-include compose tz; do
  [ -e "$work/opened-own/$name" ] || fail "the user's own box did not take their $name"
done
disarm_plants

echo "== root's box with its own HOME, started in the user's home, opens nothing relative names"
# Relative names lead into the current folder, the user's: their links there lead to the FIFOs.
arm_plants
(cd "$home" && exec env -i "${common_env[@]}" HOME="$roothome" XAUTHORITY="${XAUTHORITY:-}" \
  XCOMPOSEFILE=compose-relative TZDIR=. TZ=tz-link LIBTHAI_DICTDIR=thai-link \
  "$work/elsewhere/uninstall.exe" --message-box > "$work/out" 2>&1) &
program=$!
answer_box "root's own HOME in the user's home"
expect_user_settings_unused "the message box started in the user's home"
if [ -n "${XAUTHORITY:-}" ]; then
  echo "== root's process takes no relative X authority from the user's home"
  arm_plants
  (cd "$home" && exec env -i "${common_env[@]}" HOME="$roothome" XAUTHORITY=authority-relative \
    "$work/elsewhere/uninstall.exe" --message-box > "$work/out" 2>&1) &
  program=$!
  expect_no_display "a relative authority"
  expect_user_settings_unused "the message box with a relative authority"
fi

# The user's X authority: a FIFO of theirs, then their link to one in the root-only folder. (A
# display that asks for no authority shows the box without it.)
[ -n "${XAUTHORITY:-}" ] || plant_kinds=()
for plant in "${plant_kinds[@]}"; do
  echo "== root's process neither blocks on nor follows the user's ~/.Xauthority as a $plant"
  as_user rm -f "$home/.Xauthority"
  if [ "$plant" = fifo ]; then
    as_user mkfifo -m 600 "$home/.Xauthority"
  else
    as_user ln -s "$plants/xauthority" "$home/.Xauthority"
  fi
  arm_plants
  as_root_with home "$work/elsewhere/uninstall.exe" --message-box > "$work/out" 2>&1 &
  program=$!
  expect_no_display "$plant: without the user's authority"
  expect_user_settings_unused "the message box with the user's authority as a $plant"
done

# A display the user runs, reached by root with an authority file of its own (the user's cookie
# merged into root's). The command of a "unixexec:" address in the root window's AT_SPI_BUS, which
# the chooser's toolkit runs, says as whom it ran.
echo "== on a display the user runs, reached with root's own authority, the chooser runs as the user"
# The user's own compose file leads to their FIFO with no writer: their own chooser would wait on it.
as_user rm -f "$home/.XCompose" "$home/.Xdefaults" "$home/.Xauthority"
as_user touch "$home/.Xauthority"
printf '#!/bin/sh\nid -u >> "%s/drop/at-spi-ran"\n' "$work" > "$work/at-spi"
chmod 755 "$work/at-spi"
users_display=""
for n in $(seq 90 189); do
  if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
  cookie=$(mcookie)
  as_user xauth -q -f "$home/.Xauthority" add ":$n" . "$cookie"
  as_user xauth -q -f "$home/.Xauthority" add "localhost:$n" . "$cookie"
  xauth -q -f "$roothome/.Xauthority" add ":$n" . "$cookie"
  xauth -q -f "$roothome/.Xauthority" add "localhost:$n" . "$cookie"
  # Started straight, not through a function, so that $! is the server itself.
  setpriv --reuid="$user" --regid="$user" --clear-groups -- \
    Xvfb ":$n" -auth "$home/.Xauthority" -listen tcp -noreset -screen 0 1280x1024x24 \
    > "$work/users-x.log" 2>&1 &
  users_x=$!
  if wait_until --while "$users_x" 'env DISPLAY=":$n" XAUTHORITY="$roothome/.Xauthority" \
    xdotool getdisplaygeometry > /dev/null 2>&1'; then
    users_display=":$n"
  fi
  [ -z "$users_display" ] || break
  kill "$users_x" 2>/dev/null || true
  wait "$users_x" 2>/dev/null || true
  users_x=""
done
[ -n "$users_display" ] || fail "no X server of the user's comes up: $(cat "$work/users-x.log")"
export DISPLAY="$users_display" XAUTHORITY="$roothome/.Xauthority"
as_user env XAUTHORITY="$home/.Xauthority" \
  xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "unixexec:path=$work/at-spi"
# The chooser root's window started: its pid, once its window shows.
open_chooser() {
  local pid
  wait_for '[ -n "$(windows_named "$chooser_title")" ]'
  pid=$(pgrep -P "$program" -x zenity || true)
  [ -n "$pid" ] || fail "no chooser of root's window runs: $(ps -o pid,user,args --ppid "$program")"
  echo "$pid"
}
for ending in close kill; do
  rm -f "$work/drop/at-spi-ran"
  browse_as_root
  chooser=$(open_chooser)
  [ "$(stat -c %u "/proc/$chooser")" = "$user" ] ||
    fail "the chooser runs as uid $(stat -c %u "/proc/$chooser")"
  wait_for '[ -s "$work/drop/at-spi-ran" ]'
  [ "$(sort -u "$work/drop/at-spi-ran")" = "$user" ] ||
    fail "the display's AT_SPI_BUS command ran as uid $(sort -u "$work/drop/at-spi-ran" | tr '\n' ' ')"
  if [ "$ending" = close ]; then
    echo "== closing root's window, whose close button works while the chooser is open, ends the chooser"
    # Above the chooser's window, as a window manager raises the window clicked.
    xdotool windowraise "$window"
    # The close button, 24 pixels square, 6 from the right and 5 from the top, inside the
    # 14-pixel shadow.
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^WIDTH=')"
    xdotool mousemove --window "$window" $((WIDTH - 32)) 31 click 1
    wait_for '! kill -0 "$program" 2>/dev/null'
  else
    echo "== ending the installer ends the chooser"
    kill -KILL "$program"
  fi
  wait "$program" 2>/dev/null || true
  program=""
  wait_for '! kill -0 "$chooser" 2>/dev/null'
  wait_for '[ -z "$(windows_named "$chooser_title")" ]'
done

echo "== on the user's display named by its TCP port on this machine, as ssh forwards one, the chooser runs as the user"
DISPLAY="localhost$users_display"
rm -f "$work/drop/at-spi-ran"
browse_as_root
chooser=$(open_chooser)
[ "$(stat -c %u "/proc/$chooser")" = "$user" ] ||
  fail "the chooser runs as uid $(stat -c %u "/proc/$chooser")"
tr '\0' '\n' < "/proc/$chooser/environ" | grep -qx "DISPLAY=127.0.0.1$users_display.0" ||
  fail "the chooser's display: $(tr '\0' '\n' < "/proc/$chooser/environ" | grep ^DISPLAY=)"
wait_for '[ -s "$work/drop/at-spi-ran" ]'
[ "$(sort -u "$work/drop/at-spi-ran")" = "$user" ] ||
  fail "the display's AT_SPI_BUS command ran as uid $(sort -u "$work/drop/at-spi-ran" | tr '\n' ' ')"
kill -KILL "$program"
wait "$program" 2>/dev/null || true
program=""
wait_for '! kill -0 "$chooser" 2>/dev/null'
echo "vokinst root window test: passed"
