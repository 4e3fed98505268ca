#!/usr/bin/env bash
# The installer run by root reaches its display's X server and no other. Run as root apart from the
# machine's displays: in a private mount namespace with a /tmp of its own, where root's home is the
# test's own through a copy of /etc/passwd, and in a network namespace of its own, whose abstract
# socket names no other program sees. Root's X server listens on its socket file alone, as
# hardened set-ups run it; "nobody" is the other user.
#  - the user binds the display's abstract name, which Xlib asks first, before root starts: the
#    installer opens no window, says why on stderr and in its log, and ends with status 1;
#  - with the name free, root holds it while it runs: its window shows, its folder chooser runs
#    and ends, and the user still cannot bind the name;
#  - the user owns the socket's folder: the installer opens no window and says why.
#   vokinst_root_display_test.sh BIN_DIR
set -euo pipefail
bin=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")
fail() { echo "vokinst root display test: $*" >&2; exit 1; }
source "$here/../../testing/scripts/private_mounts.sh"
in_private_mounts "vokinst root display test" "$0" "$@"
if [ -z "${VOKINST_TEST_PRIVATE_NETWORK:-}" ]; then
  unshare -n true 2>/dev/null || { echo "vokinst root display test: skipped: no private network"; exit 77; }
  exec env VOKINST_TEST_PRIVATE_NETWORK=1 unshare -n bash "$0" "$@"
fi
command -v Xvfb > /dev/null || { echo "vokinst root display test: skipped: no Xvfb"; exit 77; }
source "$here/../../testing/scripts/wait_until.sh"
private_tmp "$bin" "$here"

user=65534
work=$(mktemp -d /tmp/vokinst-root-display.XXXXXX)
program="" server="" holder=""
cleanup() {
  for pid in $program $holder $server; do kill "$pid" 2>/dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
roothome="$work/roothome"
mkdir -p "$roothome" "$work/run" "$work/chosen"
chmod 700 "$roothome"
awk -F: -v OFS=: -v roothome="$roothome" '$3 == 0 { $6 = roothome } { print }' /etc/passwd \
  > "$work/passwd"
mount --bind "$work/passwd" /etc/passwd
log="$roothome/.local/share/Orvale/VOK_ROVORIV/vokinst_log.txt"
# The folder chooser prints a folder.
printf '#!/bin/sh\necho "%s"\n' "$work/chosen" > "$work/chooser"
chmod 755 "$work/chooser"

wait_for() {
  wait_until "$1" ||
    fail "timed out waiting for: $1; it said: $(cat "$work/out" 2>/dev/null); its log ends:" \
      "$(tail -n 5 "$log" 2>/dev/null)"
}
# The socket folder as the system makes it at boot, and root's server on display :$1 on its socket
# file alone.
start_roots_server() {
  rm -rf /tmp/.X11-unix
  mkdir -m 1777 /tmp/.X11-unix
  exec {ready}> "$work/ready"
  : > "$work/ready"
  Xvfb ":$1" -nolisten tcp -nolisten local -screen 0 1280x800x24 -displayfd "$ready" \
    > "$work/x.log" 2>&1 &
  server=$!
  exec {ready}>&-
  wait_until --while "$server" '[ -s "$work/ready" ]' || fail "no X server: $(cat "$work/x.log")"
  export DISPLAY=":$1"
}
# The user binds NAME as an abstract socket and, listening, takes and closes every connection.
hold_name_as_user() {
  : > "$work/held"
  setpriv --reuid="$user" --regid="$user" --clear-groups -- perl -MSocket -e '
    socket(my $s, AF_UNIX, SOCK_STREAM, 0) or die "socket: $!";
    bind($s, pack_sockaddr_un("\0" . $ARGV[0])) or die "bind: $!\n";
    listen($s, 8) or die "listen: $!";
    $| = 1;
    print "held\n";
    while (accept(my $c, $s)) { close $c }' "$1" > "$work/held" 2>&1 &
  holder=$!
  wait_until --while "$holder" 'grep -q held "$work/held"' || true
}
as_root() {
  env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" \
    VOKINST_LOCK_DIR="$work/run" VOKINST_SCOPE=system VOKINST_SYSTEM_PREFIX="$work/sys" \
    VOKINST_CHOOSER="$work/chooser" "$@"
}
# Runs the installer, which must end at once with status 1 and say WHY on stderr and in its log.
expect_refused() {
  local why=$1 status=0
  rm -f "$log"
  as_root timeout "$(wait_guard)" "$bin/vokinst" > "$work/out" 2>&1 || status=$?
  [ "$status" = 1 ] || fail "the installer ended with $status: $(cat "$work/out")"
  grep -qF "vokinst: no X display is opened: $why" "$work/out" ||
    fail "it said: $(cat "$work/out")"
  grep -qF "no X display is opened: $why" "$log" 2>/dev/null ||
    fail "its log: $(cat "$log" 2>/dev/null)"
}
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }

name="/tmp/.X11-unix/X7"
start_roots_server 7
echo "== the display's abstract name taken before root starts: no window, and why"
hold_name_as_user "$name"
grep -q held "$work/held" || fail "the user could not take the name: $(cat "$work/held")"
expect_refused "the display :7's abstract socket @$name is held by user nobody (uid $user), not by its server's owner, user root (uid 0)"
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=""

echo "== with the name free, root holds it while it runs, before and after its chooser"
rm -f "$log"
as_root "$bin/vokinst" > "$work/out" 2>&1 &
program=$!
wait_for '[ -n "$(windows_named "Orvale会议安装程序")" ]'
wait_for 'grep -q "start setup" "$log" 2>/dev/null'
hold_name_as_user "$name"
grep -q "Address already in use" "$work/held" ||
  fail "the user took the name while root's window was shown: $(cat "$work/held")"
window=$(windows_named "Orvale会议安装程序" | head -n 1)
xdotool mousemove --window "$window" 446 240 click 1
wait_for 'grep -q "install folder panel open" "$log"'
xdotool mousemove --window "$window" 494 302 click 1
wait_for 'grep -q "chosen folder: $work/chosen" "$log"'
hold_name_as_user "$name"
grep -q "Address already in use" "$work/held" ||
  fail "the user took the name once the chooser ended: $(cat "$work/held")"
kill "$program"
wait "$program" 2>/dev/null || true
program=""
kill "$server"
wait "$server" 2>/dev/null || true
server=""

echo "== the socket's folder owned by another user: no window, and why"
start_roots_server 8
# As where a server of the user's made the folder first.
chown "$user:$user" /tmp/.X11-unix
expect_refused "the display :8's socket can be changed by another user than its server's owner, user root (uid 0): /tmp/.X11-unix belongs to user nobody (uid $user)"
echo "vokinst root display test: passed"
