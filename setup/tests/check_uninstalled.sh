#!/usr/bin/env bash
# Checks that nothing of the application is left in the folders given (a home; for a system
# install the prefix and the folders its links lead to) after its uninstaller ran: no install or
# data folder, no menu or desktop entry, no URL handler (in the entries and in any desktop cache),
# no registry key of its own. Prints what is left otherwise and fails.
#   check_uninstalled.sh FOLDER...
set -euo pipefail
left=$(
  for folder in "$@"; do
    find "$folder" \( -ipath "*/VOK_ROVORIV" -o -ipath "*/VOK_ROVORIV/*" -o -name "Orvale会议*" \
      -o -name "*ovrovoriv*" \) -print
    find "$folder" -name mimeinfo.cache -exec grep -ls "ovrovoriv" {} + || true
    find "$folder" -path "*/orvale-vok/registry/*.json" \
      -exec grep -ls -e "VOK_ROVORIV" -e "OVROVORIV" -e "Orvale会议" {} + || true
  done
)
if [ -n "$left" ]; then
  echo "left after the uninstall:" >&2
  echo "$left" >&2
  exit 1
fi
echo "nothing of the application is left in $*; what that holds:"
for folder in "$@"; do
  (cd "$folder" && find . -type f | sort | sed "s|^\./|  $folder/|")
done
