#!/usr/bin/env bash
# testing/scripts/every_user_folder.sh, as root: from a program and a $TMPDIR inside a folder only
# root may enter (what mktemp -d makes), the other user reaches the run's own folder and runs the
# program's copy there, and the sanitizers' suppressions, while the root-only folder stays closed;
# reaches names the user and the first place out of their reach, and succeeds for what they reach.
# Not root: skipped (status 77).
#   every_user_folder_test.sh
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/../scripts/every_user_folder.sh"
fail() { echo "every user folder test: $*" >&2; exit 1; }
if [ "$(id -u)" != 0 ]; then
  echo "every user folder test: skipped: needs root to act as another user"
  exit 77
fi
user=65534
closed=$(mktemp -d)
shared=
trap 'rm -rf "$closed" "$shared"' EXIT
mkdir "$closed/tmp"
cp "$(type -P true)" "$closed/program"

shared=$(TMPDIR="$closed/tmp" every_user_folder)
copy=$(copy_for_every_user "$shared" "$closed/program")
[ "$copy" = "$shared/program" ] || fail "the copy is at $copy"
setpriv --reuid="$user" --regid="$user" --clear-groups -- sh -c "\"$copy\"" ||
  fail "the user cannot run the copy in $shared"
setpriv --reuid="$user" --regid="$user" --clear-groups -- touch "$shared/x" 2> /dev/null &&
  fail "the user may write in the run's folder"
[ "$(stat -c %a "$closed")" = 700 ] || fail "the root-only folder was opened: $(stat -c %a "$closed")"

reaches "$user" "$shared" "$copy" || fail "what the user reaches is said to be out of reach"
said=$(reaches "$user" "$copy" "$closed/program" 2>&1) && fail "a program out of reach is reached"
[ "$said" = "user nobody (uid $user) cannot reach $closed/program" ] || fail "it says: $said"
chmod 744 "$copy"
said=$(reaches "$user" "$copy" 2>&1) && fail "a program the user may not run is reached"
[ "$said" = "user nobody (uid $user) cannot reach $copy" ] || fail "it says: $said"
# The sanitizers' suppressions the build names in the checkout, read by the other user.
printf 'leak:libfontconfig\n' > "$closed/lsan.supp"
export LSAN_OPTIONS="suppressions=$closed/lsan.supp:report_objects=1" TSAN_OPTIONS=
share_sanitizer_suppressions "$shared"
[ "$LSAN_OPTIONS" = "suppressions=$shared/lsan.supp:report_objects=1" ] ||
  fail "LSAN_OPTIONS is $LSAN_OPTIONS"
[ -z "$TSAN_OPTIONS" ] || fail "TSAN_OPTIONS is $TSAN_OPTIONS"
reaches "$user" "$shared/lsan.supp" || fail "the user cannot read the suppressions"
echo "every user folder test: passed"
