#!/usr/bin/env bash
# ovhost's failures against an ovfake-server: each ends with exit status 1, a line naming the
# failed step and, where the server cannot be reached, the cause.
#   tools/ovhost/tests/failures_test.sh BIN_DIR
# - a join the server refuses: the refusal ends the join at once;
# - a CA that did not sign the server's certificate: the cause is the untrusted certificate;
# - the server stopped mid-meeting: the lost connection ends the chat, the leave still ends the
#   meeting and the logout fails with the refused connection as its cause.
set -uo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../../scripts" && pwd)

failures=0
# expect STATUS OUTPUT_FILE LINE...: the run ended with STATUS and printed each LINE (fixed text).
expect() {
  local status=$1 want=$2 out=$3
  shift 3
  echo "--- $out (exit $status)"
  cat "$out"
  [ "$status" -eq "$want" ] || { echo "expected exit $want, got $status"; failures=$((failures + 1)); }
  local line
  for line in "$@"; do
    grep -qF -- "$line" "$out" || { echo "missing: $line"; failures=$((failures + 1)); }
  done
}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

OV_FAKE_SERVER_ARGS="--user demo:demo-password --reply-code rovoriv/joinInfo:403" \
  bash "$scripts/with-fake-server.sh" "$bin" bash -c '
    "$0/ovhost" --server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA" --data "$TMPDIR/kit" \
      --user demo --password demo-password --join 1000000001 > "$1/refused" 2>&1
    echo $? > "$1/refused.status"
    # A CA of its own, which did not sign the server certificate.
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
      -subj /CN=other-ca -keyout "$TMPDIR/other-ca.key" -out "$TMPDIR/other-ca.pem" 2>/dev/null
    "$0/ovhost" --server "$OV_FAKE_SERVER_URL" --ca "$TMPDIR/other-ca.pem" \
      --data "$TMPDIR/kit-2" --join 1000000001 > "$1/untrusted" 2>&1
    echo $? > "$1/untrusted.status"
  ' "$bin" "$out"
expect "$(cat "$out/refused.status")" 1 "$out/refused" "meeting: request answered 403 scripted reply" \
  "ovhost: join failed: answered code 403, scripted reply" "auth: state 7 (logged out)" \
  "ovhost: failed: join"
expect "$(cat "$out/untrusted.status")" 1 "$out/untrusted" \
  "ovhost: join failed: answered code 60, Failed_connect_server; cause: certificate not trusted" \
  "ovhost: failed: global configuration, join"

OV_FAKE_SERVER_ARGS="--user demo:demo-password" \
  bash "$scripts/with-fake-server.sh" "$bin" bash -c '
    "$0/ovhost" --server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA" --data "$TMPDIR/kit" \
      --user demo --password demo-password --join 1000000001 --chat hello --chat-expect 1 \
      > "$1/lost" 2>&1 &
    host=$!
    # Once the line is said, the chat waits for an answer that never comes: stop the server.
    for _ in $(seq 1 300); do
      grep -q "^chat: acknowledged" "$1/lost" && break
      kill -0 "$host" 2>/dev/null || break
      sleep 0.1
    done
    kill "$OV_FAKE_SERVER_PID"
    wait "$host"
    echo $? > "$1/lost.status"
  ' "$bin" "$out"
expect "$(cat "$out/lost.status")" 1 "$out/lost" "meeting: connection lost" \
  "ovhost: chat failed: stopped: the connection to the meeting server was lost; cause: connection refused" \
  "meeting: ended" "auth: state 8 (logout failed)" "ovhost: failed: chat, meeting, logout"

[ "$failures" -eq 0 ]
