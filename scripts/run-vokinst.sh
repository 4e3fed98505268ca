#!/usr/bin/env bash
# The installer's main road: runs the built vokinst in a throw-away home (never the real one), on
# the current X display or a virtual one, ticks the agreement and presses its setup button as a
# user does, checks the installed files and desktop entries, and lets the installed application
# log in, schedule a meeting and list the scheduled ones, join a meeting (into which the server
# pushes two commands), say a line in its chat room, leave and log out against an ovfake-server;
# then runs the installed steadi-host against the fake steadi servers, and last the installed
# uninstaller, and shows that nothing of the application is left and what became of each thing the
# install wrote. Screenshots (the setup window, the install under way when a picture of it was
# caught before its end, and the finished install), logs (the installer's, the application's and
# its kit data folder's, the installed steadi-host's output and data folder) and the record of
# what the install wrote are kept in OUT_DIR.
# OUT_DIR is a new or empty folder. As root the installer and what it installs (the installed
# steadi-host with its fake servers too) run as nobody, in a folder of the run's own under /tmp
# that nobody reaches, and what they leave is read with nobody's rights.
#   scripts/run-vokinst.sh BIN_DIR OUT_DIR
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
bin=$(readlink -f "$1")
out=$(mkdir -p "$2" && readlink -f "$2")
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" bash "$0" "$@"
fi
# Apart from the other processes of its user, as root: the installer then asks about, and ends,
# only the copy of the application this run started, not one another run or a real user started.
source "$here/../testing/scripts/private_processes.sh"
in_private_processes "run-vokinst.sh" "$0" "$@"
source "$here/../testing/scripts/wait_until.sh"
source "$here/../testing/scripts/every_user_folder.sh"
# What is in OUT_DIR is not this script's to remove or overwrite.
if [ -n "$(ls -A "$out")" ]; then
  echo "run-vokinst.sh: $out is not empty: name a new or empty folder" >&2
  exit 2
fi
# The installer never starts the application as root, so as root it runs as nobody, in a home
# in a folder of the run's own that nobody reaches (the checkout and $TMPDIR may lie where only
# root may go), with a copy of the installer there. What it installs lies in nobody's folder, so
# root runs none of it: there too are copies of the script that runs the installed steadi-host,
# of what that script sources and of the fake servers it stops.
as_user=
if [ "$(id -u)" = 0 ]; then
  as_user="setpriv --reuid=65534 --regid=65534 --clear-groups --"
  shared=$(every_user_folder)
  home="$shared/home"
  # The user's home with the user's rights first.
  trap '$as_user find "$home" -mindepth 1 -delete 2>/dev/null || true; rm -rf "$shared"' EXIT
  mkdir -m 700 "$home"
  vokinst=$(copy_for_every_user "$shared" "$bin/vokinst")
  mkdir -m 755 "$shared/scripts" "$shared/testing" "$shared/testing/scripts"
  steadi_script=$(copy_for_every_user "$shared/scripts" "$here/run-steadi-host.sh")
  sourced=$(copy_for_every_user "$shared/testing/scripts" "$here/../testing/scripts/wait_until.sh")
  fakes=$(copy_for_every_user "$shared" "$bin/steadi-fake-servers") steadi_bin=$shared
  if [ -n "${XAUTHORITY:-}" ]; then
    cp "$XAUTHORITY" "$home/Xauthority"
    export XAUTHORITY="$home/Xauthority"
  fi
  mkdir -m 700 "$home/run"
  chown -R 65534:65534 "$home"
  reaches 65534 "$vokinst" "$home/run" "$steadi_script" "$sourced" "$fakes" \
    ${XAUTHORITY:+"$XAUTHORITY"} || exit 1
else
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  vokinst="$bin/vokinst" steadi_script="$here/run-steadi-host.sh" steadi_bin="$bin"
  mkdir -m 700 "$home/run"
fi
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_RUNTIME_DIR="$home/run" VOKINST_LOCK_DIR="$home/run" VOKINST_SCOPE=user
dir="$XDG_DATA_HOME/Orvale/VOK_ROVORIV"
# keep FILE [NAME]: copies a file the installing user wrote into OUT_DIR, read with that user's
# rights.
keep() { $as_user cat "$1" > "$out/${2:-$(basename "$1")}"; }
# keep_folder FOLDER NAME: copies a folder the installing user wrote into OUT_DIR/NAME, read with
# that user's rights.
keep_folder() {
  mkdir "$out/$2"
  $as_user tar -C "$1" -cf - . | tar -C "$out/$2" --no-same-owner --no-same-permissions -xf -
}

install_and_run() {
  # What the installed application reads: the fake server and its seeded account.
  $as_user tee "$home/server-ca.pem" < "$OV_FAKE_SERVER_CA" > /dev/null
  export OVAPP_SERVER="$OV_FAKE_SERVER_URL" OVAPP_CA="$home/server-ca.pem" OVAPP_USER=demo \
    OVAPP_PASSWORD=demo-password OVAPP_MEETING=1000000001 \
    OVAPP_SCHEDULE="Weekly review" OVAPP_CHAT="hello from the installed application"
  # Held on its finished page after the install (VOKINST_HOLD_FINISHED) until its close button is
  # clicked, so that page's picture is taken whatever the machine's speed.
  # shellcheck disable=SC2086
  VOKINST_HOLD_FINISHED=1 $as_user "$vokinst" 2> "$out/vokinst_stderr.txt" &
  local installer=$! window=
  wait_until --while "$installer" 'window=$(xdotool search --onlyvisible \
    --name "^Orvale会议安装程序\$" 2>/dev/null | head -n 1); [ -n "$window" ]' || {
    echo "installer: no setup window; it said: $(cat "$out/vokinst_stderr.txt")" >&2
    keep "$dir/vokinst_log.txt" 2>/dev/null && echo "installer: its log: $out/vokinst_log.txt" >&2
    return 1
  }
  # The window is shown with its picture, laid out and taking clicks, which it handles in order.
  "$bin/xshot" "$window" "$out/setup_window.png"
  # The agreement, then the setup button (the window's 14-pixel shadow margin included).
  xdotool mousemove --window "$window" 62 240 click 1
  xdotool mousemove --window "$window" 294 198 click 1
  # The progress page, a picture at each look, until the installer logs that the install has
  # ended and its end is on the screen; held there, that is the finished install.
  local log="$dir/vokinst_log.txt" finished='' frame=0
  mkdir -p "$out/frames"
  take_frame() {
    "$bin/xshot" "$window" "$out/frames/$(printf %04d $frame).png" 2>/dev/null &&
      frame=$((frame + 1))
    return 1
  }
  wait_until --while "$installer" \
    'finished=$(grep -aom1 "install finished, shown at [0-9]*%" "$log" 2>/dev/null) || take_frame' ||
    {
      echo "installer: the install did not finish, see $out/vokinst_log.txt" >&2
      keep "$log" || true
      kill "$installer" 2>/dev/null
      return 1
    }
  [ "$finished" = "install finished, shown at 100%" ] ||
    { echo "installer: $finished" >&2; return 1; }
  "$bin/xshot" "$window" "$out/setup_finished.png" ||
    { echo "installer: no picture of the finished install" >&2; return 1; }
  # Its close button, clicked as a user does, ends the installer.
  xdotool mousemove --window "$window" 556 30 click 1
  wait "$installer" || { echo "installer: ended with status $?" >&2; return 1; }
  [ -s "$out/vokinst_stderr.txt" ] || rm "$out/vokinst_stderr.txt"
  # The progress picture shows the install under way: frames caught once the end was drawn go.
  local shot frames=()
  for shot in "$out"/frames/*.png; do
    [ -e "$shot" ] && ! cmp -s "$shot" "$out/setup_finished.png" && frames+=("$shot")
  done
  if [ ${#frames[@]} -gt 0 ]; then
    cp "${frames[$(((${#frames[@]} - 1) / 2))]}" "$out/setup_progress.png"
  fi
  rm -rf "$out/frames"
  local pictures="${#frames[@]} pictures"
  [ ${#frames[@]} -eq 1 ] && pictures="1 picture"
  echo "installer: $pictures of the install under way, then $finished"
  local file
  for file in OrvaleRovoriv.exe vc_redist.x86.exe libconvena.so libsteadi.so ovhost steadi-host; do
    [ -x "$dir/$file" ] || { echo "installer: $file was not installed" >&2; return 1; }
  done
  echo "installed files: $(cd "$dir" && ls | tr '\n' ' ')"
  find "$XDG_DATA_HOME/applications" "$HOME/Desktop" -name '*.desktop' | while read -r entry; do
    $as_user desktop-file-validate "$entry"
    echo "desktop entry: ${entry#"$home"/}"
  done
  # The application was started by the installer; its run ends with "app: done".
  wait_until 'grep -q "^app: done" "$dir/OrvaleRovoriv_log.txt" 2>/dev/null' || true
  keep "$dir/OrvaleRovoriv_log.txt"
  keep "$dir/vokinst_log.txt"
  # The application's kit data folder (its log convena_<date>.log), which the uninstaller removes.
  keep_folder "$dir/kit" application-kit 2>/dev/null || true
  grep -q "^app: done 0" "$out/OrvaleRovoriv_log.txt" || {
    echo "application: failed, see $out/OrvaleRovoriv_log.txt" >&2
    return 1
  }
}
export -f install_and_run wait_until wait_guard keep keep_folder
export bin out dir home as_user vokinst
# Once the meeting is connected the server locks it and mutes everybody but the host.
pushes='--push-after-join 107:0:{"join_control_type":2} --push-after-join 100:1:{"oper_user":"","mute_audio":2}'
OV_FAKE_SERVER_ARGS="--user demo:demo-password $pushes" \
  bash "$here/with-fake-server.sh" "$bin" bash -c install_and_run
echo "application (installed, started by the installer):" \
  "$(grep -E "^(auth: state|meeting: (connected|left|ended)|schedule:|list: [0-9]|in-room: command|chat: (acknowledged|done))" "$out/OrvaleRovoriv_log.txt" |
    tr '\n' ';')"
# The installed steadi-host with the installing user's rights, from that user's home (its temp
# folders there too); the data folder it keeps is copied out read with those rights.
# shellcheck disable=SC2086
(cd "$home" && TMPDIR="$home" STEADI_HOST="$dir/steadi-host --lib $dir/libsteadi.so" \
  $as_user bash "$steadi_script" "$steadi_bin" "$home/steadi-host-data") > "$out/steadi-host.txt"
keep_folder "$home/steadi-host-data" steadi-host-data
echo "steadi-host (installed): $(tail -n 1 "$out/steadi-host.txt")"
# Last, the installed uninstaller, as the menu's "卸载Orvale会议" entry starts it; what the install
# wrote is recorded first, to say what became of each.
bash "$here/../setup/tests/check_uninstalled.sh" --list "$home" > "$out/installed.txt"
# shellcheck disable=SC2086
$as_user "$dir/uninstall.exe" > "$out/uninstall.txt"
echo "uninstall: $(tail -n 1 "$out/uninstall.txt")"
bash "$here/../setup/tests/check_uninstalled.sh" --installed "$out/installed.txt" "$home"
echo "screenshots and logs: $out"
