# Sourced by shell tests whose programs look at the processes of their user: the installer asks to
# close, and may end, every copy of the application its user runs, whoever started it. Such a test
# runs in a PID namespace of its own, with a /proc of its own (in a private mount namespace), so
# that its programs find only what the test started, never another test's copies or a real user's;
# whatever it leaves running ends with it. Its user, its files' owners, its display and its
# network stay as they were.
#
# private_processes_why_not: prints why a test cannot have its own processes apart, nothing when it
# can. Not root, it could have them only in a user namespace of its own, where every file of root's
# looks like nobody's: the installer would refuse its lock, and the test would not test what it does.
private_processes_why_not() {
  if [ "$(id -u)" != 0 ]; then
    echo "a PID namespace of its own needs root"
  elif ! unshare --pid --fork --mount-proc true 2>/dev/null; then
    echo "no PID namespace of its own can be made here"
  fi
}

# in_private_processes NAME SCRIPT ARGS...: runs SCRIPT with ARGS again in a PID namespace of its
# own and ends with its status; returns at once when already there. Where that cannot be had it
# says why on stderr, naming the test, and returns: the test runs among the user's processes, as it
# did before.
in_private_processes() {
  local name=$1 why
  shift
  [ -z "${OV_TEST_PRIVATE_PROCESSES:-}" ] || return 0
  why=$(private_processes_why_not)
  if [ -n "$why" ]; then
    echo "$name: runs among the user's other processes: $why" >&2
    return 0
  fi
  # The script is the namespace's first process; when unshare is killed (a test's time limit),
  # so is it, and with it everything in the namespace.
  exec env OV_TEST_PRIVATE_PROCESSES=1 unshare --pid --fork --kill-child --mount-proc bash "$@"
}
