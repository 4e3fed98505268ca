#!/usr/bin/env bash
# A value from outside (a flag, a variable, a file or folder name) is used as given, byte for byte
# where it is a path, or refused with a message that names it (the bytes that are not UTF-8
# escaped, \xff) and why: status 2 for a program's usage, the kit's initialize for its settings.
# Each entry is tried with bytes that are not UTF-8, an empty value that is set, and a relative
# path where an absolute one is needed; none is ever taken as unset or swapped for a default, and a
# refused installer writes nothing, its log included (docs/ARCHITECTURE.md, "A value from
# outside").
#   tools/tests/outside_values_test.sh BIN_DIR
set -uo pipefail
bin=$(readlink -f "$1")
root=$(readlink -f "$(dirname "$(readlink -f "$0")")/../..")
# ovhost needs a meeting server: the whole test runs beside an ovfake-server.
if [ -z "${OV_FAKE_SERVER_URL:-}" ]; then
  exec bash "$root/scripts/with-fake-server.sh" "$bin" bash "$(readlink -f "$0")" "$bin"
fi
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
source "$root/testing/scripts/throwaway_home.sh"
use_throwaway_home "$work"
source "$root/testing/scripts/wait_until.sh"
unset DISPLAY
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

ff=$(printf '\377')     # a byte that is no UTF-8 at all
latin1=$(printf '\351') # "é" in Latin-1
payload="$bin/../setup/payload.7z"
ln -s loop "$work/loop"
printf '{"users":[{"username":"andr\351","password":"p"}]}' > "$work/seed-latin1.json"
cp /bin/true "$work/program"

# Runs the row's command: PROGRAM, then words as the shell reads them (VAR=value first for the
# environment, kept when empty); the exit status and stderr are checked against the row.
run_row() {
  local program=$1 arguments=$2 want=$3 message=$4 words settings=()
  eval "words=($arguments)"
  while [ "${#words[@]}" -gt 0 ] && [[ ${words[0]} == [A-Z]*=* ]]; do
    settings+=("${words[0]}")
    words=("${words[@]:1}")
  done
  timeout "$(wait_guard)" env "${settings[@]}" "$bin/$program" "${words[@]}" \
    > "$work/out" 2> "$work/err"
  local status=$?
  [ "$status" -eq "$want" ] && grep -qF -- "$message" "$work/err" ||
    fail "$program $arguments: exit $status (want $want), stderr: $(cat -v "$work/err")"
}

# Refused: each program, a tab, its command line, a tab, the exit status, a tab, what stderr says.
# The installers write nothing for any of them (checked below).
while IFS=$'\t' read -r program arguments want message; do
  run_row "$program" "$arguments" "$want" "$message"
done << EOF_REFUSED
vokinst-headless	--no-start --dir "$work/inst/d$ff"	2	--dir "$work/inst/d\xff" is not UTF-8 text
vokinst-headless	--no-start --dir "$work/inst/caf$latin1"	2	--dir "$work/inst/caf\xe9" is not UTF-8 text
vokinst-headless	--no-start --dir rel	2	the install folder rel/VOK_ROVORIV/ is not an absolute path
vokinst-headless	--no-start --dir "$work/loop"	2	the install folder $work/loop/VOK_ROVORIV/ cannot be created: Too many levels of symbolic links
vokinst-headless	--no-start --on-prompt "stop$ff"	2	--on-prompt takes stop, retry or ignore, not "stop\xff"
vokinst-headless	"--no-start$ff"	2	unknown flag "--no-start\xff"
vokinst-headless	--no-start --payload "$work/missing$ff.7z"	2	cannot read the payload $work/missing\xff.7z: No such file or directory
vokinst-headless	VOKINST_SCOPE= --no-start	2	VOKINST_SCOPE is set but empty: it takes user
vokinst-headless	VOKINST_SCOPE="user$ff" --no-start	2	VOKINST_SCOPE is "user\xff": it takes user
vokinst-headless	VOKINST_SCOPE=system VOKINST_SYSTEM_PREFIX= --no-start	2	VOKINST_SYSTEM_PREFIX is set but empty: it names no folder
vokinst-headless	VOKINST_SCOPE=system VOKINST_SYSTEM_PREFIX=sys --no-start	2	VOKINST_SYSTEM_PREFIX is "sys": not an absolute path
vokinst-headless	VOKINST_SCOPE=system VOKINST_SYSTEM_PREFIX="$work/sys$ff" --no-start	2	VOKINST_SYSTEM_PREFIX is "$work/sys\xff": not UTF-8 text
vokinst-headless	HOME= --no-start	2	HOME is set but empty: it names no folder
vokinst-headless	HOME=home --no-start	2	HOME is "home": not an absolute path
vokinst-headless	HOME="$work/home$ff" XDG_DATA_HOME= XDG_CONFIG_HOME= --no-start	2	HOME is "$work/home\xff": not UTF-8 text
vokinst-headless	XDG_DATA_HOME=share --no-start	2	XDG_DATA_HOME is "share": not an absolute path
vokinst-headless	XDG_DATA_HOME="$work/share$latin1" --no-start	2	XDG_DATA_HOME is "$work/share\xe9": not UTF-8 text
vokinst-headless	XDG_CONFIG_HOME=config --no-start	2	XDG_CONFIG_HOME is "config": not an absolute path
vokinst-headless	XDG_CONFIG_HOME="$work/config$ff" --no-start	2	XDG_CONFIG_HOME is "$work/config\xff": not UTF-8 text
vokinst-headless	VOKINST_LOCK_DIR= --no-start	5	VOKINST_LOCK_DIR is set but empty: it names no folder
vokinst-headless	VOKINST_LOCK_DIR=run --no-start	5	VOKINST_LOCK_DIR run is not an absolute path
vokinst-headless	VOKINST_LOCK_DIR="$work/run$ff" --no-start	5	VOKINST_LOCK_DIR $work/run\xff cannot be had: No such file or directory
vokinst	"/vok-update=true$ff"	2	unknown switch "/vok-update=true\xff"
vokinst	""	2	unknown switch ""
vokinst	VOKINST_SCOPE=	2	VOKINST_SCOPE is set but empty
vokinst	VOKINST_SCOPE=system VOKINST_SYSTEM_PREFIX=sys	2	VOKINST_SYSTEM_PREFIX is "sys": not an absolute path
vokinst	HOME="$work/home$ff"	2	HOME is "$work/home\xff": not UTF-8 text
vokinst	XDG_DATA_HOME=share	2	XDG_DATA_HOME is "share": not an absolute path
vokinst	VOKINST_CHOOSER=	2	VOKINST_CHOOSER is set but empty
vokinst	VOKINST_CHOOSER=./zenity	2	VOKINST_CHOOSER is "./zenity": a relative path
vokinst	VOKINST_HOLD_FINISHED=yes	2	VOKINST_HOLD_FINISHED is "yes": it takes 1
vokuninst	"--message-box$ff"	2	uninstall.exe: unknown argument "--message-box\xff"
vokuninst	VOKINST_SCOPE=	2	uninstall.exe: VOKINST_SCOPE is set but empty
vokuninst	HOME=home	2	uninstall.exe: HOME is "home": not an absolute path
vokuninst	XDG_DATA_HOME="$work/share$ff"	2	uninstall.exe: XDG_DATA_HOME is "$work/share\xff": not UTF-8 text
ovhost	--server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA" --user "andr$latin1" --password p	2	--user "andr\xe9" is not UTF-8 text
ovhost	--server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA" --sso "t$ff"	2	--sso "t\xff" is not UTF-8 text
ovhost	--server "https://h$ff/"	2	--server "https://h\xff/" is not UTF-8 text
ovhost	OV_LOCK_DIR= --server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA"	1	convena: initialize: OV_LOCK_DIR is set but empty: it names no folder
ovhost	OV_COMMON_APPDATA_DIR=common --server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA"	1	convena: initialize: OV_COMMON_APPDATA_DIR is "common": not an absolute path
ovhost	OV_MACHINE_ROOT= --server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA"	1	convena: initialize: OV_MACHINE_ROOT is set but empty
ovhost	OV_DEVICE_RECORD_KEY="key$ff" --server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA"	1	convena: initialize: OV_DEVICE_RECORD_KEY is "key\xff": it takes 32 hexadecimal digits
ovhost	TMPDIR= --server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA"	1	ovhost: TMPDIR is set but empty
steadi-host	--lbs "http://127.0.0.1:1/$ff" --dns-cache x	2	--lbs "http://127.0.0.1:1/\xff" is not UTF-8 text
steadi-host	--lbs http://127.0.0.1:1/ --lbs-backup "http://b$latin1/" --dns-cache x	2	--lbs-backup "http://b\xe9/" is not UTF-8 text
steadi-host	--lbs http://127.0.0.1:1/ --dns-cache "x$ff"	2	--dns-cache "x\xff" is not UTF-8 text
steadi-host	--lbs http://127.0.0.1:1/ --dns-cache x --fake-pid "1$ff"	2	--fake-pid takes a process id, not "1\xff"
steadi-host	TMPDIR= --lbs http://127.0.0.1:1/ --dns-cache x	1	TMPDIR is set but empty
ovfake-server	--user "andr$latin1:p"	2	--user "andr\xe9:p" is not UTF-8 text
ovfake-server	--meeting "5:S$ff"	2	--meeting "5:S\xff" is not UTF-8 text
ovfake-server	--seed "$work/seed-latin1.json"	2	the seed file $work/seed-latin1.json is not UTF-8 text
ovfake-server	--seed "$work/missing$ff.json"	2	cannot read the seed file $work/missing\xff.json: No such file or directory
steadi-fake-servers	--fail-primary-after "1$ff"	2	--fail-primary-after takes a whole number from 0, not "1\xff"
vokres	append "$work/program" "ZIP:1=$work/missing$ff"	1	vokres: cannot read $work/missing\xff
vokres	append "$work/program" "ZIP:x$ff=$work/program"	2	vokres: bad resource "ZIP:x\xff=
EOF_REFUSED

# What the refused installers would have made: nothing of it is there.
made=$(find "$work" \( -name Orvale -o -name VOK_ROVORIV -o -name vokinst_log.txt -o \
  -name orvale-vok -o -name 'inst' -o -name 'sys*' \) -print 2> /dev/null)
[ -z "$made" ] || fail "a refused installer wrote: $made"

# Used as given: paths whose names are not UTF-8 are folders and files like any other.
mkdir -m 700 "$work/lock$ff"
# The product the program carries: its launcher is tried below.
if VOKINST_LOCK_DIR="$work/lock$ff" "$bin/vokinst-headless" --no-start --dir "$work/ok" \
  > "$work/out" 2> "$work/err"; then
  [ -e "$work/lock$ff/RunOnlyOneVokinstInstance.lock" ] ||
    fail "vokinst-headless: the lock is not in the VOKINST_LOCK_DIR given"
  [ -d "$work/ok/VOK_ROVORIV" ] || fail "vokinst-headless: nothing installed into --dir"
else
  fail "vokinst-headless, a lock folder not UTF-8: $(cat -v "$work/err")"
fi
# The installed application's launcher refuses its variables set but empty, and a data folder
# that is not absolute, by name.
app="$work/ok/VOK_ROVORIV/OrvaleRovoriv.exe"
for variable in OVAPP_SERVER OVAPP_USER OVAPP_CHAT; do
  env "$variable=" OVAPP_LOG="$work/app.log" "$app" 2> "$work/err"
  status=$?
  [ "$status" -eq 2 ] && grep -qx "app: $variable is set but empty" "$work/app.log" ||
    fail "the launcher, $variable set but empty: exit $status, log: $(cat "$work/app.log")"
done
env HOME=home XDG_DATA_HOME= "$app" 2> "$work/err"
status=$?
[ "$status" -eq 2 ] && grep -qF "app: HOME names no absolute folder: 'home'" "$work/err" ||
  fail "the launcher, a relative HOME: exit $status, stderr: $(cat "$work/err")"
env XDG_DATA_HOME=share "$app" 2> "$work/err"
status=$?
[ "$status" -eq 2 ] && grep -qF "app: XDG_DATA_HOME is not an absolute path: share" "$work/err" ||
  fail "the launcher, a relative XDG_DATA_HOME: exit $status, stderr: $(cat "$work/err")"
env OVAPP_LOG= "$app" 2> "$work/err"
status=$?
[ "$status" -eq 2 ] && grep -qF "app: OVAPP_LOG is set but empty" "$work/err" ||
  fail "the launcher, OVAPP_LOG set but empty: exit $status, stderr: $(cat "$work/err")"
cp "$payload" "$work/payload$latin1.7z"
if "$bin/vokinst-headless" --no-start --payload "$work/payload$latin1.7z" --dir "$work/ok2" \
  > "$work/out" 2> "$work/err"; then
  [ -d "$work/ok2/VOK_ROVORIV" ] || fail "vokinst-headless --payload: nothing installed"
else
  fail "vokinst-headless, a payload whose name is not UTF-8: $(cat -v "$work/err")"
fi
if "$bin/ovhost" --server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA" \
  --data "$work/kit$ff" > "$work/out" 2> "$work/err"; then
  ls "$work/kit$ff"/convena_*.log > /dev/null 2>&1 || fail "ovhost: no log in the --data given"
else
  fail "ovhost, a data folder not UTF-8: $(cat -v "$work/err")"
fi
(cd "$work" && "$bin/ovhost" --server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA" \
  --data kit-relative > "$work/out" 2> "$work/err") ||
  fail "ovhost, a relative data folder: $(cat -v "$work/err")"
ls "$work/kit-relative"/convena_*.log > /dev/null 2>&1 ||
  fail "ovhost: no log in the relative --data, taken from its own folder"
"$bin/steadi-fake-servers" > "$work/fakes.out" &
fakes_pid=$!
if wait_until --while "$fakes_pid" 'grep -q "^ready" "$work/fakes.out" 2>/dev/null'; then
  lbs=$(sed -n 's/^lbs: //p' "$work/fakes.out")
  dns_cache=$(sed -n 's/^dns-cache: //p' "$work/fakes.out")
  "$bin/steadi-host" --lbs "$lbs" --dns-cache "$dns_cache" --data "$work/steadi$latin1" \
    > "$work/out" 2> "$work/err" || fail "steadi-host, a data folder not UTF-8: $(cat -v "$work/err")"
  [ -d "$work/steadi$latin1/steadi_comp" ] || fail "steadi-host: no caches in the --data given"
else
  fail "steadi-fake-servers did not start: $(cat "$work/fakes.out")"
fi
cp "$bin/../lib/libsteadi.so" "$work/lib$ff.so"
"$bin/ovsmoke" "$work/lib$ff.so" > "$work/out" 2> "$work/err" ||
  fail "ovsmoke, a library whose name is not UTF-8: $(cat -v "$work/err")"
cp /bin/true "$work/program$ff"
printf 'resource' > "$work/blob$ff"
"$bin/vokres" append "$work/program$ff" "ZIP:1=$work/blob$ff" 2> "$work/err" &&
  "$work/program$ff" && grep -q resource "$work/program$ff" ||
  fail "vokres, files whose names are not UTF-8: $(cat -v "$work/err")"

if [ "$failures" -gt 0 ]; then
  echo "outside values test: $failures failures"
  exit 1
fi
echo "outside values test: passed"
