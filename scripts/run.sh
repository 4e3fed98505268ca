#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
"${OV_BUILD_DIR:-build}/bin/ovsmoke"
