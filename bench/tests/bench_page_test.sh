#!/usr/bin/env bash
# scripts/bench.sh's page mode against a build folder of stub benchmarks: the page is rewritten
# only when its marks pair up, every benchmark it marks ran, succeeded, printed rows and kept every
# goal row the page had, with the goal the page had (unless the run is told the goals changed),
# every row states its unit, its figures are finite and not below 0, its ratio is the finite
# quotient its figures give by that unit, its goal is readable and the same in every run, no two
# rows differ only in spaces of any kind or case, and the run is no thinner than the page states;
# otherwise the page stays byte for byte as it was, the exit status is not 0 and stderr names the
# benchmark and row, or the line of the bad mark. A written page keeps its hand-written text and
# names the revision measured; a verdict whose runs fell on both sides of its goal is marked.
set -uo pipefail
bench_sh=$(readlink -f "$(dirname "$0")/../../scripts/bench.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work
# The stubs run on the first core this test may use, which the page's machine line then names.
OV_BENCH_CPUS=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$$/status")
export OV_BENCH_CPUS
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

# The stub benchmarks' program: `stub.sh NAME KIND STATUS BIN BEFORE` prints rows by its kind and
# exits with the status; its runs are counted in a file in BIN, and BEFORE is the copy of the page
# the test compares the page with. Kinds: "ok" (a row without a goal and one held to a goal, met),
# "infinite" and "overflowing" (the goal's ratio "inf", as a rate of nothing done gives, and
# "1e999"), "negative" (a time and a ratio below 0), "contradicting" (ours 10 ms, the peer's 1 ms,
# the ratio 0.1), "rate_upside_down" (a rate whose ratio is ours over the peer's), "rounded" (ratios
# as six digits print them, of a time and of a rate), "rate_unworded" (a rate held to a goal, its
# text without "ratio of times", at half the peer's rate), "rate_as_a_time" (that rate with the
# ratio a time would have), "unitless" (the goal row with no unit), "quotient_overflowing" (ours
# 1e300, the peer 1e-10: no finite quotient), "peer_denormal" (the peer 4.9e-324), "peer_zero" (the
# peer 0), "silent" (no row), "lost" (the goal row left out), "lost_once" (the goal row left out of
# run 2), "turning" (the goal met in runs 1 and 3, missed in run 2), "goal_changed" (another goal in
# run 2), "goal_dropped" (no goal in run 3), "peer_changed" (another peer in run 2),
# "goal_unreadable" ("ratio < 1"), "goal_none" (the goal row held to none), "page_edited" (a stray
# mark added to the page during run 1), and twins: a second goal row whose text is the first's with
# a trailing space ("spaced_twin"), a no-break, thin or zero-width space ("nbsp_twin", "thin_twin",
# "zero_width_twin") or in capitals ("case_twin").
cat > "$work/stub.sh" <<'EOF_STUB'
name=$1 kind=$2 exit_status=$3
runs_file="$4/$name.runs"
echo x >> "$runs_file"
run=$(wc -l < "$runs_file")
unit=cost ours=1 peer="stub peer" peer_value=2 ratio=0.5 goal="ratio <= 1" rows="work goal"
case $kind in
  infinite) ratio=inf ;;
  overflowing) ratio=1e999 ;;
  negative) ours=-1 ratio=-0.5 ;;
  contradicting) ours=10 peer_value=1 ratio=0.1 ;;
  rate_upside_down) rows="work goal rate" rate_ratio=2 ;;
  rounded) rows="work goal rate third" rate_ratio=0.5 ;;
  rate_unworded) rows="work goal speed" speed_ratio=2 ;;
  rate_as_a_time) rows="work goal speed" speed_ratio=0.5 ;;
  unitless) unit=- ;;
  quotient_overflowing) ours=1e300 peer_value=1e-10 ratio=1 ;;
  peer_denormal) peer_value=4.9e-324 ;;
  peer_zero) peer_value=0 ;;
  silent) rows= ;;
  lost) rows=work ;;
  lost_once) [ "$run" -eq 2 ] && rows=work ;;
  turning) [ "$run" -eq 2 ] && ours=3 ratio=1.5 ;;
  goal_changed) [ "$run" -eq 2 ] && goal="ratio <= 2" ;;
  goal_dropped) [ "$run" -eq 3 ] && goal=- ;;
  peer_changed) [ "$run" -eq 2 ] && peer="another peer" ;;
  goal_unreadable) goal="ratio < 1" ;;
  goal_none) goal=- ;;
  page_edited)
    # The page (and the copy the test compares it with) gains a stray mark while the run goes on.
    [ "$run" -eq 1 ] && echo '<!-- /bench.sh -->' | tee -a "$OV_BENCH_PAGE" >> "$5" ;;
  spaced_twin) rows="work goal twin" twin="stub goal (ms) " ;;
  nbsp_twin) rows="work goal twin" twin='stub\302\240goal (ms)' ;;
  thin_twin) rows="work goal twin" twin='stub\342\200\211goal (ms)' ;;
  zero_width_twin) rows="work goal twin" twin='stub goal\342\200\213 (ms)' ;;
  case_twin) rows="work goal twin" twin="Stub Goal (ms)" ;;
esac
for row in $rows; do
  case $row in
    work) echo "row | $name | stub work (ms) | cost | 1 | stub peer | 2 | 0.5 | -" ;;
    goal) echo "row | $name | stub goal (ms) | $unit | $ours | $peer | $peer_value | $ratio | $goal" ;;
    twin) printf "row | %s | $twin | cost | 1 | stub peer | 2 | 0.5 | ratio <= 1\n" "$name" ;;
    rate) echo "row | $name | stub rate (per second; ratio of times) | rate | 2 | stub peer | 1 |" \
      "$rate_ratio | -" ;;
    speed) echo "row | $name | stub speed (per second) | rate | 1 | stub peer | 2 | $speed_ratio |" \
      "ratio <= 1" ;;
    third) echo "row | $name | stub third (ms) | cost | 1 | stub peer | 3 | 0.333333 | -" ;;
  esac
done
exit "$exit_status"
EOF_STUB
stub_bench() {
  local bin=$1 name=$2 exit_status=$3 kind=$4
  printf '#!/bin/sh\nexec sh "%s" %s %s %s "%s" "%s"\n' "$work/stub.sh" "$name" "$kind" \
    "$exit_status" "$bin" "$bin/../page.before" > "$bin/$name"
  chmod +x "$bin/$name"
}

# The page's lines, numbered as the cases below name them; hand-written text between the blocks.
page_text='# Benchmarks
<!-- bench.sh machine -->
old machine
- every benchmark run 3 times, pinned to cores 0
<!-- /bench.sh -->
Hand-written text about the machine.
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
Hand-written text about alpha.
<!-- bench.sh beta_bench -->
old beta
<!-- /bench.sh -->
Hand-written text at the end.'

# Each case: a name, the runs asked for (OV_BENCH_RUNS; the page states 3), the stub benchmarks
# built (name:exit status:kind), a sed script that makes the page from the text above ("-" for
# none), OV_BENCH_GOALS_CHANGED, and what stderr must name when the page is to be left as it was,
# or "-" when it is to be written; then a line the written page must hold ("CPU" for the core).
while IFS='|' read -r case_name runs built edit goals_changed named written; do
  dir="$work/$case_name"
  mkdir -p "$dir/bin"
  for stub in $built; do
    IFS=: read -r stub_name stub_status stub_kind <<< "$stub"
    stub_bench "$dir/bin" "$stub_name" "$stub_status" "$stub_kind"
  done
  printf '%s\n' "$page_text" > "$dir/page.md"
  [ "$edit" = - ] || sed -i "$edit" "$dir/page.md"
  cp "$dir/page.md" "$dir/page.before"
  OV_BENCH_NO_BUILD=1 OV_BUILD_DIR="$dir" OV_BENCH_RUNS="$runs" OV_BENCH_PAGE="$dir/page.md" \
    OV_BENCH_GOALS_CHANGED="$goals_changed" bash "$bench_sh" > "$dir/out" 2> "$dir/err"
  status=$?
  if [ "$named" = - ]; then
    [ "$status" -eq 0 ] || fail "$case_name: exit $status, stderr: $(cat "$dir/err")"
    ! grep -q '^old ' "$dir/page.md" ||
      fail "$case_name: an old block stayed: $(cat "$dir/page.md")"
    [ "$(grep -c '^| stub work (ms) |' "$dir/page.md")" -eq 2 ] ||
      fail "$case_name: not both tables written: $(cat "$dir/page.md")"
    [ "$(grep '^Hand-written' "$dir/page.md")" = "$(grep '^Hand-written' "$dir/page.before")" ] ||
      fail "$case_name: the hand-written text changed: $(cat "$dir/page.md")"
    grep -q '^- \(revision [0-9a-f]\{12\}\|no git revision\)' "$dir/page.md" ||
      fail "$case_name: no revision on the page: $(cat "$dir/page.md")"
    written=${written//CPU/$OV_BENCH_CPUS}
    grep -qxF -e "$written" "$dir/page.md" ||
      fail "$case_name: no line \"$written\" on the page: $(cat "$dir/page.md")"
  else
    [ "$status" -ne 0 ] || fail "$case_name: exit 0 from a partial run"
    cmp -s "$dir/page.md" "$dir/page.before" ||
      fail "$case_name: the page was changed: $(cat "$dir/page.md")"
    grep -qF -e "$named" "$dir/err" || fail "$case_name: $named not named: $(cat "$dir/err")"
  fi
done <<'EOF_CASES'
one_of_two_built|3|alpha_bench:0:ok|-|0|beta_bench|
one_failed|3|alpha_bench:0:ok beta_bench:3:ok|-|0|beta_bench|
none_built|3||-|0|alpha_bench|
all_succeeded|3|alpha_bench:0:ok beta_bench:0:ok|-|0|-|| stub goal (ms) | 1 / 1 / 1 | stub peer: 2 / 2 / 2 | 0.5 / 0.5 / 0.5 | ratio <= 1 met |
one_more_than_marked|3|alpha_bench:0:ok beta_bench:0:ok gamma_bench:0:ok|-|0|-|No verdict of this run turned between its own runs: each goal's runs all met it or all
no_rows|3|alpha_bench:0:ok beta_bench:0:silent|-|0|beta_bench printed no rows|
goal_figure_no_number|3|alpha_bench:0:infinite beta_bench:0:ok|-|0|alpha_bench printed a figure of "stub goal (ms)" that is no number|
goal_row_lost|3|alpha_bench:0:lost beta_bench:0:ok|-|0|alpha_bench "stub goal (ms)"|
goal_row_lost_in_one_run|3|alpha_bench:0:lost_once beta_bench:0:ok|-|0|alpha_bench printed "stub goal (ms)" in 2 of 3 runs|
goal_turned_between_runs|3|alpha_bench:0:turning beta_bench:0:ok|-|0|-|| alpha_bench | stub goal (ms) | 0.5 / 0.5 / 1.5 | ratio <= 1 met; met in 2 of 3 runs |
goal_ratio_overflowing|3|alpha_bench:0:overflowing beta_bench:0:ok|-|0|alpha_bench printed a figure of "stub goal (ms)" that is no number, or not finite, or below 0: ours 1, peer 2, ratio 1e999|
figures_below_zero|3|alpha_bench:0:negative beta_bench:0:ok|-|0|alpha_bench printed a figure of "stub goal (ms)" that is no number, or not finite, or below 0: ours -1, peer 2, ratio -0.5|
ratio_not_from_its_figures|3|alpha_bench:0:ok beta_bench:0:contradicting|-|0|beta_bench printed "stub goal (ms)" with a ratio 0.1 that its figures, ours 10 and the peer 1, do not give|
rate_ratio_upside_down|3|alpha_bench:0:ok beta_bench:0:rate_upside_down|-|0|beta_bench printed "stub rate (per second; ratio of times)" with a ratio 2|
ratios_as_printed|3|alpha_bench:0:rounded beta_bench:0:ok|-|0|-|| stub third (ms) | 1 / 1 / 1 | stub peer: 3 / 3 / 3 | 0.333 / 0.333 / 0.333 | - |
goal_changed_between_runs|3|alpha_bench:0:goal_changed beta_bench:0:ok|-|0|alpha_bench printed "stub goal (ms)" with the peer "stub peer" and the goal "ratio <= 1" in one run, and "stub peer" and "ratio <= 2" in another|
goal_dropped_in_a_run|3|alpha_bench:0:goal_dropped beta_bench:0:ok|-|0|alpha_bench printed "stub goal (ms)" with the peer "stub peer" and the goal "ratio <= 1" in one run, and "stub peer" and "-" in another|
peer_changed_between_runs|3|alpha_bench:0:ok beta_bench:0:peer_changed|-|0|beta_bench printed "stub goal (ms)" with the peer "stub peer"|
goal_unreadable|3|alpha_bench:0:goal_unreadable beta_bench:0:ok|-|0|alpha_bench printed "stub goal (ms)" with a goal it cannot read: "ratio < 1"|
texts_differ_in_a_trailing_space|3|alpha_bench:0:ok beta_bench:0:spaced_twin|-|0|differ only in spaces or case|
fewer_runs_than_the_page_states|1|alpha_bench:0:ok beta_bench:0:ok|-|0|its machine lines state "every benchmark run 3 times", and this run would make 1|
more_runs_than_the_page_states|4|alpha_bench:0:ok beta_bench:0:ok|-|0|-|- every benchmark run 4 times, pinned to cores CPU
rate_without_the_words|3|alpha_bench:0:rate_unworded beta_bench:0:ok|-|0|-|| stub speed (per second) | 1 / 1 / 1 | stub peer: 2 / 2 / 2 | 2 / 2 / 2 | ratio <= 1 MISSED |
rate_with_the_ratio_of_a_time|3|alpha_bench:0:rate_as_a_time beta_bench:0:ok|-|0|alpha_bench printed "stub speed (per second)" with a ratio 0.5 that its figures, ours 1 and the peer 2, do not give for a rate|
row_without_a_unit|3|alpha_bench:0:unitless beta_bench:0:ok|-|0|alpha_bench printed "stub goal (ms)" with no unit it is measured in (cost or rate): "-"|
quotient_overflowing|3|alpha_bench:0:quotient_overflowing beta_bench:0:ok|-|0|alpha_bench printed "stub goal (ms)" with a ratio 1 although its figures, ours 1e300 and the peer 1e-10, give no finite quotient for a cost|
peer_denormal|3|alpha_bench:0:peer_denormal beta_bench:0:ok|-|0|alpha_bench printed "stub goal (ms)" with a ratio 0.5 although its figures, ours 1 and the peer 4.9e-324, give no finite quotient for a cost|
peer_zero|3|alpha_bench:0:peer_zero beta_bench:0:ok|-|0|alpha_bench printed "stub goal (ms)" with a ratio 0.5 although its figures, ours 1 and the peer 0, give no finite quotient for a cost|
texts_differ_in_a_no_break_space|3|alpha_bench:0:ok beta_bench:0:nbsp_twin|-|0|differ only in spaces or case|
texts_differ_in_a_thin_space|3|alpha_bench:0:ok beta_bench:0:thin_twin|-|0|differ only in spaces or case|
texts_differ_in_a_zero_width_space|3|alpha_bench:0:ok beta_bench:0:zero_width_twin|-|0|differ only in spaces or case|
texts_differ_in_case|3|alpha_bench:0:ok beta_bench:0:case_twin|-|0|differ only in spaces or case|
goal_loosened|3|alpha_bench:0:ok beta_bench:0:ok|15s/ratio <= 1 met/ratio <= 0.8 met/|0|a goal differs from the page's: alpha_bench "stub goal (ms)": the page's goal "ratio <= 0.8", this run's "ratio <= 1"|
goal_loosened_on_purpose|3|alpha_bench:0:ok beta_bench:0:ok|15s/ratio <= 1 met/ratio <= 0.8 met/|1|-|| stub goal (ms) | 1 / 1 / 1 | stub peer: 2 / 2 / 2 | 0.5 / 0.5 / 0.5 | ratio <= 1 met |
goal_taken_off|3|alpha_bench:0:goal_none beta_bench:0:ok|-|0|a goal differs from the page's: alpha_bench "stub goal (ms)": the page's goal "ratio <= 1", this run's "-"|
close_missing_at_the_end|3|alpha_bench:0:ok beta_bench:0:ok|20d|0|page.md:18: a block that is never closed|
close_missing_inside|3|alpha_bench:0:ok beta_bench:0:ok|16d|0|page.md:17: a block opened inside the block of line 10, which is not closed|
close_mistyped|3|alpha_bench:0:ok beta_bench:0:ok|16s#.*#<!-- /bench.sh->#|0|page.md:16: a mark that is neither|
close_with_a_trailing_space|3|alpha_bench:0:ok beta_bench:0:ok|16s/$/ /|0|page.md:16: a mark that is neither|
close_stray|3|alpha_bench:0:ok beta_bench:0:ok|17a <!-- /bench.sh -->|0|page.md:18: a closing mark with no block open|
page_marks_broken_during_the_run|3|alpha_bench:0:page_edited beta_bench:0:ok|-|0|page.md:22: a closing mark with no block open|
block_twice|3|alpha_bench:0:ok beta_bench:0:ok|20s#.*#<!-- /bench.sh -->\n<!-- bench.sh alpha_bench -->\nagain\n<!-- /bench.sh -->#|0|page.md:21: a second block for alpha_bench (the first opens at line 10)|
EOF_CASES

[ "$failures" -eq 0 ] && echo "bench page test: passed"
