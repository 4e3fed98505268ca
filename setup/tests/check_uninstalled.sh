#!/usr/bin/env bash
# Checks that nothing of the application is left in a home after its uninstaller ran: no install
# folder, no menu or desktop entry, no URL handler (in the entries and the desktop's cache), no
# registry key of its own. Prints what is left of the home otherwise and fails.
#   check_uninstalled.sh HOME
set -euo pipefail
home=$1
data="$home/.local/share"
left=$(
  find "$home" \( -path "*/Orvale/VOK_ROVORIV*" -o -name "Orvale会议*" -o -name "*ovrovoriv*" \) -print
  grep -ls "ovrovoriv" "$data/applications/mimeinfo.cache" || true
  grep -ls -e "VOK_ROVORIV" -e "OVROVORIV" -e "Orvale会议" "$data/orvale-vok/registry/"*.json \
    "$home/.config/orvale-vok/registry/"*.json 2> /dev/null || true
)
if [ -n "$left" ]; then
  echo "left after the uninstall:" >&2
  echo "$left" >&2
  exit 1
fi
echo "nothing of the application is left in $home; what the home holds:"
(cd "$home" && find . -type f | sort | sed 's|^\./|  |')
