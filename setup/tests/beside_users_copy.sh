#!/usr/bin/env bash
# Runs a test of the installer beside a copy of the application that the test's user runs
# elsewhere, at an install path of the user's own, from before the test starts until it ends, as
# another test's copy or the user's own would run. A test kept apart from its user's other
# processes (testing/scripts/private_processes.sh) passes beside it: its installer neither asks
# about the copy nor ends it. The copy must outlive the test; if it does not, this says so on stderr
# ("beside the user's copy: ...") and fails. As root the test's user is nobody. Where a test cannot
# be kept apart (not root), it runs alone, as it is.
#   beside_users_copy.sh COMMAND ARGS...
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/private_processes.sh"
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/wait_until.sh"
[ -z "$(private_processes_why_not)" ] || exec "$@"
user=65534
work=$(mktemp -d)
copy=""
cleanup() {
  [ -z "$copy" ] || kill "$copy" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
app="$work/elsewhere/Orvale/VOK_ROVORIV/OrvaleRovoriv.exe"
mkdir -p "$(dirname "$app")"
cp "$(command -v sleep)" "$app"
chown -R "$user:$user" "$work/elsewhere"
# Ended with this script, whatever ends it.
setpriv --pdeathsig KILL --reuid="$user" --regid="$user" --clear-groups -- "$app" 86400 &
copy=$!
# The installer looks at what a process runs: the copy must run the application's file first.
wait_until --while "$copy" '[ "$(readlink "/proc/$copy/exe")" = "$app" ]' || {
  echo "beside the user's copy: the copy of the application does not run" >&2
  exit 1
}
status=0
"$@" || status=$?
# (An ended copy, not yet waited for, runs nothing.)
[ "$(readlink "/proc/$copy/exe")" = "$app" ] || {
  echo "beside the user's copy: the test ended the copy of the application it did not start" >&2
  exit 1
}
exit "$status"
