#!/usr/bin/env bash
# scripts/bench.sh's page mode against a build folder of stub benchmarks: the page is rewritten
# only when every benchmark it marks ran and succeeded; otherwise it stays byte for byte as it
# was, the exit status is not 0 and stderr names the benchmark missing or failed.
set -uo pipefail
bench_sh=$(readlink -f "$(dirname "$0")/../../scripts/bench.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

# A benchmark that prints one row and exits with the given status.
stub_bench() {
  local bin=$1 name=$2 exit_status=$3
  printf '#!/bin/sh\necho "row | %s | stub work (ms) | 1 | stub peer | 2 | 0.5 | -"\nexit %s\n' \
    "$name" "$exit_status" > "$bin/$name"
  chmod +x "$bin/$name"
}

page_text='# Benchmarks
<!-- bench.sh machine -->
old machine
<!-- /bench.sh -->
<!-- bench.sh alpha_bench -->
old alpha
<!-- /bench.sh -->
<!-- bench.sh beta_bench -->
old beta
<!-- /bench.sh -->'

# Each case: a name, the stub benchmarks built (name:exit status), and the benchmark stderr must
# name, or "-" when the page is to be written.
while IFS='|' read -r case_name built named; do
  dir="$work/$case_name"
  mkdir -p "$dir/bin"
  for stub in $built; do stub_bench "$dir/bin" "${stub%:*}" "${stub#*:}"; done
  printf '%s\n' "$page_text" > "$dir/page.md"
  cp "$dir/page.md" "$dir/page.before"
  OV_BENCH_NO_BUILD=1 OV_BUILD_DIR="$dir" OV_BENCH_RUNS=1 OV_BENCH_PAGE="$dir/page.md" \
    bash "$bench_sh" > "$dir/out" 2> "$dir/err"
  status=$?
  if [ "$named" = - ]; then
    [ "$status" -eq 0 ] || fail "$case_name: exit $status, stderr: $(cat "$dir/err")"
    ! grep -q '^old ' "$dir/page.md" ||
      fail "$case_name: an old block stayed: $(cat "$dir/page.md")"
    [ "$(grep -c '^| stub work (ms) |' "$dir/page.md")" -eq 2 ] ||
      fail "$case_name: not both tables written: $(cat "$dir/page.md")"
  else
    [ "$status" -ne 0 ] || fail "$case_name: exit 0 from a partial run"
    cmp -s "$dir/page.md" "$dir/page.before" ||
      fail "$case_name: the page was changed: $(cat "$dir/page.md")"
    grep -q "$named" "$dir/err" || fail "$case_name: $named not named: $(cat "$dir/err")"
  fi
done <<'EOF_CASES'
one_of_two_built|alpha_bench:0|beta_bench
one_failed|alpha_bench:0 beta_bench:3|beta_bench
none_built||alpha_bench
all_succeeded|alpha_bench:0 beta_bench:0|-
one_more_than_marked|alpha_bench:0 beta_bench:0 gamma_bench:0|-
EOF_CASES

[ "$failures" -eq 0 ] && echo "bench page test: passed"
