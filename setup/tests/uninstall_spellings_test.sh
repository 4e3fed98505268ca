#!/usr/bin/env bash
# The product installed by the headless installer and removed by the uninstaller it carries leaves
# nothing behind (check_uninstalled.sh), however the path to its folder was spelled when the
# install recorded it: a HOME reached through a link, a --dir with "..", and, as root, a system
# prefix whose opt is a link root owns. An uninstaller whose folder the record does not name keeps
# the links and keys of the install it names.
#   uninstall_spellings_test.sh BIN_DIR
set -euo pipefail
bin=$(readlink -f "$1")
check="$(dirname "$(readlink -f "$0")")/check_uninstalled.sh"
fail() { echo "uninstall spellings test: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"

# Runs PROGRAM with only the variables given (HOME=... and the like) and the lock in $work/run;
# its output in $work/out. It must end with 0.
run() {
  local status=0
  env -i PATH=/usr/local/bin:/usr/bin:/bin VOKINST_LOCK_DIR="$work/run" "$@" > "$work/out" 2>&1 ||
    status=$?
  [ "$status" = 0 ] || fail "$* ended $status: $(tail -n 5 "$work/out")"
}
# Installs with the variables given and the arguments after "--", then runs the uninstaller of
# the folder FOLDER (as the install was told it) with the same variables.
#   install_and_uninstall FOLDER VARIABLES... -- ARGUMENTS...
install_and_uninstall() {
  local folder=$1
  shift
  local vars=()
  while [ "$1" != -- ]; do
    vars+=("$1")
    shift
  done
  shift
  run "${vars[@]}" "$bin/vokinst-headless" --no-start "$@"
  [ -x "$folder/uninstall.exe" ] || fail "nothing was installed into $folder"
  run "${vars[@]}" "$folder/uninstall.exe"
  grep -q "^Orvale会议 is uninstalled from" "$work/out" || fail "$(cat "$work/out")"
  ! grep -q "^kept the links and keys" "$work/out" || fail "$(cat "$work/out")"
}
user_vars() { echo HOME="$1" VOKINST_SCOPE=user; }

echo "== a HOME reached through a link"
mkdir -p "$work/link_home/real"
ln -s real "$work/link_home/home"
# shellcheck disable=SC2046
install_and_uninstall "$work/link_home/home/.local/share/Orvale/VOK_ROVORIV" \
  $(user_vars "$work/link_home/home") --
bash "$check" "$work/link_home" || fail "a HOME through a link"

echo "== a --dir with .. in it"
mkdir -p "$work/dotdot/home"
# shellcheck disable=SC2046
install_and_uninstall "$work/dotdot/apps/y/VOK_ROVORIV" $(user_vars "$work/dotdot/home") -- \
  --dir "$work/dotdot/apps/x/../y"
bash "$check" "$work/dotdot" || fail "a --dir with .."

echo "== an uninstaller whose folder the record does not name keeps the links of the one it names"
mkdir -p "$work/two/home"
# shellcheck disable=SC2046
set -- $(user_vars "$work/two/home")
run "$@" "$bin/vokinst-headless" --no-start --dir "$work/two/one"
run "$@" "$bin/vokinst-headless" --no-start --dir "$work/two/other"
# The later install deleted the earlier one's files, its uninstaller among them.
cp "$work/two/other/VOK_ROVORIV/uninstall.exe" "$work/two/one/VOK_ROVORIV/uninstall.exe"
run "$@" "$work/two/one/VOK_ROVORIV/uninstall.exe"
grep -qxF "kept the links and keys of the install in $work/two/other/VOK_ROVORIV/" "$work/out" ||
  fail "the earlier install's uninstaller does not keep the later one's: $(cat "$work/out")"
[ -f "$work/two/home/Desktop/Orvale会议.desktop" ] || fail "the later install's link is gone"
run "$@" "$work/two/other/VOK_ROVORIV/uninstall.exe"
bash "$check" "$work/two" || fail "two installs"

if [ "$(id -u)" = 0 ]; then
  echo "== as root, a system prefix whose opt is a link root owns"
  mkdir -p "$work/sys" "$work/srv/opt" "$work/roothome"
  ln -s "$work/srv/opt" "$work/sys/opt"
  install_and_uninstall "$work/sys/opt/Orvale/VOK_ROVORIV" HOME="$work/roothome" \
    VOKINST_SCOPE=system VOKINST_SYSTEM_PREFIX="$work/sys" --
  bash "$check" "$work/sys" "$work/srv" "$work/roothome" || fail "a system prefix through a link"
else
  echo "== (not root: no system install)"
fi
echo "uninstall spellings test: passed"
