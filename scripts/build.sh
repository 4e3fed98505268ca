#!/usr/bin/env bash
# Configures and builds everything into ${OV_BUILD_DIR:-build}. Extra arguments go to CMake.
# OV_JOBS bounds the parallel compiles; ccache, when installed, is used for rebuilds.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${OV_BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -G Ninja "${launcher[@]}" "$@"
cmake --build "$build_dir" -j "${OV_JOBS:-$(nproc)}"
