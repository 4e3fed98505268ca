#!/usr/bin/env bash
# Every program a user runs: --help and -h list its flags on stdout and exit 0, a flag it does not
# know is named on stderr with exit status 2, and so is input it cannot take (a file, a number, a
# setting), with status 2 or 1 as its help says. Run without a display and in a throw-away home,
# as none of these answers may need either.
#   tools/tests/help_test.sh BIN_DIR
set -uo pipefail
bin=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/throwaway_home.sh"
use_throwaway_home "$work"
source "$(dirname "$(readlink -f "$0")")/../../testing/scripts/wait_until.sh"
unset DISPLAY
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

# Each program, a tab, and the flags its --help must list.
while IFS=$'\t' read -r program flags; do
  for help in --help -h; do
    timeout "$(wait_guard)" "$bin/$program" "$help" > "$work/out" 2> "$work/err"
    status=$?
    [ "$status" -eq 0 ] || fail "$program $help: exit $status, stderr: $(cat "$work/err")"
    [ ! -s "$work/err" ] || fail "$program $help: writes to stderr: $(cat "$work/err")"
    grep -q "^usage: $program" "$work/out" || fail "$program $help: no usage line"
    for flag in $flags --help; do
      grep -qE -- "^  $flag([ ,=]|$)" "$work/out" || fail "$program $help: no line for $flag"
    done
  done
  timeout "$(wait_guard)" "$bin/$program" --no-such-flag > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "$program --no-such-flag: exit $status"
  grep -qF -- "--no-such-flag" "$work/err" || fail "$program --no-such-flag: not named on stderr"
  [ ! -s "$work/out" ] || fail "$program --no-such-flag: writes to stdout: $(cat "$work/out")"
done <<EOF_PROGRAMS
ovhost	--server --ca --lib --data --app-key --private --user --password --token --sso --devices --schedule --list --join --anonymous --create --chat --chat-expect --controls --mute
ovfake-server	--port --plain --seed --user --meeting --reply-code --expired-token --push-after-join --refuse-chat-enter
steadi-host	--lbs --lbs-backup --dns-cache --data --fake-pid --lib
steadi-fake-servers	--fail-primary-after
vokinst	/vok-update=true /vok-autosetup=true
vokinst-headless	--dir --update --on-prompt --no-start --payload
ovsmoke	LIBRARY.so
uidemo	SKIN.zip --screenshot
xshot	WINDOW_ID root OUT.png
vokres	append
EOF_PROGRAMS

# Each program, a tab, and the flags that take a value: an empty one (a script's unset variable) is
# refused with status 2 and names the flag, and so is a missing one; neither is read as the flag
# left out.
while IFS=$'\t' read -r program flags; do
  for flag in $flags; do
    for value in "" missing; do
      words=("$flag" "$value")
      [ "$value" = missing ] && words=("$flag")
      timeout "$(wait_guard)" "$bin/$program" "${words[@]}" > "$work/out" 2> "$work/err"
      status=$?
      [ "$status" -eq 2 ] || fail "$program $flag ${value:-\"\"}: exit $status"
      grep -qF -- "$flag needs a value" "$work/err" ||
        fail "$program $flag ${value:-\"\"}: the flag is not named on stderr: $(cat "$work/err")"
    done
  done
done <<EOF_VALUE_FLAGS
ovhost	--server --ca --lib --data --app-key --user --password --token --sso --schedule --join --chat --chat-expect --controls
ovfake-server	--port --seed --user --meeting --reply-code --expired-token --push-after-join --refuse-chat-enter
steadi-host	--lbs --lbs-backup --dns-cache --data --fake-pid --lib
steadi-fake-servers	--fail-primary-after
vokinst-headless	--dir --payload
uidemo	--screenshot
EOF_VALUE_FLAGS

# Files a program is given that it cannot take: none, a folder, a FIFO (never waited on for a
# writer), and what holds the wrong thing.
mkdir "$work/folder"
mkfifo "$work/fifo"
echo '{"meetings":[]}' > "$work/seed-without-users.json"
echo '{"users":{"username":"demo","password":"demo"}}' > "$work/seed-users-no-array.json"
echo '{"users":[]}' > "$work/seed-no-user.json"
echo 'not a 7z archive' > "$work/payload.7z"
# Each program, a tab, its command line (words as the shell reads them, VAR=value first for the
# environment; a system-wide install, were one made, goes below $work/sys), a tab, the exit status,
# a tab, and what stderr must say. Nothing is written to stdout, and no number is read but as the
# help writes it.
while IFS=$'\t' read -r program arguments want message; do
  eval "words=($arguments)"
  settings=()
  while [ "${#words[@]}" -gt 0 ] && [[ ${words[0]} == [A-Z]*=* ]]; do
    settings+=("${words[0]}")
    words=("${words[@]:1}")
  done
  timeout "$(wait_guard)" env "${settings[@]}" "$bin/$program" "${words[@]}" \
    > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" -eq "$want" ] && grep -qF -- "$message" "$work/err" && [ ! -s "$work/out" ] ||
    fail "$program $arguments: exit $status, stdout: $(cat "$work/out"), stderr: $(cat "$work/err")"
done <<EOF_BAD_INPUT
uidemo	"$work/folder" --screenshot "$work/x.png"	1	uidemo: cannot read the skin zip $work/folder: Is a directory
uidemo	"$work/fifo" --screenshot "$work/x.png"	1	uidemo: cannot read the skin zip $work/fifo: not a regular file
uidemo	"$work/missing.zip"	1	uidemo: cannot read the skin zip $work/missing.zip: No such file or directory
ovsmoke	"$work/fifo"	1	ovsmoke: cannot load $work/fifo: not a regular file
ovsmoke	"$work/folder"	1	ovsmoke: cannot load $work/folder: Is a directory
ovfake-server	--seed "$work/fifo"	2	cannot read the seed file $work/fifo: not a regular file
ovfake-server	--seed "$work/folder"	2	cannot read the seed file $work/folder: Is a directory
ovfake-server	--seed "$work/seed-without-users.json"	2	the seed file $work/seed-without-users.json needs a "users" array of at least one user
ovfake-server	--seed "$work/seed-users-no-array.json"	2	the seed file $work/seed-users-no-array.json needs a "users" array
ovfake-server	--seed "$work/seed-no-user.json"	2	the seed file $work/seed-no-user.json needs a "users" array of at least one user
ovfake-server	--push-after-join '::{}'	2	--push-after-join takes TYPE:SUBTYPE:DATA, two numbers and a JSON object, not "::{}"
ovfake-server	--push-after-join '1:2:notjson'	2	not "1:2:notjson"
ovfake-server	--push-after-join '1:2:[1]'	2	not "1:2:[1]"
ovfake-server	--push-after-join '1: 2:{}'	2	not "1: 2:{}"
ovfake-server	--meeting 'abc:Subject'	2	--meeting takes ID:SUBJECT, ID a number from 1 to 9223372036854775807, not "abc:Subject"
ovfake-server	--meeting '9223372036854775808:Subject'	2	not "9223372036854775808:Subject"
ovfake-server	--port ' 8'	2	--port takes 0 to 65535, not " 8"
ovfake-server	--port 0x10	2	--port takes 0 to 65535, not "0x10"
ovfake-server	--reply-code 'path: 401'	2	--reply-code takes PATH:CODE, not "path: 401"
ovfake-server	--refuse-chat-enter '503:+2'	2	--refuse-chat-enter takes CODE:TIMES, not "503:+2"
steadi-host	--lbs http://127.0.0.1:1/	2	--dns-cache TEXT is needed
steadi-host	--lbs http://127.0.0.1:1/ --dns-cache x --fake-pid ' 5'	2	--fake-pid takes a process id, not " 5"
steadi-host	--lbs http://127.0.0.1:1/ --dns-cache x --lib "$work/fifo"	1	steadi-host: FAILED: cannot load the library $work/fifo: not a regular file
steadi-fake-servers	--fail-primary-after ' 1'	2	--fail-primary-after takes a whole number from 0, not " 1"
steadi-fake-servers	--fail-primary-after 99999999999999999999	2	not "99999999999999999999"
vokinst-headless	--payload "$work/fifo"	2	vokinst-headless: cannot read the payload $work/fifo: not a regular file
vokinst-headless	--payload "$work/folder"	2	vokinst-headless: cannot read the payload $work/folder: Is a directory
vokinst-headless	--payload "$work/payload.7z"	2	vokinst-headless: the payload $work/payload.7z is no 7z archive that can be read
vokinst-headless	--on-prompt maybe	2	--on-prompt takes stop, retry or ignore, not "maybe"
vokinst-headless	--on-prompt	2	--on-prompt needs a value
vokinst-headless	VOKINST_SCOPE=bogus VOKINST_SYSTEM_PREFIX="$work/sys" --no-start	2	vokinst-headless: VOKINST_SCOPE is "bogus": it takes user (this user's own folders) or system (the whole machine's, as root), or is left unset
vokinst	VOKINST_SCOPE=User VOKINST_SYSTEM_PREFIX="$work/sys"	2	vokinst: VOKINST_SCOPE is "User": it takes user
vokuninst	VOKINST_SCOPE=User VOKINST_SYSTEM_PREFIX="$work/sys"	2	uninstall.exe: VOKINST_SCOPE is "User": it takes user
EOF_BAD_INPUT

[ ! -e "$XDG_DATA_HOME/Orvale" ] || fail "a --help or a wrong flag wrote the installer's folder"
[ "$failures" -eq 0 ] && echo "help test: passed"
