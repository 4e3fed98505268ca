#!/usr/bin/env bash
# The headless installer where another local user comes in. Run as root, in a private mount
# namespace, so that what it puts in place of /etc/passwd, /etc/xdg/autostart, /tmp and /run/user
# is seen by this test alone and the machine stays as it was:
#  - a system install run through sudo puts the invoking user's desktop link only where that user
#    may write: a root-only folder named as the desktop in the user's user-dirs.dirs (the
#    autostart folder), or a link to it in place of ~/Desktop, gets nothing, and the install says
#    it went without the desktop link; the user's own desktop, named or made fresh, gets the
#    link, and the link and the folder are the user's;
#  - SUDO_UID (which su carries from the caller's own environment) naming a third user makes
#    root write nothing in that user's desktop: the login uid of the session is not theirs;
#  - every install of one user meets on one lock, whatever its HOME and XDG_* say: in the user's
#    runtime folder, else in the home the user database names (passed over when its .cache is
#    root's and closed to the user), else in /tmp/vokinst-<uid>, a
#    second install is kept out while the first, held at a question, runs; the user without a
#    home installs; a /tmp/vokinst-<uid> of another user's, or a link there, is refused with the
#    reason and the way out (VOKINST_LOCK_DIR), apart from another installer running, and never
#    passed over; nor is a .cache of the user's a group may write to;
#  - another user who may make, replace or move the home's name (a folder of homes their group may
#    write to, or a sticky one where the home is missing) moves the home away or puts a link in its
#    place while the first install holds the lock: a second install is still kept out.
#   vokinst_other_users_test.sh BIN_DIR PAYLOAD
set -euo pipefail
bin=$(readlink -f "$1")
payload=$(readlink -f "$2")
fail() { echo "vokinst other users test: $*" >&2; exit 1; }
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/private_mounts.sh"
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/wait_until.sh"
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/every_user_folder.sh"
in_private_mounts "vokinst other users test" "$0" "$@"
# A /tmp of the test's own: the user's lock may be made there.
private_tmp "$bin" "$payload" "$0" "${TMPDIR:-/tmp}"

user=65534 other=65533 third=65531
[ -z "$(getent passwd "$third")" ] || fail "uid $third is known here"
# Root's processes "in the user's session" get the user's login uid, as pam_loginuid gives it at
# login; a process whose login uid is unset may set its own.
with_login_uid() { # UID PROGRAM ARGS...
  sh -c 'echo "$1" > /proc/self/loginuid && shift && exec "$@"' sh "$@"
}
if ! with_login_uid "$user" true 2> /dev/null; then
  echo "vokinst other users test: skipped: the login uid of a process cannot be set here"
  exit 77
fi
# The user reaches the test's folder, and the installer and payload copied into it.
work=$(every_user_folder)
trap 'rm -rf "$work"' EXIT
users_installer=$(copy_for_every_user "$work" "$bin/vokinst-headless")
users_payload=$(copy_for_every_user "$work" "$payload")
home="$work/home"
mkdir -p "$home" "$work/run" "$work/root" "$work/rootonly"
chown "$user:$user" "$home"
chmod 700 "$work/run"
# The user's home is the test's own folder.
awk -F: -v OFS=: -v uid="$user" -v home="$home" '$3 == uid { $6 = home } { print }' /etc/passwd \
  > "$work/passwd"
echo "third:x:$third:$third:third:$work/third:/bin/sh" >> "$work/passwd"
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

# A system install by root, with the variables given beside root's own folders; with
# "without-desktop-link" first the install goes on without that link and says so, with
# "login=UID" (after it) it runs with that login uid.
install_as_root() {
  local status=0 expected=0 last="finished 0 " session=()
  if [ "$1" = without-desktop-link ]; then
    expected=4 last="finished 0 installed without the desktop link"
    shift
  fi
  if [ "${1%%=*}" = login ]; then
    session=(with_login_uid "${1#login=}")
    shift
  fi
  "${session[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/root" \
    XDG_DATA_HOME="$work/root/.local/share" XDG_CONFIG_HOME="$work/root/.config" \
    VOKINST_LOCK_DIR="$work/run" VOKINST_SCOPE=system VOKINST_SYSTEM_PREFIX="$work/sys" "$@" \
    "$bin/vokinst-headless" --no-start --payload "$payload" > "$work/out" 2>&1 || status=$?
  [ "$status" = "$expected" ] && grep -qxF "$last" "$work/out" ||
    fail "the install ended $status: $(tail -n 3 "$work/out")"
}
# A system install by root on behalf of the user, as sudo starts it in the user's session (the
# argument as above).
install_through_sudo() {
  install_as_root ${1:+"$1"} login="$user" SUDO_UID="$user" SUDO_GID="$user" SUDO_USER=nobody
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

# A system install by root with no invoking user it knows, in the user's HOME: SUDO_UID unset (as
# "sudo -E" or a root shell may leave it) or naming a uid the user database does not know.
#   install_as_root_in_users_home SUDO_UID [without-desktop-link]
install_as_root_in_users_home() {
  install_as_root ${2:+"$2"} HOME="$home" ${1:+SUDO_UID="$1"}
}
log="$work/root/.local/share/Orvale/VOK_ROVORIV/vokinst_log.txt"
unknown_uid=3999999
[ -z "$(getent passwd "$unknown_uid")" ] || fail "uid $unknown_uid is known here"
as_user rm -r "$home/Desktop"
for sudo_uid in "" "$unknown_uid"; do
  echo "== no known invoking user (SUDO_UID=$sudo_uid): the user's ~/Desktop link to root's folder gets nothing"
  as_user ln -s "$rootonly" "$home/Desktop"
  install_as_root_in_users_home "$sudo_uid" without-desktop-link
  expect_nothing_outside_home "linked desktop, SUDO_UID=$sudo_uid"
  grep -q "shortcut $home/Desktop/$link_name cannot be written with the rights of user" "$log" ||
    fail "the log does not name the link left alone: $(grep shortcut "$log" | tail -n 1)"
  as_user rm "$home/Desktop"
  echo "== no known invoking user (SUDO_UID=$sudo_uid): the user's own desktop gets the user's link"
  install_as_root_in_users_home "$sudo_uid"
  expect_users_link_in "$home/Desktop"
  expect_nothing_outside_home "own desktop, SUDO_UID=$sudo_uid"
  as_user rm -r "$home/Desktop"
done

echo "== SUDO_UID naming a third user, as su carries it from the user's environment, is not taken"
install -d -m 755 -o "$third" -g "$third" "$work/third" "$work/third/Desktop"
install_as_root login="$user" SUDO_UID="$third" SUDO_GID="$third" SUDO_USER=third
[ -z "$(ls -A "$work/third/Desktop")" ] || fail "root wrote in the third user's desktop"
[ -z "$(find "$work" -user "$third" ! -path "$work/third" ! -path "$work/third/Desktop")" ] ||
  fail "the third user owns $(find "$work" -user "$third" ! -path "$work/third" ! -path "$work/third/Desktop")"
[ -f "$work/root/Desktop/$link_name" ] || fail "the link is not on root's own desktop"
rm -r "$work/third" "$work/root/Desktop"

echo "== a root-only folder named as the desktop keeps root's folder of the link's name"
other_desktop="$work/other/Desktop"
mkdir -p "$other_desktop/$link_name"
echo "root's" > "$other_desktop/$link_name/file"
set_desktop "$other_desktop"
install_through_sudo without-desktop-link
[ "$(cat "$other_desktop/$link_name/file" 2>/dev/null)" = "root's" ] ||
  fail "the install's delete step removed root's $other_desktop/$link_name"
[ "$(ls -A "$other_desktop")" = "$link_name" ] || fail "$other_desktop holds $(ls -A "$other_desktop")"
grep -q "link $other_desktop/$link_name cannot be deleted with the rights of user" "$log" ||
  fail "the log does not name the link left alone: $(grep "link " "$log" | tail -n 1)"
install_dir="$work/sys/opt/Orvale/VOK_ROVORIV"
cp "$bin/vokuninst" "$install_dir/uninstall.exe"
with_login_uid "$user" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/root" \
  XDG_DATA_HOME="$work/root/.local/share" XDG_CONFIG_HOME="$work/root/.config" \
  VOKINST_SCOPE=system VOKINST_SYSTEM_PREFIX="$work/sys" SUDO_UID="$user" \
  "$install_dir/uninstall.exe" > "$work/out" 2>&1 || fail "the uninstall failed: $(cat "$work/out")"
[ "$(cat "$other_desktop/$link_name/file" 2>/dev/null)" = "root's" ] ||
  fail "the uninstaller removed root's $other_desktop/$link_name"
grep -qx "kept $other_desktop/$link_name" "$work/out" || fail "the uninstaller does not say what it kept"
as_user rm "$home/.config/user-dirs.dirs"
rm -r "$work/other"

echo "== the user's settings behind a link to a root-only folder are read with the user's rights"
mkdir -m 700 "$work/secret"
mkdir "$work/named"
chown "$user:$user" "$work/named"
printf 'XDG_DESKTOP_DIR="%s"\n' "$work/named" > "$work/secret/user-dirs.dirs"
as_user rm -r "$home/.config"
as_user ln -s "$work/secret" "$home/.config"
install_through_sudo
[ -z "$(ls -A "$work/named")" ] || fail "root read the root-only settings for the user"
expect_users_link_in "$home/Desktop"
as_user rm "$home/.config"
rmdir "$work/named"

# The machine's runtime folders are out of sight; the user's is made where a case needs it.
[ ! -d /run/user ] || mount -t tmpfs -o mode=755 tmpfs /run/user
mkdir -p /run/user
runtime="/run/user/$user"
# The user's own folder for these runs.
mine="$work/mine"
mkdir -m 755 "$mine"
chown "$user:$user" "$mine"
# The user's install, with the variables given; its status, its errors in $work/err.
install_as_user() {
  local status=0
  as_user env -i PATH=/usr/local/bin:/usr/bin:/bin "$@" VOKINST_SCOPE=user \
    "$users_installer" --no-start --payload "$users_payload" --dir "$mine/apps" \
    > "$work/out" 2> "$work/err" || status=$?
  echo "$status"
}
# The variables of one of the user's runs, all in a folder of that run's own.
run_environment() {
  local run="$mine/runs/$1"
  as_user mkdir -p -m 700 "$run/home" "$run/cache" "$run/run"
  echo HOME="$run/home" XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" \
    XDG_CACHE_HOME="$run/cache" XDG_RUNTIME_DIR="$run/run"
}
# The user's first install, held at a question: a folder where one of its files belongs raises
# it, and its line goes to a pipe nobody reads, full already. Its pid is left in $held.
start_held_install() {
  local fifo="$mine/full"
  as_user mkdir -p "$mine/held/VOK_ROVORIV/sub/data.txt"
  as_user mkfifo "$fifo"
  exec 3<> "$fifo"
  dd if=/dev/zero of="$fifo" bs=4096 count=64 oflag=nonblock 2> /dev/null || true
  # Started straight, not through a function, so that $! is the installer itself.
  # shellcheck disable=SC2046
  setpriv --reuid="$user" --regid="$user" --clear-groups -- \
    env -i PATH=/usr/local/bin:/usr/bin:/bin $(run_environment first) VOKINST_SCOPE=user \
    "$users_installer" --no-start --payload "$users_payload" --dir "$mine/held" \
    > /dev/null 2> "$fifo" &
  held=$!
  local log="$mine/runs/first/data/Orvale/VOK_ROVORIV/vokinst_log.txt"
  wait_until --while "$held" 'grep -q "can not open output file" "$log" 2> /dev/null' ||
    fail "the first install does not stop at its question: $(tail -n 3 "$log" 2>&1)"
}
stop_held_install() {
  kill -KILL "$held"
  wait "$held" 2> /dev/null || true
  exec 3>&-
  rm -rf "$mine/full" "$mine/held" "$mine/runs"
}
own_tmp="/tmp/vokinst-$user"
nohome_passwd="$work/passwd-nohome"
awk -F: -v OFS=: -v uid="$user" '$3 == uid { $6 = "/nonexistent" } { print }' /etc/passwd \
  > "$nohome_passwd"
for place in runtime home root-cache temp; do
  echo "== every install of the user meets on one lock in the $place folder, whatever HOME and XDG_* say"
  case $place in
    runtime)
      expected="$runtime"
      mkdir -m 700 "$runtime"
      chown "$user:$user" "$runtime"
      ;;
    home)
      expected="$home/.cache/vokinst"
      rm -r "$runtime"
      ;;
    root-cache)
      # A .cache of root's the user cannot write to, as a tool run with sudo leaves it: the home
      # is passed over for the next place.
      expected="$own_tmp"
      rm -r "$home/.cache"
      mkdir -m 755 "$home/.cache"
      ;;
    temp)
      expected="$own_tmp"
      mount --bind "$nohome_passwd" /etc/passwd
      ;;
  esac
  start_held_install
  [ -f "$expected/RunOnlyOneVokinstInstance.lock" ] ||
    fail "$place: the lock is not in $expected"
  # shellcheck disable=SC2046
  status=$(install_as_user $(run_environment second))
  [ "$status" = 3 ] || fail "$place: a second install ends $status: $(cat "$work/err")"
  grep -q "another installer is running" "$work/err" || fail "$place: $(cat "$work/err")"
  stop_held_install
done
[ "$(stat -c %u:%a "$own_tmp")" = "$user:700" ] || fail "$own_tmp is $(stat -c %u:%a "$own_tmp")"

echo "== the user without a home installs"
# Its desktop is one its settings name: without one the install would go on without the link.
as_user mkdir -p "$mine/nohome/config" "$mine/nohome/desktop"
printf 'XDG_DESKTOP_DIR="%s"\n' "$mine/nohome/desktop" |
  as_user tee "$mine/nohome/config/user-dirs.dirs" > /dev/null
status=$(install_as_user HOME=/nonexistent XDG_DATA_HOME="$mine/nohome/data" \
  XDG_CONFIG_HOME="$mine/nohome/config")
[ "$status" = 0 ] || fail "without a home the install ends $status: $(cat "$work/err")"
[ -x "$mine/apps/VOK_ROVORIV/OrvaleRovoriv.exe" ] || fail "without a home nothing was installed"

for squat in "another user's folder" "a link to a folder of the user's"; do
  echo "== $squat at $own_tmp gets the no-lock message, not the lock"
  rm -r "$own_tmp"
  if [ "$squat" = "another user's folder" ]; then
    mkdir -m 700 "$own_tmp"
    chown "$other:$other" "$own_tmp"
    why="$own_tmp belongs to uid $other"
    [ -z "$(getent passwd "$other")" ] ||
      why="$own_tmp belongs to user $(getent passwd "$other" | cut -d: -f1) (uid $other)"
  else
    as_user mkdir -m 700 "$mine/own"
    ln -s "$mine/own" "$own_tmp"
    why="$own_tmp is a symbolic link"
  fi
  status=$(install_as_user HOME=/nonexistent XDG_DATA_HOME="$mine/nohome/data" \
    XDG_CONFIG_HOME="$mine/nohome/config")
  [ "$status" = 5 ] || fail "$squat: the install ends $status: $(cat "$work/err")"
  grep -qF "vokinst-headless: no lock can be had to keep a second installer out: no runtime folder and no usable home (/nonexistent cannot be had: No such file or directory), and $why" \
    "$work/err" || fail "$squat: stderr does not say why there is no lock: $(cat "$work/err")"
  grep -qF "VOKINST_LOCK_DIR=FOLDER" "$work/err" || fail "$squat: stderr names no way out: $(cat "$work/err")"
  [ -z "$(ls -A "$own_tmp/")" ] || fail "$squat: $own_tmp was written"
done

echo "== a .cache of the user's a group may write to gets the no-lock message, not the lock"
# Its members could move the lock folder away from an install that holds it, whoever they are.
umount /etc/passwd
[ "$(getent passwd "$user" | cut -d: -f6)" = "$home" ] || fail "the user's home is not back"
rm -r "$home/.cache"
as_user mkdir -m 775 "$home/.cache"
chgrp "$other" "$home/.cache"
status=$(install_as_user HOME="$home" XDG_DATA_HOME="$mine/nohome/data" \
  XDG_CONFIG_HOME="$mine/nohome/config")
[ "$status" = 5 ] || fail "group-writable .cache: the install ends $status: $(cat "$work/err")"
grep -qF "vokinst-headless: no lock can be had to keep a second installer out: $home/.cache may be written by members of " \
  "$work/err" || fail "group-writable .cache: stderr does not say why: $(cat "$work/err")"
[ -z "$(ls -A "$home/.cache")" ] || fail "group-writable .cache: $home/.cache was written"

# The user's home in a folder where another user may make, replace or move its name: that user
# moves the home away from an install that holds the lock and puts a link in its place.
homes="$work/homes"
as_other() { setpriv --reuid="$other" --regid="$other" --clear-groups -- "$@"; }
awk -F: -v OFS=: -v uid="$user" -v home="$homes/victim" '$3 == uid { $6 = home } { print }' \
  /etc/passwd > "$work/passwd-homes"
mount --bind "$work/passwd-homes" /etc/passwd
rm -rf "$own_tmp"
for homes_mode in group sticky; do
  echo "== another user changing where the home is ($homes_mode folder of homes) does not split the lock"
  rm -rf "$homes"
  if [ "$homes_mode" = group ]; then
    # The other user's group may write to the folder of homes; the home is there.
    install -d -m 775 -o root -g "$other" "$homes"
    install -d -m 755 -o "$user" -g "$user" "$homes/victim" "$homes/victim/.cache"
  else
    # Every user may make names in the folder of homes, and the home is missing.
    install -d -m 1777 "$homes"
  fi
  start_held_install
  [ -f "$own_tmp/RunOnlyOneVokinstInstance.lock" ] ||
    fail "$homes_mode: the lock is not in $own_tmp: $(find "$homes" -name '*.lock')"
  if [ "$homes_mode" = group ]; then
    as_other mv "$homes/victim" "$homes/old"
    as_other ln -s "$homes/old/.cache" "$homes/victim"
  else
    as_other ln -s "$own_tmp" "$homes/victim"
  fi
  # shellcheck disable=SC2046
  status=$(install_as_user $(run_environment second))
  [ "$status" = 3 ] || fail "$homes_mode: a second install ends $status: $(cat "$work/err")"
  grep -q "another installer is running" "$work/err" || fail "$homes_mode: $(cat "$work/err")"
  stop_held_install
  locks=$(find "$homes" "$own_tmp" -name '*.lock')
  [ "$locks" = "$own_tmp/RunOnlyOneVokinstInstance.lock" ] ||
    fail "$homes_mode: the locks are $locks"
done
umount /etc/passwd
echo "vokinst other users test: passed"
