#!/usr/bin/env bash
# ovhost's command line: --help lists the flags on stdout and exits 0; a wrong command line exits
# 2 with a message naming what is wrong, before the kit is loaded. A CA file that is missing, a
# folder, a FIFO, unreadable or no certificate is a wrong command line.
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
# Each wrong command line, a tab, and the message it must give.
while IFS=$'\t' read -r arguments message; do
  read -r -a words <<< "$arguments"
  "$ovhost" "${words[@]}" > "$work/out" 2> "$work/err"
  status=$?
  if [ "$status" -ne 2 ] || ! grep -qF -- "$message" "$work/err"; then
    echo "ovhost $arguments: exit $status, stderr: $(cat "$work/err")"
    failures=$((failures + 1))
  fi
done <<EOF_CASES
--bogus	unknown flag --bogus
--server	--server needs a value
--join 1	--server URL is needed
--server ftp://host/	--server takes an http:// or https:// URL
--server https://127.0.0.1:1/ --join 1 --chat hi --chat-expect 1000000000000	--chat-expect takes a whole number from 0 to 10000
--server https://127.0.0.1:1/ --join 1 --chat hi --chat-expect -1	--chat-expect takes a whole number
--server https://127.0.0.1:1/ --join 1 --controls 0x100000000	--controls takes an X11 window id
--server https://127.0.0.1:1/ --join 1 --controls window	--controls takes an X11 window id
--server https://127.0.0.1:1/ --user demo	--user needs exactly one of --password and --token
--server https://127.0.0.1:1/ --list	--devices, --schedule and --list need a login
--server https://127.0.0.1:1/ --chat hi	--chat, --controls, --mute and --unmute need a meeting
--server https://127.0.0.1:1/ --ca $work/missing.pem	cannot read the CA file $work/missing.pem: No such file or directory
--server https://127.0.0.1:1/ --ca $work/not-a-ca.pem	holds no PEM certificate
--server https://127.0.0.1:1/ --ca $work/ca-folder	the CA file $work/ca-folder is a folder
--server https://127.0.0.1:1/ --ca $work/ca-fifo	the CA file $work/ca-fifo is not a regular file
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
