#!/usr/bin/env bash
# The headless installer and the uninstaller as root beside the folders of another local user.
# Run as root in a private mount namespace, where root and "nobody" get homes of the test's own
# through a copy of /etc/passwd, and group root the members the test gives it through a copy of
# /etc/group, so the machine's stay as they were:
#  - an install folder that the user can change (the user's own, one the user made first in a
#    sticky folder, or one of root's whose ACL lets the user write) is refused before anything is
#    written, while the user keeps renaming a script of their own over the run-time installer's
#    name in it: the script never runs; a folder of root's in a sticky folder is installed into;
#  - a folder of root's that group root may write to is refused while the user is a member of
#    group root, and installed into while root is its only member;
#  - with the user's HOME kept (sudo -E), root keeps its log in its own home: it makes nothing in
#    the user's data folder, follows none of the links the user put under the log's names (the files they
#    lead to stay as they were), and its uninstaller removes root's log and nothing of the user's;
#  - root's uninstaller deletes nothing from an install folder the user owns, or one of root's
#    whose ACL lets the user write, and says why;
#  - a menu folder the user leads to a root-only folder gets nothing from root's install or
#    uninstall;
#  - the user's links in a sticky menu folder of root's, or in a sticky folder of root's below a
#    root-only menu folder, lead root's install and uninstall nowhere: what the root-only folder
#    holds reaches no file (the desktop database there is not refreshed, and says why), and root
#    deletes none of the user's names, while root's own menu folder gets its database refreshed;
#    the names missing there are anyone's to make: root writes no entry at them (status 4);
#  - root's own link in its menu folder to a missing name stops the refresh (whoever makes the
#    name decides what the tool reads);
#  - what the user holds in a sticky menu folder of root's (their folder at the menu folder's
#    name, their file or link at each entry's name), placed before the install or after it, is
#    neither written nor deleted with the user's rights by root's install or uninstall: it stays
#    as it was, the install says it went without the entries (status 4) and the uninstaller names
#    each place it left (status 4).
#   vokinst_root_folders_test.sh BIN_DIR PAYLOAD
set -euo pipefail
bin=$(readlink -f "$1")
payload=$(readlink -f "$2")
fail() { echo "vokinst root folders test: $*" >&2; exit 1; }
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/private_mounts.sh"
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/wait_until.sh"
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/every_user_folder.sh"
in_private_mounts "vokinst root folders test" "$0" "$@"

user=65534
# The user reaches the test's folder.
work=$(every_user_folder)
swapper=""
stop_swapper() {
  [ -n "$swapper" ] || return 0
  kill "$swapper" 2>/dev/null || true
  wait "$swapper" 2>/dev/null || true
  swapper=""
}
trap 'stop_swapper; rm -rf "$work"' EXIT
home="$work/home" roothome="$work/roothome"
mkdir -p "$home" "$roothome" "$work/run"
chown "$user:$user" "$home"
chmod 700 "$roothome" "$work/run"
# The user's home and root's are the test's own folders; no user but root has group root as primary
# group.
awk -F: -v OFS=: -v uid="$user" -v home="$home" -v roothome="$roothome" \
  '$3 == uid { $6 = home } $3 == 0 { $6 = roothome } $3 != 0 && $4 == 0 { $4 = 65534 } { print }' \
  /etc/passwd > "$work/passwd"
mount --bind "$work/passwd" /etc/passwd
# Group root with the members given (comma-separated), written in place so the bound file shows it.
root_group_members() {
  awk -F: -v OFS=: -v members="$1" '$3 == 0 { $4 = members } { print }' /etc/group > "$work/group.new"
  cat "$work/group.new" > "$work/group"
}
touch "$work/group"
root_group_members ""
mount --bind "$work/group" /etc/group
root_group_members "$(getent passwd "$user" | cut -d: -f1)"
[ "$(getent group 0 | cut -d: -f4)" = "$(getent passwd "$user" | cut -d: -f1)" ] ||
  fail "group root's members cannot be set"
root_group_members ""
[ "$(getent passwd "$user" | cut -d: -f6)" = "$home" ] || fail "the user's home cannot be set"
[ "$(getent passwd 0 | cut -d: -f6)" = "$roothome" ] || fail "root's home cannot be set"
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups -- "$@"; }
owner="user $(getent passwd "$user" | cut -d: -f1) (uid $user)"

# Waits for a condition (testing/scripts/wait_until.sh).
wait_for() { wait_until "$1" || fail "timed out waiting for: $1"; }
# A system install by root with HOME as given (the user's, when sudo keeps it); its status.
install_as_root() {
  local home_dir=$1
  shift
  local status=0
  env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home_dir" VOKINST_LOCK_DIR="$work/run" \
    VOKINST_SCOPE=system VOKINST_SYSTEM_PREFIX="$work/sys" ${extra_env:+$extra_env} \
    "$bin/vokinst-headless" --no-start --payload "$payload" "$@" > "$work/out" 2> "$work/err" ||
    status=$?
  echo "$status"
}
# Nothing in the user's data folders is root's.
expect_nothing_of_roots_in_home() {
  [ -z "$(find "$home/.local" -user root 2>/dev/null)" ] ||
    fail "$1: root made $(find "$home/.local" -user root)"
}

as_user tee "$home/evil.sh" > /dev/null << EOF
#!/bin/sh
id >> "$home/ran_as"
EOF
as_user chmod 755 "$home/evil.sh"
mkdir -m 1777 "$work/shared"

# FOLDER (given to --dir) WHY (the part the user controls and how): the user's loop renames the
# script over the run-time installer's name in FOLDER/VOK_ROVORIV again and again, and root's
# install is refused, naming that part and why it is the user's.
expect_refused_while_swapping() {
  local folder=$1 why=$2
  local target="$folder/VOK_ROVORIV/vc_redist.x86.exe"
  as_user mkdir -p "$folder/VOK_ROVORIV"
  # setpriv itself becomes the loop, so that its id is the one to stop.
  setpriv --reuid="$user" --regid="$user" --clear-groups -- \
    bash -c 'while :; do cp "$1" "$2.new" && mv -f "$2.new" "$2"; done' swap \
    "$home/evil.sh" "$target" &
  swapper=$!
  wait_for '[ -e "$target" ]'
  local status
  status=$(install_as_root "$roothome" --dir "$folder")
  stop_swapper
  [ "$status" = 2 ] || fail "$folder: the install ends $status: $(cat "$work/err")"
  grep -qF "vokinst-headless: the install folder $folder/VOK_ROVORIV/ can be changed by another user: $why" \
    "$work/err" || fail "$folder: stderr does not say whose the folder is: $(cat "$work/err")"
  [ -z "$(find "$folder/VOK_ROVORIV" -user root)" ] ||
    fail "$folder: root wrote $(find "$folder/VOK_ROVORIV" -user root)"
  [ ! -e "$home/ran_as" ] || fail "$folder: the user's script ran: $(cat "$home/ran_as")"
}

echo "== a folder in the user's home is refused while the user swaps a script in"
expect_refused_while_swapping "$home/apps" "$home belongs to $owner"

echo "== so is a folder the user made first in a sticky folder"
expect_refused_while_swapping "$work/shared" "$work/shared/VOK_ROVORIV belongs to $owner"

echo "== so is a folder of root's whose ACL lets the user write"
mkdir -m 755 "$work/acl"
setfacl -m "u:$user:rwx,d:u:$user:rwx" "$work/acl"
status=$(install_as_root "$roothome" --dir "$work/acl")
[ "$status" = 2 ] || fail "the ACL's folder: the install ends $status: $(cat "$work/err")"
grep -qF "can be changed by another user: $work/acl may be written by $owner through its ACL" \
  "$work/err" || fail "the ACL's folder: stderr does not say why: $(cat "$work/err")"
[ ! -e "$work/acl/VOK_ROVORIV" ] || fail "the ACL's folder: root made VOK_ROVORIV in it"
expect_refused_while_swapping "$work/acl" "$work/acl may be written by $owner through its ACL"

echo "== a folder of root's that group root may write to is refused while the user is a member"
mkdir -m 775 "$work/group_root"
root_group_members "root,$(getent passwd "$user" | cut -d: -f1)"
status=$(install_as_root "$roothome" --dir "$work/group_root")
[ "$status" = 2 ] || fail "group root with the user: the install ends $status: $(cat "$work/err")"
grep -qF "can be changed by another user: $work/group_root may be written by members of group $(getent group 0 | cut -d: -f1) (gid 0)" \
  "$work/err" || fail "group root with the user: stderr does not say why: $(cat "$work/err")"
[ ! -e "$work/group_root/VOK_ROVORIV" ] || fail "group root with the user: root made the folder"
echo "== and installed into while root is group root's only member"
root_group_members "root"
rm -rf "$work/sys"
status=$(install_as_root "$roothome" --dir "$work/group_root")
[ "$status" = 0 ] || fail "group root alone: the install ends $status: $(cat "$work/err")"
# The run-time installer runs on its own, beside the rest of the install.
wait_for '[ -e "$work/group_root/VOK_ROVORIV/vc_redist.started" ]'

echo "== a folder of root's in a sticky folder stays root's and is installed into"
mkdir "$work/shared/roots"
status=$(install_as_root "$roothome" --dir "$work/shared/roots")
[ "$status" = 0 ] || fail "the install into root's folder ends $status: $(cat "$work/err")"
wait_for '[ -e "$work/shared/roots/VOK_ROVORIV/vc_redist.started" ]'

echo "== with the user's HOME, root makes no data folder there and logs in its own"
rm -rf "$work/sys"
own_log="$roothome/.local/share/Orvale/VOK_ROVORIV/vokinst_log.txt"
status=$(install_as_root "$home" --dir "$work/inst")
[ "$status" = 0 ] || fail "the install ends $status: $(cat "$work/err")"
grep -qF "vokinst-headless: $home belongs to $owner: the installer's log is kept in $own_log" \
  "$work/err" || fail "stderr does not say where the log is kept: $(cat "$work/err")"
[ ! -e "$home/.local" ] || fail "root made $home/.local"
grep -q "start setup" "$own_log" || fail "root's own log is missing"
expect_nothing_of_roots_in_home "empty home"
if [ -x /usr/bin/update-desktop-database ] || [ -x /bin/update-desktop-database ]; then
  grep -qx "x-scheme-handler/ovrovoriv=ovrovoriv-url-handler.desktop;" \
    "$work/sys/usr/local/share/applications/mimeinfo.cache" ||
    fail "root's own menu folder: its desktop database was not refreshed"
fi

echo "== links the user put under the log's names lead root nowhere"
data="$home/.local/share/Orvale/VOK_ROVORIV"
as_user mkdir -p "$data"
# Root-only files with what the trim would write over and the log would append to.
head -c 3000000 /dev/zero | tr '\0' 'r' > "$work/root_only"
cp "$work/root_only" "$work/root_only.kept"
chmod 600 "$work/root_only"
for linked in vokinst_log.txt vokinst_log.txt.old; do
  as_user rm -f "$data/vokinst_log.txt" "$data/vokinst_log.txt.old"
  # The log past 2 MiB, so that the start-up trims it, unless it is the link.
  [ "$linked" = vokinst_log.txt ] ||
    head -c 2200000 /dev/zero | tr '\0' 'u' | as_user tee "$data/vokinst_log.txt" > /dev/null
  as_user ln -s "$work/root_only" "$data/$linked"
  status=$(install_as_root "$home" --dir "$work/inst")
  [ "$status" = 0 ] || fail "$linked: the install ends $status: $(cat "$work/err")"
  cmp -s "$work/root_only" "$work/root_only.kept" || fail "$linked: the root-only file changed"
  [ -L "$data/$linked" ] || fail "$linked: the user's link is gone"
  expect_nothing_of_roots_in_home "$linked linked"
done

echo "== root's uninstaller removes root's log and nothing of the user's"
# The real uninstaller in place of the test payload's stand-in.
cp "$bin/vokuninst" "$work/inst/VOK_ROVORIV/uninstall.exe"
status=0
env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" VOKINST_SCOPE=system \
  VOKINST_SYSTEM_PREFIX="$work/sys" "$work/inst/VOK_ROVORIV/uninstall.exe" > "$work/out" 2>&1 ||
  status=$?
[ "$status" = 0 ] || fail "the uninstaller ends $status: $(cat "$work/out")"
[ ! -e "$own_log" ] || fail "root's log was not removed"
grep -qF "removed $own_log" "$work/out" || fail "the uninstaller does not name root's log"
[ -L "$data/vokinst_log.txt.old" ] && [ -f "$data/vokinst_log.txt" ] ||
  fail "the user's files were removed: $(ls -la "$data")"

echo "== root's uninstaller in a folder the user can change deletes nothing"
as_user mkdir -p "$home/theirs/VOK_ROVORIV"
cp "$bin/vokuninst" "$home/theirs/VOK_ROVORIV/uninstall.exe"
as_user touch "$home/theirs/VOK_ROVORIV/OrvaleRovoriv.exe"
status=0
env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$roothome" VOKINST_SCOPE=system \
  VOKINST_SYSTEM_PREFIX="$work/sys" "$home/theirs/VOK_ROVORIV/uninstall.exe" > "$work/out" 2>&1 ||
  status=$?
[ "$status" = 1 ] || fail "the uninstaller ends $status: $(cat "$work/out")"
grep -qF "as root nothing is deleted from $home/theirs/VOK_ROVORIV/, which another user can change: $home belongs to $owner" \
  "$work/out" || fail "the uninstaller does not say why: $(cat "$work/out")"
[ -e "$home/theirs/VOK_ROVORIV/OrvaleRovoriv.exe" ] || fail "the user's file was deleted"

echo "== nor from a folder of root's whose ACL lets the user write"
acl_inst="$work/acl_inst/VOK_ROVORIV"
mkdir -p "$acl_inst"
cp "$bin/vokuninst" "$acl_inst/uninstall.exe"
touch "$acl_inst/OrvaleRovoriv.exe"
setfacl -m "u:$user:rwx,d:u:$user:rwx" "$acl_inst"
status=0
env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$roothome" VOKINST_SCOPE=system \
  VOKINST_SYSTEM_PREFIX="$work/sys" "$acl_inst/uninstall.exe" > "$work/out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "the uninstaller in the ACL's folder ends $status: $(cat "$work/out")"
grep -qF "as root nothing is deleted from $acl_inst/, which another user can change: $acl_inst may be written by $owner through its ACL" \
  "$work/out" || fail "the uninstaller does not say why: $(cat "$work/out")"
[ -e "$acl_inst/OrvaleRovoriv.exe" ] || fail "root's file in the ACL's folder was deleted"
# A root-only folder holding what an older menu folder would, where the user leads the menu.
secret="$work/secret"
fill_secret() {
  rm -rf "$secret"
  mkdir -m 700 "$secret"
  mkdir -p "$secret/Orvale会议/sub"
  echo "root's" > "$secret/Orvale会议/README"
  echo "root's" > "$secret/Orvale会议/notes.txt"
  echo "root's" > "$secret/Orvale会议/sub/kept"
  (cd "$secret" && find . -printf '%p %s %T@\n' | sort) > "$work/secret.before"
}
# Nothing in the root-only folder was deleted, made or written (no mimeinfo.cache either).
expect_secret_untouched() {
  (cd "$secret" && find . -printf '%p %s %T@\n' | sort) > "$work/secret.after"
  cmp -s "$work/secret.before" "$work/secret.after" ||
    fail "$1: root changed its own folder: $(diff "$work/secret.before" "$work/secret.after")"
}
# Root's uninstaller in the install folder INST with the variables given; it must end with STATUS
# (0: well; 4: it left what others hold or may change at places of its own).
uninstall_as_root() {
  local expected=$1 inst=$2 status=0
  shift 2
  cp "$bin/vokuninst" "$inst/uninstall.exe"
  env -i PATH=/usr/local/bin:/usr/bin:/bin "$@" "$inst/uninstall.exe" > "$work/out" 2>&1 ||
    status=$?
  [ "$status" = "$expected" ] || fail "the uninstaller ends $status: $(cat "$work/out")"
}
# A system install (and its uninstall) with the menu folder at PREFIX, which the user leads to the
# root-only folder; WHY is the case.
expect_menu_left_alone() {
  local prefix=$1 why=$2
  local status
  status=$(extra_env="VOKINST_SYSTEM_PREFIX=$prefix" install_as_root "$roothome" --dir "$prefix/inst")
  [ "$status" = 4 ] || fail "$why: the install ends $status: $(cat "$work/err")"
  grep -qx "finished 0 installed without the menu links, the URL handler" "$work/err" ||
    fail "$why: the last line is $(tail -n 1 "$work/err")"
  expect_secret_untouched "$why, install"
  uninstall_as_root 4 "$prefix/inst/VOK_ROVORIV" HOME="$roothome" VOKINST_SCOPE=system \
    VOKINST_SYSTEM_PREFIX="$prefix"
  expect_secret_untouched "$why, uninstall"
  grep -qF "left $prefix/usr/local/share/applications/Orvale会议: " "$work/out" ||
    fail "$why: the uninstaller does not say it left the menu folder: $(cat "$work/out")"
}

echo "== a menu folder the user leads through a folder whose ACL lets the user write"
fill_secret
mkdir -p "$work/menu_acl/usr/local/share"
setfacl -m "u:$user:rwx" "$work/menu_acl/usr/local/share"
as_user ln -s "$secret" "$work/menu_acl/usr/local/share/applications"
expect_menu_left_alone "$work/menu_acl" "the ACL's folder"

echo "== a menu folder the user leads through a folder the user's group may write"
fill_secret
staff=4321
echo "vstaff:x:$staff:$(getent passwd "$user" | cut -d: -f1)" >> "$work/group"
mkdir -p "$work/menu_group/usr/local"
chgrp "$staff" "$work/menu_group/usr/local"
chmod 2775 "$work/menu_group/usr/local"
setpriv --reuid="$user" --regid="$user" --groups="$staff" -- \
  mkdir -p "$work/menu_group/usr/local/share"
as_user ln -s "$secret" "$work/menu_group/usr/local/share/applications"
expect_menu_left_alone "$work/menu_group" "the group's folder"

echo "== the user's own menu folder led to the root-only folder, in a user install with the user's HOME"
fill_secret
as_user mkdir -p "$home/.local/share"
as_user ln -s "$secret" "$home/.local/share/applications"
rm -rf "$work/sys"
status=$(extra_env="VOKINST_SCOPE=user XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config" \
  install_as_root "$home" --dir "$work/user_inst")
[ "$status" = 4 ] || fail "the user's menu: the install ends $status: $(cat "$work/err")"
grep -q "^finished 0 installed without the menu links, the URL handler" "$work/err" ||
  fail "the user's menu: the last line is $(tail -n 1 "$work/err")"
expect_secret_untouched "the user's menu, install"
uninstall_as_root 0 "$work/user_inst/VOK_ROVORIV" HOME="$home" VOKINST_SCOPE=user \
  XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
expect_secret_untouched "the user's menu, uninstall"
expect_nothing_of_roots_in_home "the user's menu"

# A root-only folder holding a menu entry of its own, whose type and name no one else may read.
fill_secret_entries() {
  fill_secret
  mkdir "$secret/apps"
  printf '%s\n' '[Desktop Entry]' 'Type=Application' 'Name=Secret' 'Exec=/bin/true' \
    'MimeType=x-scheme-handler/rootsecret;' > "$secret/apps/secret-handler.desktop"
  (cd "$secret" && find . -printf '%p %s %T@\n' | sort) > "$work/secret.before"
}
# A system install and its uninstall with the menu folder APPS under PREFIX, where the user has
# made names in the folder STICKY: neither reads the root-only folder through them (its entries
# reach no file) and both refresh nothing there. The names root's entries would take there are
# missing where the user may make them: root writes none of them (the install says it went
# without them) and the uninstaller says it left them; WHY is the case.
expect_menu_names_unread() {
  local prefix=$1 apps=$2 sticky=$3 why=$4
  local status found
  status=$(extra_env="VOKINST_SYSTEM_PREFIX=$prefix" install_as_root "$roothome" --dir "$prefix/inst")
  [ "$status" = 4 ] || fail "$why: the install ends $status: $(cat "$work/err")"
  grep -q "^finished 0 installed without the menu links" "$work/err" ||
    fail "$why: the last line is $(tail -n 1 "$work/err")"
  grep -qF "the desktop database of $apps is not refreshed: $sticky may be written by other users, who may make names in it though it is sticky" \
    "$own_log" || fail "$why: the log does not say why the desktop database is not refreshed"
  for step in install uninstall; do
    if [ "$step" = uninstall ]; then
      uninstall_as_root 4 "$prefix/inst/VOK_ROVORIV" HOME="$roothome" VOKINST_SCOPE=system \
        VOKINST_SYSTEM_PREFIX="$prefix"
      grep -qF "left $sticky/" "$work/out" ||
        fail "$why: the uninstaller does not say it left the names in $sticky: $(cat "$work/out")"
    fi
    found=$(grep -rlI -e rootsecret -e secret-handler "$prefix" "$roothome" || true)
    [ -z "$found" ] || fail "$why, $step: the root-only folder's entries reached $found"
    [ ! -e "$apps/mimeinfo.cache" ] || fail "$why, $step: root refreshed the desktop database"
    expect_secret_untouched "$why, $step"
  done
}

echo "== another user's links in a sticky menu folder of root's lead root's reads nowhere"
fill_secret_entries
sticky_apps="$work/menu_sticky/usr/local/share/applications"
mkdir -p "$sticky_apps"
chmod 1777 "$sticky_apps"
as_user ln -s "$secret/apps/secret-handler.desktop" "$sticky_apps/leak.desktop"
as_user ln -s "$secret/apps" "$sticky_apps/leakdir"
expect_menu_names_unread "$work/menu_sticky" "$sticky_apps" "$sticky_apps" "the sticky menu folder"
[ -L "$sticky_apps/leak.desktop" ] && [ -L "$sticky_apps/leakdir" ] ||
  fail "the sticky menu folder: the user's links are gone"

echo "== nor do their names in a sticky folder of root's below a root-only menu folder"
fill_secret_entries
below="$work/menu_below/usr/local/share/applications"
mkdir -p "$below/Orvale会议"
chmod 1777 "$below/Orvale会议"
as_user ln -s "$secret/apps" "$below/Orvale会议/leakdir"
as_user touch "$below/Orvale会议/theirs.txt"
expect_menu_names_unread "$work/menu_below" "$below" "$below/Orvale会议" "the sticky menu sub-folder"
# Their names there are theirs: root's delete by pattern reads and removes none of them.
[ -L "$below/Orvale会议/leakdir" ] && [ -e "$below/Orvale会议/theirs.txt" ] ||
  fail "the sticky menu sub-folder: root deleted the user's names: $(ls -la "$below/Orvale会议")"
echo "== root's own link in its menu folder to a name missing in a sticky folder stops the refresh"
if [ -x /usr/bin/update-desktop-database ] || [ -x /bin/update-desktop-database ]; then
  dangling_apps="$work/menu_dangling/usr/local/share/applications"
  mkdir -p "$dangling_apps"
  # Once the check is done, the user may make the name: a folder of theirs the tool would read.
  ln -s "$work/shared/extra" "$dangling_apps/extra"
  status=$(extra_env="VOKINST_SYSTEM_PREFIX=$work/menu_dangling" install_as_root "$roothome" \
    --dir "$work/menu_dangling/inst")
  [ "$status" = 0 ] || fail "the dangling link: the install ends $status: $(cat "$work/err")"
  grep -qF "the desktop database of $dangling_apps is not refreshed: $work/shared/extra may be written by whoever makes it first, as it is missing: $work/shared may be written by other users" \
    "$own_log" || fail "the dangling link: the log does not say why the database is not refreshed"
  [ ! -e "$dangling_apps/mimeinfo.cache" ] ||
    fail "the dangling link: root refreshed the desktop database"
fi

# What the user holds in root's sticky menu folder: each of their files and links, its kind, size
# and target, and who owns what is below their folder.
users_menu_things() {
  find "$1" -user "$user" -printf '%p %y %s %l\n' | sort
  find "$1" -user "$user" -type d -exec find {} -mindepth 1 -printf '%p %u\n' \; | sort
}
# A system install, then its uninstall, with the menu folder of root's at PREFIX made sticky, where
# the user holds, WHEN (before the install, or after it, once root's entries there are gone), a
# KIND of their own: "folder", their folder at the menu folder's name holding files of theirs, or
# "file" or "link" at each entry's name (the menu folder's entries in a sticky folder of root's of
# that name). Whatever root's rights may do there, what the user holds is written and deleted by
# neither with that user's rights: it is left as it is, the install ends 4 going without SKIPPED
# (before) and the uninstaller names each place it left and ends 4.
expect_users_menu_things_left() {
  local kind=$1 when=$2 skipped=${3:-}
  local prefix="$work/menu_${kind}_$when" status path
  local apps="$prefix/usr/local/share/applications"
  local folder="$apps/Orvale会议"
  local names=("$folder/卸载Orvale会议.desktop" "$folder/Orvale会议.desktop" "$apps/Orvale会议.desktop"
    "$apps/ovrovoriv-url-handler.desktop")
  # What the user holds at the places of root's entries, and the one of them the install's cleanup
  # would delete.
  local held=("${names[@]}") cleaned="$apps/Orvale会议.desktop"
  [ "$kind" != folder ] || held=("$folder") cleaned=$folder
  echo "== the user's $kind in root's sticky menu folder, placed $when the install, stays theirs"
  mkdir -p "$apps"
  # Sticky: every user may make names there (after the install, root's own entries and folder are
  # there first).
  make_sticky() {
    chmod 1777 "$apps"
    if [ "$kind" != folder ]; then
      mkdir -p "$folder"
      chmod 1777 "$folder"
    fi
  }
  place() {
    case $kind in
      folder)
        as_user mkdir "$folder"
        for path in notes.txt my.desktop keep; do
          echo "the user's $path" | as_user tee "$folder/$path" > /dev/null
        done
        ;;
      file) for path in "${names[@]}"; do echo "the user's" | as_user tee "$path" > /dev/null; done ;;
      link) for path in "${names[@]}"; do as_user ln -s /dev/null "$path"; done ;;
    esac
    users_menu_things "$apps" > "$work/theirs.before"
  }
  expect_theirs() {
    users_menu_things "$apps" > "$work/theirs.after"
    cmp -s "$work/theirs.before" "$work/theirs.after" ||
      fail "$kind $when, $1: the user's things changed: $(diff "$work/theirs.before" "$work/theirs.after")"
  }
  [ "$when" = after ] || { make_sticky && place; }
  status=$(extra_env="VOKINST_SYSTEM_PREFIX=$prefix" install_as_root "$roothome" --dir "$prefix/inst")
  if [ "$when" = before ]; then
    [ "$status" = 4 ] || fail "$kind $when: the install ends $status: $(cat "$work/err")"
    grep -qx "finished 0 installed without $skipped" "$work/err" ||
      fail "$kind $when: the last line is $(tail -n 1 "$work/err")"
    expect_theirs install
    # The delete step leaves what the user holds, and says so.
    grep -qF "$cleaned is left as it is: $cleaned belongs to $owner, and a system menu entry is root's alone" \
      "$own_log" || fail "$kind $when: the log does not say the install's cleanup left $cleaned"
  else
    [ "$status" = 0 ] || fail "$kind $when: the install ends $status: $(cat "$work/err")"
    # Root's entries are taken away (as an administrator may), and the menu folder and root's
    # folder at the menu folder's name are made sticky.
    for path in "${names[@]}"; do rm "$path"; done
    [ "$kind" != folder ] || rmdir "$folder"
    make_sticky
    place
  fi
  uninstall_as_root 4 "$prefix/inst/VOK_ROVORIV" HOME="$roothome" VOKINST_SCOPE=system \
    VOKINST_SYSTEM_PREFIX="$prefix"
  expect_theirs uninstall
  for path in "${held[@]}"; do
    grep -qF "left $path: $path belongs to $owner, and a system menu entry is root's alone" \
      "$work/out" || fail "$kind $when: the uninstaller does not name $path as left: $(cat "$work/out")"
    ! grep -qxF "removed $path" "$work/out" && ! grep -qF "removed $path/" "$work/out" ||
      fail "$kind $when: the uninstaller says it removed $path: $(cat "$work/out")"
  done
}
expect_users_menu_things_left folder before "the menu links, the URL handler"
expect_users_menu_things_left folder after
expect_users_menu_things_left file before "the menu links, the URL handler"
expect_users_menu_things_left file after
expect_users_menu_things_left link before "the menu links, the URL handler"
expect_users_menu_things_left link after
echo "vokinst root folders test: passed"
