#!/usr/bin/env bash
# The product's payload installs, runs and uninstalls: the headless installer unpacks it into a
# throw-away home, the run-time check passes, the installed application, started the way the
# installer starts it, logs in, joins a meeting, leaves and logs out against ovfake-server, using
# the installed libconvena, and the uninstaller it carries leaves none of it behind, of all that
# the record of what the install wrote lists, its entries included. Run by
# with-fake-server.sh (OV_FAKE_SERVER_URL, OV_FAKE_SERVER_CA).
#   product_install_test.sh BIN_DIR PAYLOAD.7z
set -euo pipefail
bin=$1
payload=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_RUNTIME_DIR="$home" VOKINST_LOCK_DIR="$home" VOKINST_SCOPE=user
"$bin/vokinst-headless" --no-start --payload "$payload" | tail -n 1
dir="$XDG_DATA_HOME/Orvale/VOK_ROVORIV"
for file in OrvaleRovoriv.exe vc_redist.x86.exe libconvena.so libsteadi.so ovhost steadi-host; do
  [ -x "$dir/$file" ] || { echo "missing or not executable: $file" >&2; exit 1; }
done
# The record of what the install wrote holds every entry, the uninstaller's in the menu too.
written=$(bash "$(dirname "$0")/check_uninstalled.sh" --list "$home")
for entry in "applications/Orvale会议/卸载Orvale会议.desktop" "applications/Orvale会议.desktop" \
  "Desktop/Orvale会议.desktop"; do
  grep -qF -- "/$entry" <<< "$written" || { echo "not in the record: $entry" >&2; exit 1; }
done
"$dir/vc_redist.x86.exe" /quiet /norestart
OVAPP_SERVER="$OV_FAKE_SERVER_URL" OVAPP_CA="$OV_FAKE_SERVER_CA" OVAPP_USER=demo \
  OVAPP_PASSWORD=demo-password OVAPP_MEETING=1000000001 "$dir/OrvaleRovoriv.exe"
cat "$dir/OrvaleRovoriv_log.txt"
"$dir/uninstall.exe" | tail -n 1
bash "$(dirname "$0")/check_uninstalled.sh" "$home"
