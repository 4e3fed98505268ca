#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite. Tests that need an X
# display run under a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh "$@"
build_dir=${OV_BUILD_DIR:-build}
cd "$build_dir"
xvfb-run -a ctest --output-on-failure --no-tests=error -j "$(nproc)"
