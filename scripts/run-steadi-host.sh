#!/usr/bin/env bash
# Runs steadi-host against the fake steadi servers: starts steadi-fake-servers from the build's
# bin folder (its primary LBS server fails after its first answer), hands the demo their
# addresses (its data folder given relative to the current one), and lets the demo stop them
# before its last run; first it checks that a data folder that cannot be made is named. Everything
# lives in a temp folder removed at the end.
#   scripts/run-steadi-host.sh BIN_DIR
set -euo pipefail
bin=$1
work=$(mktemp -d)
fake_pid=
cleanup() {
  if [ -n "$fake_pid" ]; then
    kill "$fake_pid" 2>/dev/null || true
    wait "$fake_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/steadi-fake-servers" --fail-primary-after 1 > "$work/fakes.out" &
fake_pid=$!
for _ in $(seq 1 100); do
  grep -q '^ready' "$work/fakes.out" 2>/dev/null && break
  kill -0 "$fake_pid" 2>/dev/null || { echo "steadi-fake-servers did not start" >&2; exit 1; }
  sleep 0.1
done
value() { sed -n "s/^$1: //p" "$work/fakes.out"; }
# STEADI_HOST: another steadi-host command (an installed copy and its library), word-split.
read -r -a host <<< "${STEADI_HOST:-$bin/steadi-host}"
# A data folder below a file cannot be made: status 1, the folder and the reason named.
if out=$("${host[@]}" --lbs "$(value lbs)" --data "$work/fakes.out/data" 2>&1); then
  echo "steadi-host took a data folder below a file" >&2
  exit 1
fi
grep -qF "cannot use the folder $work/fakes.out/data: Not a directory" <<< "$out" || {
  echo "$out" >&2
  exit 1
}
# The data folder relative to the current one, as a host may give it.
"${host[@]}" --lbs "$(value lbs)" --lbs-backup "$(value lbs-backup)" \
  --dns-cache "$(value dns-cache)" --data "$(realpath -m --relative-to=. "$work/data")" \
  --fake-pid "$fake_pid"
