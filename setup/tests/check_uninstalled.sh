#!/usr/bin/env bash
# Checks that nothing of the application is left in the folders given (a home; for a system
# install the prefix and the folders its links lead to) after its uninstaller ran: no install or
# data folder, no menu or desktop entry, no URL handler (in the entries and in any desktop cache),
# no registry key of its own. Prints what is left otherwise and fails.
# With --list it checks nothing: it prints the application's own files, folders and the shared
# files that hold its entries, one a line, as a run records them after the install. Given that
# record with --installed, the check says what became of each: what the uninstaller removed, and
# the shared files it kept without the application's entries.
#   check_uninstalled.sh [--list | --installed RECORD] FOLDER...
set -euo pipefail
mode=check
record=
case "${1:-}" in
  --list)
    mode=list
    shift
    ;;
  --installed)
    record=$2
    shift 2
    ;;
esac

# The application's things in the folders: its install folder and what is in it, its entries and
# links by name ("卸载Orvale会议" the uninstaller's; a folder with a "/" at its end), and the desktop
# caches and registry store files that name it.
application_things() {
  local folder
  for folder in "$@"; do
    find "$folder" \( -ipath "*/VOK_ROVORIV" -o -ipath "*/VOK_ROVORIV/*" -o -name "*Orvale会议*" \
      -o -name "*ovrovoriv*" \) \( -type d -printf '%p/\n' -o -print \)
    find "$folder" -name mimeinfo.cache -exec grep -ls "ovrovoriv" {} + || true
    find "$folder" -path "*/orvale-vok/registry/*.json" \
      -exec grep -ls -e "VOK_ROVORIV" -e "OVROVORIV" -e "Orvale会议" {} + || true
  done
}

if [ "$mode" = list ]; then
  application_things "$@"
  exit 0
fi
left=$(application_things "$@")
if [ -n "$left" ]; then
  echo "left after the uninstall:" >&2
  echo "$left" >&2
  exit 1
fi
echo "nothing of the application is left in $*"
[ -n "$record" ] || exit 0
# What became of each thing the install had written: an install folder with the count of what was
# in it, then every other thing by itself.
echo "of what the install wrote there:"
mapfile -t things < "$record"
for thing in "${things[@]}"; do
  lowered=${thing,,}
  case $lowered in
    */vok_rovoriv/)
      inside=$(printf '%s\n' "${things[@]}" | grep -ciF -- "$thing" || true)
      echo "  removed: $thing, the install folder, with the $((inside - 1)) files and folders in it"
      ;;
    */vok_rovoriv/*) ;;
    */mimeinfo.cache)
      echo "  kept without the application's URL handler: $thing, the desktop database's cache"
      ;;
    */orvale-vok/registry/*.json)
      echo "  kept without the application's keys: $thing, the installer's registry store"
      ;;
    */applications/*ovrovoriv*) echo "  removed: $thing, the URL handler's entry" ;;
    */applications/*/) echo "  removed: $thing, a menu folder" ;;
    */applications/*/卸载*) echo "  removed: $thing, the uninstaller's menu entry" ;;
    */applications/*) echo "  removed: $thing, a menu entry" ;;
    */desktop/*) echo "  removed: $thing, a desktop link" ;;
    *) echo "  removed: $thing" ;;
  esac
done
