#!/usr/bin/env bash
# Data folders and URLs longer than a host's records or the log's file names hold, given as a user
# gives them: ovhost and steadi-host use each whole or refuse it, naming why, and no file where the
# path would once have been cut to is touched (a fixture there stays as it was).
#   tools/tests/long_paths_test.sh BIN_DIR
set -uo pipefail
bin=$(readlink -f "$1")
root=$(readlink -f "$(dirname "$(readlink -f "$0")")/../..")
# ovhost needs a meeting server: the whole test runs beside an ovfake-server.
if [ -z "${OV_FAKE_SERVER_URL:-}" ]; then
  exec bash "$root/scripts/with-fake-server.sh" "$bin" bash "$(readlink -f "$0")" "$bin"
fi
source "$root/testing/scripts/wait_until.sh"
work=$(mktemp -d)
fakes_pid=
cleanup() {
  if [ -n "$fakes_pid" ]; then
    kill "$fakes_pid" 2>/dev/null
    wait "$fakes_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

# path_of_length BASE LENGTH: BASE and folder names of at most 200 bytes, LENGTH bytes in all.
path_of_length() {
  local path=$1 letter=a room name
  while [ "${#path}" -lt "$2" ]; do
    room=$(($2 - ${#path} - 1))
    if [ "$room" -le 200 ]; then
      name=$room
    elif [ $((room - 200)) -ge 2 ]; then
      name=200
    else
      name=150
    fi
    path+=/$(printf "%${name}s" | tr ' ' "$letter")
    letter=$(tr a-y b-z <<< "$letter")
  done
  printf '%s' "$path"
}
# place_fixtures PATH SIZE...: a fixture file where PATH leads once cut to fit a buffer of SIZE
# bytes with its NUL, unless it fits or the cut one names a folder on its way.
place_fixtures() {
  local path=$1 size cut
  shift
  for size; do
    [ "${#path}" -ge "$size" ] || continue
    cut=${path:0:$((size - 1))}
    [ "${cut: -1}" != / ] && [ "${path:$((size - 1)):1}" != / ] || continue
    mkdir -p "$(dirname "$cut")"
    printf 'fixture at %s bytes\n' "$size" > "$cut"
    printf '%s\t%s\n' "$cut" "$size" >> "$work/fixtures"
  done
}
# check_fixtures WHAT: every fixture placed is as it was.
check_fixtures() {
  local cut size
  while IFS=$'\t' read -r cut size; do
    printf 'fixture at %s bytes\n' "$size" | cmp -s - "$cut" ||
      fail "$1: the file at the cut path was touched ($(stat -c %s "$cut") bytes now)"
  done < "$work/fixtures"
  : > "$work/fixtures"
}
: > "$work/fixtures"

# ovhost: the kit's log files under a data folder of 600 bytes (its names were once cut at 511
# and 1023 bytes), and one that leaves no room for the day file's name under PATH_MAX.
ovhost() {
  "$bin/ovhost" --server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA" --data "$1" \
    > "$work/out" 2> "$work/err"
}
data=$(path_of_length "$work/kit" 600)
place_fixtures "$data/convena.mmap3" 512 1024
place_fixtures "$data/convena_00000000.log" 512 1024
if ovhost "$data" && grep -q "^ovhost: every step succeeded$" "$work/out"; then
  ls "$data"/convena_*.log > /dev/null 2>&1 || fail "ovhost, a 600-byte folder: no log file in it"
else
  fail "ovhost, a 600-byte folder: $(cat "$work/err")"
fi
check_fixtures "ovhost, a 600-byte folder"
data=$(path_of_length "$work/kit-past" 4075)  # "/convena_YYYYMMDD.log" takes it to 4096
ovhost "$data"
status=$?
[ "$status" -eq 1 ] &&
  grep -q "^convena: initialize: the data folder's path (4075 bytes) leaves no room" "$work/err" ||
  fail "ovhost, no room for the log's names: exit $status, stderr: $(cat "$work/err")"
# ovhost makes the folder it is given before the kit starts; the kit writes nothing in it.
[ -z "$(ls -A "$data" 2> /dev/null)" ] ||
  fail "ovhost, no room for the log's names: the kit wrote in the data folder"

# steadi-host: the component's record holds a data folder (and DATA/logs) of 1023 bytes and an
# LBS URL of 511.
"$bin/steadi-fake-servers" > "$work/fakes.out" &
fakes_pid=$!
wait_until --while "$fakes_pid" 'grep -q "^ready" "$work/fakes.out" 2>/dev/null' || {
  echo "steadi-fake-servers did not start: $(cat "$work/fakes.out")"
  exit 1
}
lbs=$(sed -n 's/^lbs: //p' "$work/fakes.out")
dns_cache=$(sed -n 's/^dns-cache: //p' "$work/fakes.out")
data=$(path_of_length "$work/steadi" 1018)
if "$bin/steadi-host" --lbs "$lbs" --dns-cache "$dns_cache" --data "$data" > "$work/out" \
  2> "$work/err"; then
  [ -d "$data/steadi_comp" ] && [ -d "$data/logs/steadi_comp" ] ||
    fail "steadi-host, the longest --data: its caches or log are not in it"
else
  fail "steadi-host, the longest --data: $(cat "$work/err")"
fi
# Each refused command line, a tab, and the message it must give; nothing is made.
long_lbs=$lbs?$(printf '%512s' | tr ' ' x)
while IFS=$'\t' read -r length flag message; do
  data=$(path_of_length "$work/steadi-$length" "$length")
  place_fixtures "$data" 1024
  case $flag in
    --data) words=(--lbs "$lbs" --dns-cache "$dns_cache" --data "$data") ;;
    --lbs) words=(--lbs "${long_lbs:0:$length}" --dns-cache "$dns_cache" --data "$data") ;;
    --lbs-backup)
      words=(--lbs "$lbs" --lbs-backup "${long_lbs:0:$length}" --dns-cache "$dns_cache" --data "$data")
      ;;
  esac
  # A library that cannot be loaded: a command line taken whole ends there, with status 1.
  "$bin/steadi-host" "${words[@]}" --lib "$work/no-such-library.so" > "$work/out" 2> "$work/err"
  status=$?
  if [ -z "$message" ]; then
    [ "$status" -eq 1 ] && grep -qF "cannot load the library" "$work/err" ||
      fail "steadi-host $flag of $length bytes: exit $status, stderr: $(cat "$work/err")"
  else
    [ "$status" -eq 2 ] && grep -qF -- "$message" "$work/err" ||
      fail "steadi-host $flag of $length bytes: exit $status, stderr: $(cat "$work/err")"
    [ ! -e "$data" ] || fail "steadi-host $flag of $length bytes: the data folder was made"
  fi
  check_fixtures "steadi-host $flag of $length bytes"
done << EOF_CASES
1018	--data	
1019	--data	--data is 1019 bytes: the component takes at most 1018
1100	--data	--data is 1100 bytes: the component takes at most 1018
511	--lbs	
512	--lbs	--lbs is 512 bytes: the component takes a URL of at most 511
511	--lbs-backup	
512	--lbs-backup	--lbs-backup is 512 bytes: the component takes a URL of at most 511
EOF_CASES

if [ "$failures" -gt 0 ]; then
  echo "long paths test: $failures failures"
  exit 1
fi
echo "long paths test: passed"
