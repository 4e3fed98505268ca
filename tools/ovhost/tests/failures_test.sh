#!/usr/bin/env bash
# ovhost's failures against an ovfake-server: each ends with exit status 1, a line naming the
# failed step and, where the server cannot be reached, the cause.
#   tools/ovhost/tests/failures_test.sh BIN_DIR
# - a join the server refuses: the refusal ends the join at once;
# - a CA that did not sign the server's certificate: the cause is the untrusted certificate;
# - the server stopped mid-meeting: the lost connection ends the chat, the leave still ends the
#   meeting and the logout fails with the refused connection as its cause;
# - a closed port: the refusal ends the configuration wait at once;
# - a busy port for a second ovfake-server: named with the reason.
set -uo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../../scripts" && pwd)
testing=$(cd "$here/../../../testing/scripts" && pwd)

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
    lost=$1/lost
    # Once the line is said, the chat waits for an answer that never comes: stop the server.
    source "$2/wait_until.sh"
    wait_until --while "$host" "grep -q \"^chat: acknowledged\" \"\$lost\"" || true
    kill "$OV_FAKE_SERVER_PID"
    wait "$host"
    echo $? > "$1/lost.status"
  ' "$bin" "$out" "$testing"
expect "$(cat "$out/lost.status")" 1 "$out/lost" "meeting: connection lost" \
  "ovhost: chat failed: stopped: the connection to the meeting server was lost; cause: connection refused" \
  "meeting: ended" "auth: state 8 (logout failed)" "ovhost: failed: chat, meeting, logout"

# A closed port (1, as nothing listens there): the configuration wait says what it waits for and ends at the refusal, the
# failures go to stderr alone, and the data folder made for the run is gone at its end. A busy
# port given to a second ovfake-server is named with the reason.
bash "$scripts/with-fake-server.sh" "$bin" bash -c '
    "$0/ovhost" --server http://127.0.0.1:1/ > "$1/closed" 2> "$1/closed.err"
    echo $? > "$1/closed.status"
    ls "$TMPDIR" | grep "^ovhost-" > "$1/closed.left"
    busy=${OV_FAKE_SERVER_URL##*:}
    busy=${busy%%/*}
    "$0/ovfake-server" --port "$busy" > /dev/null 2> "$1/busy.err"
    echo $? > "$1/busy.status"
    echo "127.0.0.1:$busy: Address already in use" > "$1/busy.want"
  ' "$bin" "$out"
expect "$(cat "$out/closed.status")" 1 "$out/closed" \
  "global configuration: waiting up to 5 s for the server's answer" \
  "global configuration: not received"
expect 1 1 "$out/closed.err" \
  "ovhost: global configuration failed: not received: the server cannot be reached; cause: connection refused" \
  "ovhost: failed: global configuration"
if grep -q "failed" "$out/closed"; then
  echo "a failure went to stdout"
  failures=$((failures + 1))
fi
if [ -s "$out/closed.left" ]; then
  echo "left behind in \$TMPDIR: $(cat "$out/closed.left")"
  failures=$((failures + 1))
fi
expect "$(cat "$out/busy.status")" 1 "$out/busy.err" "$(cat "$out/busy.want")"

[ "$failures" -eq 0 ]
