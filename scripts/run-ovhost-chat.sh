#!/usr/bin/env bash
# Two ovhost processes in one meeting on an ovfake-server exchange chat messages: a logged-in user
# and a guest join meeting 1000000001 at the same time, each enters the chat room, sends a line
# and waits for the other's. Each must end well and print the other's line as received.
#   scripts/run-ovhost-chat.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

OV_FAKE_SERVER_ARGS="--user demo:demo-password" \
  bash "$here/with-fake-server.sh" "$bin" bash -c '
    set -u
    bin=$0
    common=(--server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA" --join 1000000001
            --chat-expect 1)
    "$bin/ovhost" "${common[@]}" --data "$TMPDIR/member-a" --user demo --password demo-password \
      --chat "hello from A" > "$TMPDIR/a.out" 2>&1 &
    a=$!
    "$bin/ovhost" "${common[@]}" --data "$TMPDIR/member-b" --chat "hello from B" \
      > "$TMPDIR/b.out" 2>&1 && b_status=0 || b_status=$?
    wait "$a" && a_status=0 || a_status=$?
    echo "--- member A (exit $a_status)"; cat "$TMPDIR/a.out"
    echo "--- member B (exit $b_status)"; cat "$TMPDIR/b.out"
    [ "$a_status" -eq 0 ] && [ "$b_status" -eq 0 ] &&
      grep -q "^chat: received: .*\"hello from B\"" "$TMPDIR/a.out" &&
      grep -q "^chat: received: .*\"hello from A\"" "$TMPDIR/b.out"
  ' "$bin"
