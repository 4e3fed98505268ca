#!/usr/bin/env bash
# scripts/bench.sh's page mode against a build folder of stub benchmarks: the page is rewritten
# only when every benchmark it marks ran, succeeded, printed rows and kept every goal row the page
# had; otherwise it stays byte for byte as it was, the exit status is not 0 and stderr names the
# benchmark or row. A verdict whose runs fell on both sides of its goal is marked on the page.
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

# A stub benchmark: prints rows by its kind and exits with the given status. Kinds: "ok" (a row
# without a goal and one held to a goal, met), "infinite" (the goal's ratio "inf", as a rate of
# nothing done gives), "silent" (no row), "lost" (the goal row left out), "turning" (the goal met
# in runs 1 and 3, missed in run 2), "lost_once" (the goal row left out of run 2); the runs are
# counted in a file beside the stub.
stub_bench() {
  local bin=$1 name=$2 exit_status=$3 kind=$4
  local work_row="echo 'row | $name | stub work (ms) | 1 | stub peer | 2 | 0.5 | -'"
  local goal_row="echo \"row | $name | stub goal (ms) | 1 | stub peer | 2 | \$ratio | ratio <= 1\""
  {
    echo '#!/bin/sh'
    echo 'ratio=0.5'
    case $kind in
      ok) printf '%s\n%s\n' "$work_row" "$goal_row" ;;
      infinite) printf 'ratio=inf\n%s\n%s\n' "$work_row" "$goal_row" ;;
      silent) ;;
      lost) echo "$work_row" ;;
      turning | lost_once)
        echo "echo x >> '$bin/$name.runs'"
        echo "$work_row"
        if [ "$kind" = turning ]; then
          echo "[ \$(wc -l < '$bin/$name.runs') -eq 2 ] && ratio=1.5"
          echo "$goal_row"
        else
          echo "[ \$(wc -l < '$bin/$name.runs') -eq 2 ] || $goal_row"
        fi
        ;;
    esac
    echo "exit $exit_status"
  } > "$bin/$name"
  chmod +x "$bin/$name"
}

page_text='# Benchmarks
<!-- bench.sh machine -->
old machine
<!-- /bench.sh -->
<!-- bench.sh turning -->
old turning
<!-- /bench.sh -->
<!-- bench.sh alpha_bench -->
old alpha
| measured | ours | peer | ratio (above 1: ours worse) | goal |
|---|---:|---:|---:|---|
| stub work (ms) | 1 / 1 / 1 | stub peer: 2 / 2 / 2 | 0.5 / 0.5 / 0.5 | - |
| stub goal (ms) | 1 / 1 / 1 | stub peer: 2 / 2 / 2 | 0.5 / 0.5 / 0.5 | ratio <= 1 met |
<!-- /bench.sh -->
<!-- bench.sh beta_bench -->
old beta
<!-- /bench.sh -->'

# Each case: a name, the stub benchmarks built (name:exit status:kind), and what stderr must name
# when the page is to be left as it was, or "-" when it is to be written; then a line the written
# page must hold.
while IFS='|' read -r case_name built named written; do
  dir="$work/$case_name"
  mkdir -p "$dir/bin"
  for stub in $built; do
    IFS=: read -r stub_name stub_status stub_kind <<< "$stub"
    stub_bench "$dir/bin" "$stub_name" "$stub_status" "$stub_kind"
  done
  printf '%s\n' "$page_text" > "$dir/page.md"
  cp "$dir/page.md" "$dir/page.before"
  OV_BENCH_NO_BUILD=1 OV_BUILD_DIR="$dir" OV_BENCH_RUNS=3 OV_BENCH_PAGE="$dir/page.md" \
    bash "$bench_sh" > "$dir/out" 2> "$dir/err"
  status=$?
  if [ "$named" = - ]; then
    [ "$status" -eq 0 ] || fail "$case_name: exit $status, stderr: $(cat "$dir/err")"
    ! grep -q '^old ' "$dir/page.md" ||
      fail "$case_name: an old block stayed: $(cat "$dir/page.md")"
    [ "$(grep -c '^| stub work (ms) |' "$dir/page.md")" -eq 2 ] ||
      fail "$case_name: not both tables written: $(cat "$dir/page.md")"
    grep -qxF "$written" "$dir/page.md" ||
      fail "$case_name: no line \"$written\" on the page: $(cat "$dir/page.md")"
  else
    [ "$status" -ne 0 ] || fail "$case_name: exit 0 from a partial run"
    cmp -s "$dir/page.md" "$dir/page.before" ||
      fail "$case_name: the page was changed: $(cat "$dir/page.md")"
    grep -qF "$named" "$dir/err" || fail "$case_name: $named not named: $(cat "$dir/err")"
  fi
done <<'EOF_CASES'
one_of_two_built|alpha_bench:0:ok|beta_bench|
one_failed|alpha_bench:0:ok beta_bench:3:ok|beta_bench|
none_built||alpha_bench|
all_succeeded|alpha_bench:0:ok beta_bench:0:ok|-|| stub goal (ms) | 1 / 1 / 1 | stub peer: 2 / 2 / 2 | 0.5 / 0.5 / 0.5 | ratio <= 1 met |
one_more_than_marked|alpha_bench:0:ok beta_bench:0:ok gamma_bench:0:ok|-|No verdict of this run turned between its own runs: each goal's runs all met it or all
no_rows|alpha_bench:0:ok beta_bench:0:silent|beta_bench printed no rows|
goal_figure_no_number|alpha_bench:0:infinite beta_bench:0:ok|alpha_bench printed a figure of "stub goal (ms)" that is no number|
goal_row_lost|alpha_bench:0:lost beta_bench:0:ok|alpha_bench "stub goal (ms)"|
goal_row_lost_in_one_run|alpha_bench:0:lost_once beta_bench:0:ok|alpha_bench printed "stub goal (ms)" in 2 of 3 runs|
goal_turned_between_runs|alpha_bench:0:turning beta_bench:0:ok|-|| alpha_bench | stub goal (ms) | 0.5 / 0.5 / 1.5 | ratio <= 1 met; met in 2 of 3 runs |
EOF_CASES

[ "$failures" -eq 0 ] && echo "bench page test: passed"
