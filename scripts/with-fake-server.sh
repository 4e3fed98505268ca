#!/usr/bin/env bash
# Runs a command while an ovfake-server runs: starts the server from the build's bin folder,
# exports its URL, CA file and process id as OV_FAKE_SERVER_URL, OV_FAKE_SERVER_CA and
# OV_FAKE_SERVER_PID (the command may stop it early), runs the command and stops the server
# again. The certificates, the kit's device id store and its locks live in a temp folder removed
# at the end.
# OV_FAKE_SERVER_ARGS holds extra arguments of the server (e.g. "--user demo:secret").
#   scripts/with-fake-server.sh BIN_DIR COMMAND [ARGS...]
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/../testing/scripts/wait_until.sh"
bin=$1
shift

work=$(mktemp -d)
# The kit keeps its device id store and locks in machine-wide folders; a test run keeps them in
# its temp folder unless the caller already chose others.
mkdir -m 1777 "$work/common" "$work/locks"
export OV_COMMON_APPDATA_DIR="${OV_COMMON_APPDATA_DIR:-$work/common}"
export OV_LOCK_DIR="${OV_LOCK_DIR:-$work/locks}"
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

read -r -a server_args <<< "${OV_FAKE_SERVER_ARGS:-}"
TMPDIR="$work" "$bin/ovfake-server" "${server_args[@]}" > "$work/server.out" &
server_pid=$!
wait_until --while "$server_pid" 'grep -q "^ca: " "$work/server.out" 2>/dev/null' || {
  echo "ovfake-server did not start: $(cat "$work/server.out")" >&2
  exit 1
}
OV_FAKE_SERVER_URL=$(sed -n 's/^url: //p' "$work/server.out")
OV_FAKE_SERVER_CA=$(sed -n 's/^ca: //p' "$work/server.out")
[ -n "$OV_FAKE_SERVER_URL" ] || { echo "ovfake-server printed no URL" >&2; exit 1; }
OV_FAKE_SERVER_PID=$server_pid
export OV_FAKE_SERVER_URL OV_FAKE_SERVER_CA OV_FAKE_SERVER_PID
echo "ovfake-server: $OV_FAKE_SERVER_URL"
TMPDIR="$work" "$@"
