#!/usr/bin/env bash
# Runs steadi-host against the fake steadi servers: starts steadi-fake-servers from the build's
# bin folder (its primary LBS server fails after its first answer), hands the demo their
# addresses (its data folder given relative to the current one), and lets the demo stop them
# before its last run. First, against fake servers of their own, it checks that a data folder
# that cannot be made is named on stderr, and so are fake servers it cannot stop (and then no run
# is said to be from the caches), that the server list handed over replaces a link or a
# FIFO in its place, that a run without a data folder leaves none behind, and that the links are
# listed as the LBS answer holds them. Everything lives in a temp folder removed at the end; with
# KEEP_DIR, the last run's data folder (its caches and logs) is copied there first.
#   scripts/run-steadi-host.sh BIN_DIR [KEEP_DIR]
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/../testing/scripts/wait_until.sh"
bin=$1
keep=${2:-}
work=$(mktemp -d)
fake_pids=()
cleanup() {
  local pid
  for pid in "${fake_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$keep" ] && [ -d "$work/data" ]; then cp -R "$work/data" "$keep"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# start_fakes NAME [FLAG...]: starts steadi-fake-servers printing into $work/NAME.out; its
# process id goes into fake_pid.
start_fakes() {
  local out="$work/$1.out"
  shift
  "$bin/steadi-fake-servers" "$@" > "$out" &
  fake_pid=$!
  fake_pids+=("$fake_pid")
  wait_until --while "$fake_pid" 'grep -q "^ready" "$out" 2>/dev/null' && return 0
  echo "steadi-fake-servers did not start: $(cat "$out")" >&2
  exit 1
}
# value NAME KEY: what fake servers NAME printed for KEY.
value() { sed -n "s/^$2: //p" "$work/$1.out"; }
# fail LINE...: says what went wrong, with the last run's output, and ends the script.
fail() {
  cat "$work/out" >&2 2>/dev/null || true
  printf '%s\n' "$@" >&2
  exit 1
}
# Every "links (N):" line lists N addresses, among them the answer's port above 32767 as it is.
check_links() {
  local line count
  while read -r line; do
    count=$(sed -n 's/^ *links (\([0-9]*\)):.*/\1/p' <<< "$line")
    [ "$(wc -w <<< "${line#*:}")" -eq "$count" ] && grep -q " 127.0.0.2:40000\b" <<< "$line" ||
      fail "wrong links line: $line"
  done < <(grep "links (" "$1")
}
# STEADI_HOST: another steadi-host command (an installed copy and its library), word-split.
read -r -a host <<< "${STEADI_HOST:-$bin/steadi-host}"

start_fakes checks
lbs=$(value checks lbs)
dns_cache=$(value checks dns-cache)
# A data folder below a file cannot be made: status 1, the folder and the reason named on stderr.
if "${host[@]}" --lbs "$lbs" --dns-cache "$dns_cache" --data "$work/checks.out/data" \
  > "$work/out" 2> "$work/err"; then
  fail "steadi-host took a data folder below a file"
fi
grep -qF "cannot use the folder $work/checks.out/data: Not a directory" "$work/err" &&
  ! grep -q FAILED "$work/out" || fail "$(cat "$work/err")" "the failure is not on stderr alone"
# Fake servers that cannot be stopped, as their process has ended already: status 1 with the
# reason, and no run said to be from the caches.
true &
ended=$!
wait "$ended"
if "${host[@]}" --lbs "$lbs" --dns-cache "$dns_cache" --fake-pid "$ended" > "$work/out" \
  2> "$work/err"; then
  fail "steadi-host stopped fake servers that were not running"
fi
grep -qF "cannot stop the fake servers (pid $ended): No such process" "$work/err" &&
  ! grep -q "from the caches" "$work/out" || fail "$(cat "$work/err")" "the failed stop is not told"
# The server list handed over replaces a link or a FIFO in the place of its cache file: nothing
# is written through the link, nothing waits for a reader.
md5=$(printf im_demo | md5sum | cut -d' ' -f1)
echo untouched > "$work/outside"
for kind in link fifo; do
  folder="$work/seeded-$kind/steadi_comp/$md5/http_dns"
  mkdir -p "$folder"
  if [ "$kind" = link ]; then
    ln -s "$work/outside" "$folder/http_server_cache.data"
  else
    mkfifo "$folder/http_server_cache.data"
  fi
  timeout "$(wait_guard)" "${host[@]}" --lbs "$lbs" --dns-cache "$dns_cache" \
    --data "$work/seeded-$kind" > "$work/out" 2>&1 ||
    fail "steadi-host with a $kind in the place of the server list failed"
  [ -f "$folder/http_server_cache.data" ] && [ ! -L "$folder/http_server_cache.data" ] ||
    fail "the server list is not a file of its own after a $kind was in its place"
done
[ "$(cat "$work/outside")" = untouched ] || fail "the server list was written through a link"
# Without --data the demo makes a folder under $TMPDIR and removes it at the end.
mkdir "$work/tmp"
TMPDIR="$work/tmp" "${host[@]}" --lbs "$lbs" --dns-cache "$dns_cache" \
  > "$work/out" 2>&1 || fail "steadi-host failed"
grep -q "^data folder: $work/tmp/steadi-host-.* (removed at the end)$" "$work/out" &&
  [ -z "$(ls -A "$work/tmp")" ] || fail "the run's own data folder is not in \$TMPDIR or was left"
check_links "$work/out"

start_fakes main --fail-primary-after 1
# The data folder relative to the current one, as a host may give it.
"${host[@]}" --lbs "$(value main lbs)" --lbs-backup "$(value main lbs-backup)" \
  --dns-cache "$(value main dns-cache)" --data "$(realpath -m --relative-to=. "$work/data")" \
  --fake-pid "$fake_pid" | tee "$work/out"
check_links "$work/out"
