#!/usr/bin/env bash
# ovhost's command line: --help lists the flags on stdout and exits 0; a wrong command line exits
# 2 with a message naming what is wrong, before the kit is loaded. A CA file that is missing, a
# folder, a FIFO, unreadable or no certificate is a wrong command line; a library or a data folder
# that cannot be used ends the run (status 1) with the system's reason, before the kit is loaded,
# also while the server is down.
#   tools/ovhost/tests/command_line_test.sh BIN_DIR
set -uo pipefail
ovhost="$1/ovhost"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

"$ovhost" --help > "$work/out" 2> "$work/err"
status=$?
if [ "$status" -ne 0 ] || [ -s "$work/err" ]; then
  echo "--help: exit $status, stderr: $(cat "$work/err")"
  failures=$((failures + 1))
fi
for flag in --server --ca --user --password --token --sso --join --create --anonymous --chat \
  --chat-expect --controls --devices --schedule --list --mute --unmute --private --lib --data; do
  grep -q -- "$flag " "$work/out" || { echo "--help does not list $flag"; failures=$((failures + 1)); }
done

printf 'not a certificate\n' > "$work/not-a-ca.pem"
mkdir "$work/ca-folder"
mkfifo "$work/ca-fifo"
# Each wrong command line (words as the shell reads them), a tab, the status, a tab, and the
# message it must give; nothing of the kit is loaded, so nothing is said of the server.
while IFS=$'\t' read -r arguments want message; do
  eval "words=($arguments)"
  timeout 60 "$ovhost" "${words[@]}" > "$work/out" 2> "$work/err"
  status=$?
  if [ "$status" -ne "$want" ] || ! grep -qF -- "$message" "$work/err" || [ -s "$work/out" ]; then
    echo "ovhost $arguments: exit $status, stdout: $(cat "$work/out"), stderr: $(cat "$work/err")"
    failures=$((failures + 1))
  fi
done <<EOF_CASES
--bogus	2	unknown flag --bogus
--server	2	--server needs a value
--join 1	2	--server URL is needed
--server ftp://host/	2	--server takes an http:// or https:// URL
--server https://127.0.0.1:1/ --join 1 --chat hi --chat-expect 1000000000000	2	--chat-expect takes a whole number from 0 to 10000
--server https://127.0.0.1:1/ --join 1 --chat hi --chat-expect -1	2	--chat-expect takes a whole number
--server https://127.0.0.1:1/ --join 1 --chat hi --chat-expect ' 5'	2	--chat-expect takes a whole number from 0 to 10000, not " 5"
--server https://127.0.0.1:1/ --join 1 --chat hi --chat-expect 0x5	2	--chat-expect takes a whole number from 0 to 10000, not "0x5"
--server https://127.0.0.1:1/ --join 1 --controls 0x100000000	2	--controls takes an X11 window id
--server https://127.0.0.1:1/ --join 1 --controls window	2	--controls takes an X11 window id
--server https://127.0.0.1:1/ --join 1 --controls ' 0x2a'	2	--controls takes an X11 window id from 1 to 0xffffffff (decimal or 0x hex), not " 0x2a"
--server https://127.0.0.1:1/ --join 1 --controls 00x2a	2	not "00x2a"
--server https://127.0.0.1:1/ --user demo	2	--user needs exactly one of --password and --token
--server https://127.0.0.1:1/ --list	2	--devices, --schedule and --list need a login
--server https://127.0.0.1:1/ --chat hi	2	--chat, --controls, --mute and --unmute need a meeting
--server https://127.0.0.1:1/ --ca "$work/missing.pem"	2	cannot read the CA file $work/missing.pem: No such file or directory
--server https://127.0.0.1:1/ --ca "$work/not-a-ca.pem"	2	holds no PEM certificate
--server https://127.0.0.1:1/ --ca "$work/ca-folder"	2	cannot read the CA file $work/ca-folder: Is a directory
--server https://127.0.0.1:1/ --ca "$work/ca-fifo"	2	cannot read the CA file $work/ca-fifo: not a regular file
--server https://127.0.0.1:1/ --lib "$work/ca-fifo"	1	ovhost: cannot load $work/ca-fifo: not a regular file
--server https://127.0.0.1:1/ --data "$work/not-a-ca.pem/data"	1	ovhost: cannot use the folder $work/not-a-ca.pem/data: Not a directory
EOF_CASES

# A CA file its user may not read, as an unprivileged user (root reads any file).
unreadable=$(mktemp -d /tmp/ovhost-ca.XXXXXX)
trap 'rm -rf "$work" "$unreadable"' EXIT
chmod 755 "$unreadable"
printf -- '-----BEGIN CERTIFICATE-----\n' > "$unreadable/ca.pem"
chmod 000 "$unreadable/ca.pem"
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
"${as_user[@]}" "$ovhost" --server https://127.0.0.1:1/ --ca "$unreadable/ca.pem" \
  > "$work/out" 2> "$work/err"
status=$?
message="cannot read the CA file $unreadable/ca.pem: Permission denied"
if [ "$status" -ne 2 ] || ! grep -qF -- "$message" "$work/err"; then
  echo "ovhost --ca (unreadable): exit $status, stderr: $(cat "$work/err")"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
