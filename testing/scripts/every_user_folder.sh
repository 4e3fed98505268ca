# Sourced by shell tests and scripts that, as root, run steps as another user (nobody). A checkout,
# a build tree or a $TMPDIR inside a folder only root may enter (/root, or what `mktemp -d` makes)
# is out of that user's reach, and no folder on the way is opened for it: what the other user must
# reach goes into a folder of the run's own under /tmp instead, as TempDir(kEveryUser) makes for
# the C++ tests, and the programs that user runs are copied there.
#
# every_user_folder: makes a new folder under /tmp that every user may enter and only its maker may
# write to (mode 0755), and prints its path; the caller removes it.
every_user_folder() {
  local folder
  folder=$(mktemp -d /tmp/ovtest.XXXXXX) || return 1
  chmod 755 "$folder" && echo "$folder"
}

# copy_for_every_user FOLDER FILE: copies FILE (a program, a payload) into FOLDER, which
# every_user_folder made, under its own name and with its mode, and prints the copy's path.
copy_for_every_user() {
  cp "$2" "$1/" && echo "$1/$(basename "$2")"
}

# share_sanitizer_suppressions FOLDER: copies the sanitizers' suppression files (suppressions= in
# LSAN_OPTIONS and TSAN_OPTIONS, which the build points into the checkout) into FOLDER, which
# every_user_folder made, and points the variables at the copies, their other options kept: a
# sanitized program run as another user reads them there, where it would otherwise end at once.
share_sanitizer_suppressions() {
  local folder=$1 variable value file copy
  for variable in LSAN_OPTIONS TSAN_OPTIONS; do
    value=${!variable:-}
    file=$(sed -n 's/.*suppressions=\([^ :]*\).*/\1/p' <<< "$value")
    [ -n "$file" ] || continue
    copy=$(copy_for_every_user "$folder" "$file") || return 1
    export "$variable=${value/suppressions=$file/suppressions=$copy}"
  done
}

# reaches UID PATH...: succeeds when user UID reaches each PATH: reads it, and runs it when it is a
# program or enters it when it is a folder. Otherwise it names on stderr the user and the first
# PATH out of their reach, and fails: a step run as that user would fail for that reason, with a
# message that names something else (no X display, a log never written).
reaches() {
  local user=$1 path name run
  shift
  name=$(getent passwd "$user" | cut -d: -f1)
  for path in "$@"; do
    run=no
    if [ -d "$path" ] || [ -x "$path" ]; then run=yes; fi
    if ! setpriv --reuid="$user" --regid="$user" --clear-groups -- \
      sh -c '[ -r "$1" ] && { [ "$2" = no ] || [ -x "$1" ]; }' sh "$path" "$run"; then
      echo "user ${name:-$user} (uid $user) cannot reach $path" >&2
      return 1
    fi
  done
}
