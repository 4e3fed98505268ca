#!/usr/bin/env bash
# The installer's window and the uninstaller's message box run by root with another user's HOME
# (as sudo -E runs them), on an X display. Run as root in a private mount namespace, where root and
# "nobody" get homes of the test's own through a copy of /etc/passwd and the machine's font caches
# cannot be written, so the machine stays as it was:
#  - the user's font settings name a root-only folder as a font folder and another as a cache
#    folder: root lists neither (no cache names what the first holds) and writes nothing in
#    either, and makes nothing in the user's home;
#  - the user's ~/.XCompose includes a root-only file: root does not open it;
#  - the folder chooser the window starts runs with root's own home, without the user's runtime
#    folder.
#   vokinst_root_window_test.sh BIN_DIR SKIN_ZIP
set -euo pipefail
bin=$(readlink -f "$1")
skin=$(readlink -f "$2")
here=$(dirname "$(readlink -f "$0")")
fail() { echo "vokinst root window test: $*" >&2; exit 1; }
source "$here/../../testing/scripts/private_mounts.sh"
in_private_mounts "vokinst root window test" "$0" "$@"
source "$here/../../testing/scripts/x_display.sh"

user=65534
work=$(mktemp -d)
installer="" uninstaller="" x_display_holder="" compose_writer=""
cleanup() {
  for pid in $installer $uninstaller $compose_writer $x_display_holder; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
hold_x_display "vokinst root window test" || exit 1
chmod 755 "$work"
home="$work/home" roothome="$work/roothome" secret="$work/secret"
mkdir -p "$home" "$roothome" "$work/run" "$work/user_run" "$work/chosen" \
  "$secret/fonts/private-name" "$secret/cache"
chown "$user:$user" "$home" "$work/user_run"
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
# The user's compose file includes a FIFO in a root-only folder. A writer waits for a reader and
# marks when one opens it; the reader reads on until the writer ends, so once root's window shows,
# the mark tells whether root opened the included file.
mkfifo -m 600 "$secret/compose"
printf 'include "%%L"\ninclude "%s"\n' "$secret/compose" | as_user tee "$home/.XCompose" > /dev/null
arm_compose_include() {
  rm -f "$work/compose-opened"
  sh -c 'exec 3> "$1"; : > "$2"' sh "$secret/compose" "$work/compose-opened" &
  compose_writer=$!
}
snapshot() { (cd "$secret" && find . -printf '%p %s %T@\n' | sort); }
snapshot > "$work/secret.before"
# Nothing in the root-only folders was made or written, and nothing of root's is in the user's home.
expect_user_settings_unused() {
  snapshot > "$work/secret.after"
  cmp -s "$work/secret.before" "$work/secret.after" ||
    fail "$1: root used the folders the user's font settings name: $(diff "$work/secret.before" "$work/secret.after")"
  [ -z "$(grep -rl private-name "$home" "$roothome" 2>/dev/null)" ] ||
    fail "$1: a cache names the root-only font folder's names"
  [ -z "$(find "$home" -user root)" ] || fail "$1: root made $(find "$home" -user root)"
  [ ! -e "$work/compose-opened" ] || fail "$1: root opened a file the user's ~/.XCompose includes"
  kill "$compose_writer" 2>/dev/null || true
  wait "$compose_writer" 2>/dev/null || true
  compose_writer=""
}

# Waits up to 30 s for a condition.
wait_for() {
  for _ in $(seq 1 300); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for: $1; it said: $(cat "$work/out")"
}
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }
# What runs a program as root as sudo -E would, with the user's HOME and runtime folder: env execs
# the program, so the id of the one started is the program's, to end it by.
as_root_with_users_home=(env -i PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$DISPLAY"
  ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} HOME="$home" XDG_RUNTIME_DIR="$work/user_run"
  VOKINST_LOCK_DIR="$work/run" VOKINST_SCOPE=system VOKINST_SYSTEM_PREFIX="$work/sys"
  VOKINST_CHOOSER="$work/chooser")
# Ends the program started as PID, whose windows are titled TITLE, and waits until they are gone.
end_program() {
  local pid=$1 title=$2
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  wait_for '[ -z "$(windows_named "$title")" ]'
}
# The folder chooser: keeps the environment it was started with and prints a folder.
printf '#!/bin/sh\nenv > "%s/chooser-env"\necho "%s/chosen"\n' "$work" "$work" > "$work/chooser"
chmod 755 "$work/chooser"
log="$roothome/.local/share/Orvale/VOK_ROVORIV/vokinst_log.txt"

echo "== the window as root with the user's HOME loads none of the user's font or compose settings"
arm_compose_include
"${as_root_with_users_home[@]}" "$bin/vokinst" > "$work/out" 2>&1 &
installer=$!
wait_for '[ -n "$(windows_named "Orvale会议安装程序")" ]'
window=$(windows_named "Orvale会议安装程序" | head -n 1)
# The folder panel opens in steps; once the log says it is open, "浏览" runs the chooser.
xdotool mousemove --window "$window" 446 240 click 1
wait_for 'grep -q "install folder panel open" "$log"'
xdotool mousemove --window "$window" 494 302 click 1
wait_for 'grep -q "chosen folder: $work/chosen" "$log"'
end_program "$installer" "Orvale会议安装程序"
expect_user_settings_unused "the window"

echo "== its folder chooser runs with root's own home"
grep -qx "HOME=$roothome" "$work/chooser-env" ||
  fail "the chooser's home: $(grep '^HOME=' "$work/chooser-env")"
! grep -q "^XDG_RUNTIME_DIR=" "$work/chooser-env" ||
  fail "the chooser got the user's runtime folder"

echo "== the uninstaller's message box as root with the user's HOME loads none of them either"
mkdir "$work/elsewhere"
cp "$bin/vokuninst" "$work/elsewhere/uninstall.exe"
"$bin/vokres" append "$work/elsewhere/uninstall.exe" "ZIP:133=$skin"
arm_compose_include
"${as_root_with_users_home[@]}" "$work/elsewhere/uninstall.exe" --message-box > "$work/out" 2>&1 &
uninstaller=$!
# The box is laid out, its text measured with the fonts, before it is shown.
wait_for '[ -n "$(windows_named "提示")" ] || ! kill -0 "$uninstaller" 2>/dev/null'
[ -n "$(windows_named "提示")" ] || fail "no message box; it said: $(cat "$work/out")"
end_program "$uninstaller" "提示"
expect_user_settings_unused "the message box"
echo "vokinst root window test: passed"
