#!/usr/bin/env bash
# The headless installer where another local user comes in. Run as root, in a private mount
# namespace, so that what it puts in place of /etc/passwd, /etc/xdg/autostart and the lock folder
# is seen by this test alone and the machine stays as it was:
#  - a system install run through sudo puts the invoking user's desktop link only where that user
#    may write: a root-only folder named as the desktop in the user's user-dirs.dirs (the
#    autostart folder), or a link to it in place of ~/Desktop, gets nothing, and the install says
#    it went without the desktop link; the user's own desktop, named or made fresh, gets the
#    link, and the link and the folder are the user's;
#  - a user whose /tmp/vokinst-<uid> another user made first still installs, and is told whose
#    folder it is.
#   vokinst_other_users_test.sh BIN_DIR PAYLOAD
set -euo pipefail
bin=$(readlink -f "$1")
payload=$(readlink -f "$2")
skip() { echo "vokinst other users test: skipped: $*"; exit 77; }
fail() { echo "vokinst other users test: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || skip "needs root to act for two users"
if [ -z "${VOKINST_TEST_PRIVATE_MOUNTS:-}" ]; then
  unshare -m --propagation private true 2>/dev/null || skip "no private mount namespace"
  exec env VOKINST_TEST_PRIVATE_MOUNTS=1 unshare -m --propagation private bash "$0" "$@"
fi

user=65534 other=65533
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
home="$work/home"
mkdir -p "$home" "$work/run" "$work/root" "$work/rootonly"
chown "$user:$user" "$home"
chmod 700 "$work/run"
# The user's home is the test's own folder.
awk -F: -v OFS=: -v uid="$user" -v home="$home" '$3 == uid { $6 = home } { print }' /etc/passwd \
  > "$work/passwd"
mount --bind "$work/passwd" /etc/passwd
[ "$(getent passwd "$user" | cut -d: -f6)" = "$home" ] || fail "the user's home cannot be set"
rootonly=/etc/xdg/autostart
if [ -d "$rootonly" ]; then
  mount --bind "$work/rootonly" "$rootonly"
else
  rootonly="$work/rootonly"
fi
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups -- "$@"; }
link_name="Orvale会议.desktop"

# A system install by root on behalf of the user, as sudo starts it; with "without-desktop-link"
# the install goes on without that link and says so.
install_through_sudo() {
  local status=0 expected=0 last="finished 0 "
  if [ "${1:-}" = without-desktop-link ]; then
    expected=4 last="finished 0 installed without the desktop link"
  fi
  env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/root" \
    XDG_DATA_HOME="$work/root/.local/share" XDG_CONFIG_HOME="$work/root/.config" \
    XDG_RUNTIME_DIR="$work/run" VOKINST_SCOPE=system VOKINST_SYSTEM_PREFIX="$work/sys" \
    SUDO_UID="$user" SUDO_GID="$user" SUDO_USER=nobody \
    "$bin/vokinst-headless" --no-start --payload "$payload" > "$work/out" 2>&1 || status=$?
  [ "$status" = "$expected" ] && grep -qxF "$last" "$work/out" ||
    fail "the install ended $status: $(tail -n 3 "$work/out")"
  [ -n "$(find "$work/sys/usr/local/share/applications" -name '*.desktop')" ] ||
    fail "the menu links are missing"
}
# Nothing at all in the root-only folder, and nothing of the user's anywhere outside the home.
expect_nothing_outside_home() {
  [ -z "$(ls -A "$rootonly")" ] || fail "$1: the root-only folder holds $(ls -A "$rootonly")"
  [ -z "$(find "$work" -path "$home" -prune -o -user "$user" -print)" ] ||
    fail "$1: the user owns $(find "$work" -path "$home" -prune -o -user "$user" -print)"
}
# The link is in FOLDER, and it and the folder are the user's; the link may be started.
expect_users_link_in() {
  local link="$1/$link_name"
  [ -f "$link" ] || fail "no link in $1"
  [ "$(stat -c %u "$1")" = "$user" ] || fail "$1 is not the user's"
  [ "$(stat -c %u:%a "$link")" = "$user:755" ] || fail "$link is $(stat -c %u:%a "$link")"
}
set_desktop() {
  as_user mkdir -p "$home/.config"
  printf 'XDG_DESKTOP_DIR="%s"\n' "$1" | as_user tee "$home/.config/user-dirs.dirs" > /dev/null
}

echo "== a root-only folder named as the desktop gets nothing"
set_desktop "$rootonly"
install_through_sudo without-desktop-link
expect_nothing_outside_home "named desktop"
grep -q "shortcut $rootonly/$link_name cannot be written" \
  "$work/root/.local/share/Orvale/VOK_ROVORIV/vokinst_log.txt" ||
  fail "the log does not name the link it could not write"

echo "== a link to it in place of ~/Desktop gets nothing either"
as_user rm "$home/.config/user-dirs.dirs"
as_user ln -s "$rootonly" "$home/Desktop"
install_through_sudo without-desktop-link
expect_nothing_outside_home "linked desktop"
as_user rm "$home/Desktop"

echo "== the user's own desktop, named or made fresh, gets the user's link"
as_user mkdir "$home/桌面"
set_desktop "\$HOME/桌面"
install_through_sudo
expect_users_link_in "$home/桌面"
as_user rm "$home/.config/user-dirs.dirs"
install_through_sudo
expect_users_link_in "$home/Desktop"
expect_nothing_outside_home "own desktop"

echo "== another user's /tmp folder under the user's name does not stop the user's install"
own_tmp="/tmp/vokinst-$user"
# The mount point is what the installer would make for the user; the other user's folder covers
# it in this namespace alone.
if [ ! -e "$own_tmp" ]; then
  as_user mkdir -m 700 "$own_tmp"
  trap 'umount "$own_tmp"; rmdir "$own_tmp"; rm -rf "$work"' EXIT
fi
mkdir "$work/squatted"
chown "$other:$other" "$work/squatted"
mount --bind "$work/squatted" "$own_tmp"
status=0
as_user env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" \
  XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" VOKINST_SCOPE=user \
  "$bin/vokinst-headless" --no-start --payload "$payload" > "$work/out" 2> "$work/err" ||
  status=$?
[ "$status" = 0 ] || fail "the user's install ends $status: $(cat "$work/err")"
grep -q "$own_tmp belongs to .*uid $other.*: the lock is kept in $home/.cache/vokinst instead" \
  "$work/err" || fail "stderr does not say whose the folder is: $(cat "$work/err")"
[ -z "$(ls -A "$work/squatted")" ] || fail "the other user's folder was written"
echo "vokinst other users test: passed"
