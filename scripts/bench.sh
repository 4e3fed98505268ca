#!/usr/bin/env bash
# Builds the benchmarks (Release, -DOV_BENCH=ON) into ${OV_BUILD_DIR:-build-bench} and runs each
# one; every benchmark prints its own table: what was measured, ours, the reference, the ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${OV_BUILD_DIR:-build-bench}
OV_BUILD_DIR=$build_dir bash scripts/build.sh -DOV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
for bench in "$build_dir"/bin/*_bench; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench"
done
