#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what clang-format (root .clang-format) makes of
# it, and lists the differences. Fix with: git ls-files '*.cc' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs -0 -r clang-format --dry-run -Werror
