#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the main job: the check of what the
# libraries export, then the host demo against a fake meeting server started for the run: the kit
# is initialised, a seeded user logs in (media engine and IM session included) and out again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
bin="${OV_BUILD_DIR:-build}/bin"
"$bin/ovsmoke"
OV_FAKE_SERVER_ARGS="--user demo:demo-password" bash scripts/with-fake-server.sh "$bin" bash -c \
  '"$0/ovhost" --server "$OV_FAKE_SERVER_URL" --ca "$OV_FAKE_SERVER_CA" --data "$TMPDIR/kit-data" \
     --user demo --password demo-password' \
  "$bin"
