#!/usr/bin/env bash
# The installer run by root reaches its display's X server and no other. Run as root apart from the
# machine's displays: in a private mount namespace with a /tmp of its own, where root's home is the
# test's own through a copy of /etc/passwd, and in a network namespace of its own, whose abstract
# socket names no other program sees. Root's X server listens on its socket file alone, as
# hardened set-ups run it; "nobody" is the other user.
#  - the user binds the display's abstract name, which Xlib asks first, before root starts: the
#    installer opens no window, says why on stderr, writes nothing (its log included) and ends
#    with status 1;
#  - with the name free, root holds it while it runs: its window shows, its folder chooser runs
#    and ends, and the user still cannot bind the name;
#  - the user owns the socket's folder: the installer opens no window and says why;
#  - the user listens on the display's TCP port: by whatever name of this machine (localhost:7,
#    127.0.0.1:7, [::1]:7, 0:7), the installer opens no window, says why, and the port takes no
#    connection, which would carry root's cookie;
#  - root's server on its TCP port alone and a socket file of the user's beside it: refused;
#  - a DISPLAY root's settings do not keep, and an X authority root does not read, are said.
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
# The new network namespace's loopback is down: up, its ports take connections.
ip link set lo up 2>/dev/null ||
  { echo "vokinst root display test: skipped: no loopback of its own (ip)"; exit 77; }
command -v Xvfb > /dev/null || { echo "vokinst root display test: skipped: no Xvfb"; exit 77; }
source "$here/../../testing/scripts/wait_until.sh"
private_tmp "$bin" "$here"

user=65534
work=$(mktemp -d /tmp/vokinst-root-display.XXXXXX)
program="" server="" holder="" holders=""
cleanup() {
  for pid in $program $holder $holders $server; do kill "$pid" 2>/dev/null || true; done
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
# file alone, or as the server's further ARGS say.
start_roots_server() {
  local number=$1
  shift
  rm -rf /tmp/.X11-unix
  mkdir -m 1777 /tmp/.X11-unix
  exec {ready}> "$work/ready"
  : > "$work/ready"
  Xvfb ":$number" -nolisten tcp -nolisten local -screen 0 1280x800x24 -displayfd "$ready" "$@" \
    > "$work/x.log" 2>&1 &
  server=$!
  exec {ready}>&-
  wait_until --while "$server" '[ -s "$work/ready" ]' || fail "no X server: $(cat "$work/x.log")"
  export DISPLAY=":$number"
}
stop_roots_server() {
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=""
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
# The user listens as KIND (unix or tcp) at ADDRESS (PORT for tcp) and writes a line into FILE for
# each connection taken, "connection", and "bytes" after it where the client sent any (an X
# client's first request carries its cookie) before the connection is closed.
listen_as_user() {
  local file=$1 kind=$2 address=$3 port=${4:-0}
  : > "$file"
  setpriv --reuid="$user" --regid="$user" --clear-groups -- perl -MSocket -MIO::Socket::IP -e '
    my ($kind, $address, $port) = @ARGV;
    my $s;
    if ($kind eq "tcp") {
      $s = IO::Socket::IP->new(LocalHost => $address, LocalPort => $port, Listen => 8,
                               ReuseAddr => 1, V6Only => 1) or die "listen: $@\n";
    } else {
      socket($s, AF_UNIX, SOCK_STREAM, 0) or die "socket: $!";
      bind($s, pack_sockaddr_un($address)) or die "bind: $!\n";
      listen($s, 8) or die "listen: $!";
    }
    $| = 1;
    print "held\n";
    while (accept(my $c, $s)) {
      print "connection\n";
      print "bytes\n" if sysread($c, my $sent, 4096);
      close $c;
    }' "$kind" "$address" "$port" \
    > "$file" 2>&1 &
  holders="$holders $!"
  wait_until --while "$!" 'grep -q held "$file"' || fail "the user could not listen: $(cat "$file")"
}
stop_listening() {
  for pid in $holders; do kill "$pid" 2>/dev/null || true; done
  wait $holders 2>/dev/null || true
  holders=""
}
as_root() {
  env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" \
    VOKINST_LOCK_DIR="$work/run" VOKINST_SCOPE=system VOKINST_SYSTEM_PREFIX="$work/sys" \
    VOKINST_CHOOSER="$work/chooser" "$@"
}
# Runs the installer (with the further VARIABLE=VALUE settings given), which must end at once with
# status 1, say WHY on stderr and write nothing, its log included.
expect_refused() {
  local why=$1 status=0
  shift
  rm -f "$log"
  as_root env "$@" timeout "$(wait_guard)" "$bin/vokinst" > "$work/out" 2>&1 || status=$?
  [ "$status" = 1 ] || fail "the installer ended with $status: $(cat "$work/out")"
  grep -qF "vokinst: no X display is opened: $why" "$work/out" ||
    fail "it said: $(cat "$work/out")"
  [ ! -e "$log" ] || fail "a refused run wrote its log: $(cat "$log")"
}
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }

name="/tmp/.X11-unix/X7"
start_roots_server 7
echo "== the display's abstract name taken before root starts: no window, and why"
hold_name_as_user "$name"
grep -q held "$work/held" || fail "the user could not take the name: $(cat "$work/held")"
expect_refused "the display :7 is offered by more than one user: its abstract socket @$name by user nobody (uid $user), its socket file $name by user root (uid 0)"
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
stop_roots_server

echo "== the socket's folder owned by another user: no window, and why"
start_roots_server 8
# As where a server of the user's made the folder first.
chown "$user:$user" /tmp/.X11-unix
expect_refused "the display :8's socket folder is not root's alone: /tmp/.X11-unix belongs to user nobody (uid $user)"
stop_roots_server

nobody="user nobody (uid $user)"
echo "== the user on the display's TCP port: no window by any name of this machine, no connection"
start_roots_server 7
listen_as_user "$work/port4" tcp 127.0.0.1 6007
listen_as_user "$work/port6" tcp ::1 6007
for display in localhost:7 127.0.0.1:7 '[::1]:7' 0:7 :7; do
  expect_refused "the display $display is offered by more than one user: its socket file $name by user root (uid 0), its TCP port 6007 on 127.0.0.1 by $nobody, its TCP port 6007 on [::1] by $nobody" \
    DISPLAY="$display"
done
! grep -q connection "$work/port4" "$work/port6" || fail "the user's port took a connection"
stop_listening
stop_roots_server

echo "== root's server on its TCP port alone and the user's socket file beside it: no window"
start_roots_server 9 -listen tcp -nolisten unix
listen_as_user "$work/file" unix /tmp/.X11-unix/X9
expect_refused "the display :9 is offered by more than one user: its socket file /tmp/.X11-unix/X9 by $nobody, its TCP port 6009 on 0.0.0.0 by user root (uid 0), its TCP port 6009 on [::] by user root (uid 0)"
# Root's look asks the socket who answers, and sends nothing.
! grep -q bytes "$work/file" || fail "root sent the user's socket file a request"
stop_listening
stop_roots_server

echo "== a display name root does not keep, and an X authority root does not read: why"
xauth -f "$work/server-authority" add :10 MIT-MAGIC-COOKIE-1 \
  "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
start_roots_server 10 -auth "$work/server-authority"
expect_refused "the display name /tmp/.X11-unix/X10 is not valid" DISPLAY=/tmp/.X11-unix/X10
ln -s server-authority "$work/linked-authority"
expect_refused "root's connection to the display :10 failed, carrying no X authority: the X authority file $work/linked-authority is not read: it is a symbolic link" \
  XAUTHORITY="$work/linked-authority"
echo "vokinst root display test: passed"
