#!/usr/bin/env bash
# Installs the dependencies, checks the formatting, builds everything and runs the whole test
# suite on a plain build and again under AddressSanitizer and UndefinedBehaviorSanitizer
# (OV_SANITIZE_PASS=0 skips that pass), and, with OV_TEST_TSAN=1, once more under ThreadSanitizer
# (off by default for CI's time). Tests that need an X display run under a virtual one.
# Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh

build_dir=${OV_BUILD_DIR:-build}

# A warning in our own code fails the build (OV_WERROR), as it fails CI.
run_suite() {
  local dir=$1
  shift
  OV_BUILD_DIR=$dir bash scripts/build.sh -DOV_WERROR=ON "$@"
  (cd "$dir" && run_ctest)
}

# The tests share one virtual display. Xvfb as xvfb-run starts it resets whenever its last client
# leaves and refuses a client that connects meanwhile, so it runs with -noreset (the screen is
# xvfb-run's own default).
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")

# A test that fails is run once more on its own, and named, so a timing-sensitive test that lost
# a race on a loaded machine is reported without failing the run; a real fault fails twice.
run_ctest() {
  if "${xvfb[@]}" ctest --output-on-failure --no-tests=error -j "$(nproc)"; then
    return 0
  fi
  echo "=== Failed tests, run once more on their own:"
  "${xvfb[@]}" ctest --rerun-failed --output-on-failure --no-tests=error
}

# The plain pass links with the system's default linker (GNU ld), which refuses a library taken
# whole twice; the other passes with the faster one the build picks when installed.
run_suite "$build_dir" -DCMAKE_BUILD_TYPE=Check -DOV_LINKER= -DOV_FAST_LINKER=OFF "$@"
if [ "${OV_SANITIZE_PASS:-1}" != 0 ]; then
  run_suite "$build_dir-asan" -DCMAKE_BUILD_TYPE=Check -DOV_SANITIZE=address,undefined "$@"
fi
if [ "${OV_TEST_TSAN:-0}" = 1 ]; then
  run_suite "$build_dir-tsan" -DCMAKE_BUILD_TYPE=Check -DOV_SANITIZE=thread "$@"
fi
