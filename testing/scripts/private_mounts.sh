# Sourced by shell tests that act for two users as root and put files of their own in place of
# the machine's (/etc/passwd, a folder of /run): they run in a private mount namespace, so that
# what they mount is seen by them alone and the machine stays as it was.
#
# in_private_mounts NAME SCRIPT ARGS...: as root, runs SCRIPT with ARGS again in a private mount
# namespace and ends with its status; returns at once when already there. Not root, or without
# such a namespace, it says "NAME: skipped: ..." and ends with 77, the skip status.
in_private_mounts() {
  local name=$1
  shift
  [ -z "${VOKINST_TEST_PRIVATE_MOUNTS:-}" ] || return 0
  if [ "$(id -u)" != 0 ]; then
    echo "$name: skipped: needs root to act for two users"
    exit 77
  fi
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "$name: skipped: no private mount namespace"
    exit 77
  fi
  exec env VOKINST_TEST_PRIVATE_MOUNTS=1 unshare -m --propagation private bash "$@"
}

# private_tmp PATH...: puts a tmpfs of the test's own over /tmp (mode 1777), and binds back each
# folder of the old /tmp that a PATH lies in, so a checkout, build tree or TMPDIR under /tmp is
# still reached where it was.
private_tmp() {
  local tmp_real path top old
  local tops=()
  tmp_real=$(readlink -f /tmp)
  for path in "$@"; do
    path=$(readlink -f "$path")
    case "$path" in
      "$tmp_real"/*)
        top=${path#"$tmp_real"/}
        tops+=("${top%%/*}")
        ;;
    esac
  done
  exec {old}< /tmp
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp
  for top in "${tops[@]}"; do
    [ ! -e "/tmp/$top" ] || continue
    if [ -d "/proc/$$/fd/$old/$top" ]; then mkdir "/tmp/$top"; else touch "/tmp/$top"; fi
    mount --no-canonicalize --bind "/proc/$$/fd/$old/$top" "/tmp/$top"
  done
  exec {old}<&-
}
