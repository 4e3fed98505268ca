#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the main job: the check of what the
# libraries export, then the host demo against a fake meeting server started for the run: the kit
# is initialised, a seeded user logs in (media engine and IM session included), joins a meeting,
# hears the server's commands, stays a moment, leaves, and logs out again; then steadi's host demo
# against its own fake servers; a headless install; last, the installer itself: it installs the
# packaged application into a throw-away home and starts it, the installed programs meet the fake
# servers, and the packaged uninstaller removes it all again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
bin="${OV_BUILD_DIR:-build}/bin"
# What the run leaves to be read afterwards: the host demo's kit data (its log included), steadi's
# data folder, the headless install's home and the installer's pictures and logs, each in a
# folder of its own, the last run's only.
job="${OV_BUILD_DIR:-build}/main-job"
rm -rf "$job"
mkdir -p "$job"
job=$(readlink -f "$job")
# The device id's machine-wide store and lock folders are folders every user shares: the run keeps
# them in a throw-away folder (sticky as the machine's are, since the installed application runs
# as another user) and checks at the end that the machine's own were left as they were.
machine_id_folders() {
  ls -la --time-style=full-iso /var/tmp/OrvaleWinDev /var/lib/OrvaleWinDev \
    "/run/lock/Sign Synronous.lock" "/run/lock/AES Encrypt Synronous.lock" 2>&1 || true
}
machine_id_folders_before=$(machine_id_folders)
id_state=$(mktemp -d)
trap 'rm -rf "$id_state"' EXIT
chmod 755 "$id_state"
mkdir -m 1777 "$id_state/common" "$id_state/locks"
export OV_COMMON_APPDATA_DIR="$id_state/common" OV_LOCK_DIR="$id_state/locks"
"$bin/ovsmoke"
# Once the meeting is connected the server locks it and mutes everybody but the host; ovhost
# prints the member joins and leaves, the active speaker and what each command changed.
pushes='--push-after-join 107:0:{"join_control_type":2} --push-after-join 100:1:{"oper_user":"","mute_audio":2}'
OV_FAKE_SERVER_ARGS="--user demo:demo-password $pushes" bash scripts/with-fake-server.sh "$bin" bash -c \
  '"$0/ovhost" --server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA" --data "$1" \
     --user demo --password demo-password --join 1000000001' \
  "$bin" "$job/host-demo"
# steadi's host demo against its fake servers on loopback.
bash scripts/run-steadi-host.sh "$bin" "$job/steadi-host"

# The installer without a window: installs the product it carries into a home of its own (never
# the real one), kept with what it wrote, and lists that.
home="$job/headless-install"
mkdir -m 700 "$home"
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_RUNTIME_DIR="$home" VOKINST_LOCK_DIR="$home" VOKINST_SCOPE=user \
  "$bin/vokinst-headless" --no-start > "$job/headless-install.txt"
tail -n 1 "$job/headless-install.txt"
(cd "$home" && find .local/share/Orvale .local/share/applications Desktop -type f | sort)

# The installer with its window (on a virtual display when there is none), clicked through as a
# user does (screenshots of the setup window, its progress when caught, and its end), then
# uninstalled.
bash scripts/run-vokinst.sh "$bin" "$job/installer"

if [ "$(machine_id_folders)" != "$machine_id_folders_before" ]; then
  echo "run.sh: the machine's device id store or lock folders changed" >&2
  exit 1
fi
echo "device id store and lock folders of the machine: as they were"
echo "kept for reading: $job (host-demo, steadi-host, headless-install, installer)"
