#!/usr/bin/env bash
# Builds the benchmarks (Release, -DOV_BENCH=ON, without the tests) into
# ${OV_BUILD_DIR:-build-bench}, runs each one OV_BENCH_RUNS times (3) pinned to the cores in
# OV_BENCH_CPUS and prints, per row, our figure, the peer's and their ratio as min / median / max
# of the runs, with the goal and whether the median meets it. Arguments name the benchmarks to run
# (all when none), e.g.
#   bash scripts/bench.sh alog_bench ovbase_http_bench
# OV_BENCH_CPUS defaults to the last three of the cores this script may run on (all of them when
# fewer than four), so `taskset -c 4-7 bash scripts/bench.sh` pins every run to cores 5-7.
# Each benchmark's rows come out as a Markdown table. A benchmark fails when a run fails, prints
# no rows, or leaves out a row (or a goal's figure) that another run printed; and when a row holds
# a figure that is no finite number at or above 0, no unit ("cost" or "rate"), a ratio its own
# figures do not give by that unit (ours over the peer's for a cost; the peer's over ours for a
# rate) or whose quotient is not finite (a peer of 0, or figures too far apart), a goal that
# cannot be read, or a unit, peer or goal that differs between runs, or when two rows' texts
# differ only in spaces (of any kind, zero-width ones included) or case: stderr names the
# benchmark and the row. A verdict whose runs fell on both sides of its goal is marked ("met; met
# in 2 of 3 runs") and listed at the end.
# OV_BENCH_PAGE=docs/BENCHMARKS.md (with no names: a run of them all) also writes the machine's
# lines (the revision measured, the processor, its cores, the load), that list and every table of
# the run into that page, between its "<!-- bench.sh NAME -->" ("machine", "turning" or a
# benchmark) and "<!-- /bench.sh -->" marks, and only when the marks pair up (each block closed
# before the next opens, none stray or mistyped, one block per name), every benchmark the page
# marks ran and succeeded, kept every goal row the page shows and held each to the goal the page
# shows, from no fewer runs than the page's machine lines state: otherwise the page stays as it
# was, the line of a bad mark, the missing or failed benchmarks and the lost or changed rows are
# named and the exit status is not 0. OV_BENCH_GOALS_CHANGED=1 says the goals that differ from the
# page's were changed on purpose, and lets the run write them (change the page's text that names
# them in the same change). Every run gets a throw-away HOME, XDG folders and TMPDIR (below the
# caller's TMPDIR), removed after it; what a run leaves in its TMPDIR is reported.
# OV_BENCH_KEEP=<folder> keeps every run's raw rows there; OV_BENCH_NO_BUILD=1 runs what is built.
set -euo pipefail
case "${1:-}" in
  -h | --help)
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
    exit 0
    ;;
  -*)
    echo "bench.sh: unknown option $1 (try --help)" >&2
    exit 2
    ;;
esac
page=${OV_BENCH_PAGE:-}
if [ -n "$page" ]; then
  if [ ! -f "$page" ]; then
    echo "bench.sh: no page $page to write the tables into" >&2
    exit 2
  fi
  # The page says which machine and run every table comes from: one run of them all.
  if [ $# -gt 0 ]; then
    echo "bench.sh: OV_BENCH_PAGE takes a run of every benchmark, not of some" >&2
    exit 2
  fi
  page=$(realpath "$page")
fi

# Whether the page's marks pair up: each "<!-- bench.sh NAME -->" closed by "<!-- /bench.sh -->"
# before the next opens, one block per name, and no other line that starts as a mark or names
# bench.sh in one. Anything else would make the rewrite swallow the hand-written text after a
# block. Names the line of each bad mark on stderr.
marks_pair_up() {
  awk -v page="$1" '
    function bad(line, why) {
      printf "bench.sh: %s:%d: %s\n", page, line, why > "/dev/stderr"
      refused = 1
    }
    /^<!-- bench\.sh [a-z0-9_]+ -->$/ {
      if (open) bad(FNR, "a block opened inside the block of line " open ", which is not closed")
      if ($3 in first) bad(FNR, "a second block for " $3 " (the first opens at line " first[$3] ")")
      else first[$3] = FNR
      open = FNR
      next
    }
    /^<!-- \/bench\.sh -->$/ {
      if (!open) bad(FNR, "a closing mark with no block open")
      open = 0
      next
    }
    /^[[:space:]]*<!/ && tolower($0) ~ /bench/ || /bench\.sh.*-+>/ && $0 !~ /`[^`]*bench\.sh[^`]*`/ {
      bad(FNR, "a mark that is neither \"<!-- bench.sh NAME -->\" nor \"<!-- /bench.sh -->\": " $0)
    }
    END {
      if (open) bad(open, "a block that is never closed (no \"<!-- /bench.sh -->\" after it)")
      exit refused
    }' "$1"
}
if [ -n "$page" ] && ! marks_pair_up "$page"; then
  echo "bench.sh: $page left as it was: its marks do not pair up" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
build_dir=${OV_BUILD_DIR:-build-bench}
runs=${OV_BENCH_RUNS:-3}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
  echo "bench.sh: OV_BENCH_RUNS is $runs, not a number of runs" >&2
  exit 2
fi

# The lines of the page on stdin between "<!-- bench.sh NAME -->" and the next "<!-- /bench.sh -->".
page_block() {
  awk -v mark="<!-- bench.sh $1 -->" '$0 == mark { inside = 1; next }
    /^<!-- \/bench\.sh -->$/ { inside = 0 } inside'
}

# The page's text reads its figures as the spread of as many runs as its machine lines state:
# fewer would put a thinner run under the same words.
if [ -n "$page" ]; then
  page_runs=$(page_block machine < "$page" |
    sed -n 's/^- every benchmark run \([0-9]*\) times,.*/\1/p' | head -n 1)
  if [ -n "$page_runs" ] && [ "$runs" -lt "$page_runs" ]; then
    echo "bench.sh: $page left as it was: its machine lines state \"every benchmark run" \
      "$page_runs times\", and this run would make $runs (OV_BENCH_RUNS)" >&2
    exit 2
  fi
fi

# The cores this script may run on (its affinity, as taskset or a container set it), one by one.
allowed_list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' "/proc/$$/status")
allowed=()
IFS=, read -r -a ranges <<< "$allowed_list"
for range in "${ranges[@]}"; do
  if [[ $range == *-* ]]; then
    for ((core = ${range%-*}; core <= ${range#*-}; core++)); do allowed+=("$core"); done
  else
    allowed+=("$range")
  fi
done
if [ "${#allowed[@]}" -ge 4 ]; then chosen=("${allowed[@]: -3}"); else chosen=("${allowed[@]}"); fi
cpus=${OV_BENCH_CPUS:-$(IFS=,; echo "${chosen[*]}")}

for wanted in "$@"; do
  if [ "${OV_BENCH_NO_BUILD:-0}" = 1 ] && [ ! -x "$build_dir/bin/$wanted" ]; then
    echo "bench.sh: no benchmark $wanted in $build_dir/bin" >&2
    exit 2
  fi
done
if [ "${OV_BENCH_NO_BUILD:-0}" != 1 ]; then
  bash scripts/install-deps.sh
  OV_BUILD_DIR=$build_dir bash scripts/build.sh -DOV_BENCH=ON -DOV_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release
fi
for wanted in "$@"; do
  if [ ! -x "$build_dir/bin/$wanted" ]; then
    echo "bench.sh: no benchmark $wanted in $build_dir/bin" >&2
    exit 2
  fi
done
# The page's head speaks for every table on it, so a build folder that lacks one of the page's
# benchmarks (an older build, a renamed benchmark) may not rewrite it.
if [ -n "$page" ]; then
  marked=$(sed -n 's/^<!-- bench\.sh \([a-z0-9_]*\) -->$/\1/p' "$page" |
    grep -vxE 'machine|turning' || true)
  missing=()
  for name in $marked; do
    [ -x "$build_dir/bin/$name" ] || missing+=("$name")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "bench.sh: $page left as it was: no ${missing[*]} in $build_dir/bin" >&2
    exit 2
  fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
raw=${OV_BENCH_KEEP:-$work/raw}
mkdir -p "$raw" "$work/blocks"

pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c "$cpus"); fi

# Runs a benchmark with a HOME, XDG folders and TMPDIR of its own, and removes them after it;
# whatever it left in its TMPDIR is named on stderr.
run_alone() {
  local name=$1 home="$work/home"
  shift
  rm -rf "$home"
  mkdir -m 700 "$home"
  mkdir -m 700 "$home/tmp" "$home/config" "$home/data" "$home/cache" "$home/state" "$home/run"
  local status=0
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/run" \
    TMPDIR="$home/tmp" "$@" || status=$?
  local left
  left=$(cd "$home/tmp" && ls -A)
  if [ -n "$left" ]; then echo "bench.sh: $name left in its TMPDIR:" $left >&2; fi
  rm -rf "$home"
  return $status
}

processor=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //' || true)
# The code measured: the commit, and whether files it tracks differ from it (the page excepted,
# whose text may change by hand before a refresh).
if revision=$(git rev-parse --short=12 HEAD 2>/dev/null); then
  changed=$(git status --porcelain --untracked-files=no |
    awk -v page="${page:+$(realpath --relative-to=. "$page")}" 'substr($0, 4) != page' | wc -l)
  if [ "$changed" -gt 0 ]; then
    revision="revision $revision with $changed changed files not committed"
  else
    revision="revision $revision"
  fi
else
  revision="no git revision (not a git checkout)"
fi
machine="- $revision
- ${processor:-an unnamed processor}, $(nproc --all) cores; this run was allowed \
${#allowed[@]} of them ($allowed_list)
- every benchmark run $runs times, pinned to cores $cpus"
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
echo "$machine"
started=$SECONDS

# Each table row on stdin as what it measured (its first cell), a tab and its goal ("-" for none;
# its last cell without the verdict).
row_goals() {
  awk -F' [|] ' '/^[|] / && $1 != "| measured" {
    goal = $NF; sub(/ [|]$/, "", goal)
    split(goal, g, " ")
    goal = (goal ~ /^(ours|ratio) (<=|>=|==) [0-9]/) ? g[1] " " g[2] " " g[3] : "-"
    sub(/^[|] /, "", $1)
    print $1 "\t" goal
  }'
}

# Each line on stdin that reads as an earlier one, as "earlier<tab>line": case folded, every kind of
# space (no-break, thin, ideographic, ...) read as one, invisible characters (zero-width spaces
# and joiners, soft hyphens) dropped, and spaces at either end ignored. The lines come unsorted:
# a locale's collation may rank two such lines equal, and sort -u would keep only one.
read_alike() {
  perl -CSD -Mfeature=fc -ne 'chomp; my $k = fc($_);
    $k =~ s/\p{Default_Ignorable_Code_Point}+//g;
    $k =~ s/\p{White_Space}+/ /g;
    $k =~ s/^ | $//g;
    if (exists $first{$k}) { print "$first{$k}\t$_\n" } else { $first{$k} = $_ }'
}

# Whether the benchmark named first is among the names that follow (all are when none follow).
selected() {
  local name=$1
  shift
  [ $# -eq 0 ] && return 0
  for wanted in "$@"; do [ "$wanted" = "$name" ] && return 0; done
  return 1
}

status=0
benches=0
failed=()
for bench in "$build_dir"/bin/*_bench; do
  [ -x "$bench" ] || continue
  name=$(basename "$bench")
  selected "$name" "$@" || continue
  benches=$((benches + 1))
  echo
  echo "== $name ($runs runs; each figure min / median / max)"
  block="$work/blocks/$name"
  echo > "$block"
  bench_status=0
  for run in $(seq 1 "$runs"); do
    if ! run_alone "$name" "${pin[@]}" "$bench" >"$raw/$name.$run" 2>"$raw/$name.$run.err"; then
      echo "run $run failed:" >&2
      tail -5 "$raw/$name.$run.err" >&2
      echo "Run $run of $runs failed: $(tail -1 "$raw/$name.$run.err")" >> "$block"
      bench_status=1
    fi
  done
  awk -F' [|] ' -v runs="$runs" -v name="$name" -v turning_rows="$work/turning_rows" '
    function fmt(v) {
      if (v == "-") return "-"
      a = v < 0 ? -v : v
      if (a >= 1000) return sprintf("%.0f", v)
      if (a >= 100) return sprintf("%.1f", v)
      return sprintf("%.3g", v)
    }
    function sorted3(list, out,   n, i, j, t) {
      n = split(list, out, " ")
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (out[j] + 0 < out[i] + 0) {
        t = out[i]; out[i] = out[j]; out[j] = t
      }
      return n
    }
    function spread(list,   v, n, mid) {
      n = sorted3(list, v)
      if (n == 0) return "-"
      mid = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      return fmt(v[1]) " / " fmt(mid) " / " fmt(v[n])
    }
    function median(list,   v, n) {
      n = sorted3(list, v)
      if (n == 0) return ""
      return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    # Whether a figure meets the goal "<subject> <op> <limit>"; -1 for a goal it cannot read.
    function meets(value, goal,   g) {
      split(goal, g, " ")
      if (g[2] == "<=") return value <= g[3] + 0
      if (g[2] == ">=") return value >= g[3] + 0
      if (g[2] == "==") return value == g[3] + 0
      return -1
    }
    # The figures of the row that its goal reads: ours, or the ratio.
    function judged(k, goal,   g) {
      split(goal, g, " ")
      return g[1] == "ours" ? ours[k] : ((k in ratio) ? ratio[k] : "")
    }
    # The verdict on the median, and, when the runs fell on both sides of the goal, how many met.
    function judge(k, goal,   list, value, verdict, v, n, i, met) {
      if (goal == "-") return ""
      list = judged(k, goal)
      value = median(list)
      if (value == "") return "(no figure)"
      met = meets(value, goal)
      if (met < 0) return "?"
      verdict = met ? "met" : "MISSED"
      n = split(list, v, " ")
      met = 0
      for (i = 1; i <= n; i++) met += meets(v[i], goal)
      if (met == 0 || met == n) return verdict
      turning[k] = 1
      return sprintf("%s; met in %d of %d runs", verdict, met, n)
    }
    # Every figure is a time, a size, a count, a rate or a ratio of two of them: a finite number
    # at or above 0 (1e999 reads as infinite).
    function number(v) {
      return v ~ /^[0-9]+([.][0-9]*)?(e[-+]?[0-9]+)?$/ && v + 0 <= 1.7976931348623157e308
    }
    # A goal judge() reads: "-" for none, or "ours" or "ratio", then "<=", ">=" or "==", then a
    # limit.
    function readable(goal) {
      return goal == "-" || goal ~ /^(ours|ratio) (<=|>=|==) [0-9]+([.][0-9]*)?$/
    }
    # The quotient that the ratio of a row is, by its unit: ours over the peer figure for a cost,
    # the peer figure over ours for a rate; "" when it is no finite number (a divisor of 0, or one
    # so much smaller than the other figure, a denormal among them, that the quotient overflows),
    # which any printed ratio would seem to follow.
    function quotient(unit, o, p,   top, bottom, q) {
      top = unit == "rate" ? p : o
      bottom = unit == "rate" ? o : p
      if (bottom == 0) return ""
      q = top / bottom
      return (q == q && q <= 1.7976931348623157e308) ? q : ""
    }
    # Whether a ratio is the quotient that the figures of its row give. A row prints six digits,
    # so rounding moves a recomputed ratio by a few parts in a million; a ratio off by more than a
    # thousandth of itself (the page shows three digits) is another figure.
    function follows(expected, r,   off) {
      off = r - expected
      if (off < 0) off = -off
      return off <= expected / 1000
    }
    # The run is the suffix of the file name: a run that printed nothing has no line to count.
    FNR == 1 { run = FILENAME; sub(/.*[.]/, "", run) }
    # The notes of every run, each text once, with the runs it came from when not all of them.
    $1 == "note" {
      if (!($3 in note_runs)) { notes[++note_count] = $3; note_runs[$3] = run; note_seen[$3] = 1 }
      else if (note_last[$3] != run) { note_runs[$3] = note_runs[$3] ", " run; note_seen[$3]++ }
      note_last[$3] = run
      next
    }
    $1 != "row" { next }
    # row | bench | measured | unit | ours | peer | peer value | ratio | goal
    {
      key = $3
      # Which way the ratio is taken follows from the unit the row states, not from its words.
      if ($4 != "cost" && $4 != "rate") {
        if (!(key in unitless))
          printf "bench.sh: %s printed \"%s\" with no unit it is measured in (cost or rate):" \
                 " \"%s\"\n", name, key, $4 > "/dev/stderr"
        unitless[key] = 1
      # A figure that is no finite number (a rate of nothing done: inf, nan), or below 0, would be
      # judged as one.
      } else if (!number($5) || !number($7) || ($8 != "-" && !number($8))) {
        if (!(key in not_a_number))
          printf "bench.sh: %s printed a figure of \"%s\" that is no number, or not finite, or" \
                 " below 0: ours %s, peer %s, ratio %s\n", name, key, $5, $7, $8 > "/dev/stderr"
        not_a_number[key] = 1
      } else if ($8 != "-" && !(key in unfollowed)) {
        expected = quotient($4, $5 + 0, $7 + 0)
        if (expected == "") {
          printf "bench.sh: %s printed \"%s\" with a ratio %s although its figures, ours %s and" \
                 " the peer %s, give no finite quotient for a %s\n", name, key, $8, $5, $7,
                 $4 > "/dev/stderr"
          unfollowed[key] = 1
        } else if (!follows(expected, $8 + 0)) {
          printf "bench.sh: %s printed \"%s\" with a ratio %s that its figures, ours %s and" \
                 " the peer %s, do not give for a %s\n", name, key, $8, $5, $7, $4 > "/dev/stderr"
          unfollowed[key] = 1
        }
      }
      if (!readable($9) && !(key in unreadable)) {
        printf "bench.sh: %s printed \"%s\" with a goal it cannot read: \"%s\" (ours or ratio," \
               " then <=, >= or ==, then a number)\n", name, key, $9 > "/dev/stderr"
        unreadable[key] = 1
      }
      if ((key in seen) && ($6 != peer[key] || $9 != goal[key]) && !(key in unsteady)) {
        # The table names one peer and one goal for every run of a row.
        printf "bench.sh: %s printed \"%s\" with the peer \"%s\" and the goal \"%s\" in one" \
               " run, and \"%s\" and \"%s\" in another\n", name, key, peer[key], goal[key], $6,
               $9 > "/dev/stderr"
        unsteady[key] = 1
      }
      if ((key in seen) && $4 != unit[key] && !(key in unsteady)) {
        printf "bench.sh: %s printed \"%s\" as a %s in one run and a %s in another\n", name,
               key, unit[key], $4 > "/dev/stderr"
        unsteady[key] = 1
      }
      # Two rows of one run with the same text would be merged into one: say so and fail.
      times = ++in_run[run, key]
      if (times == 1) row_runs[key]++
      if (times == 2) twice[key] = 1
      if (!(key in seen)) {
        seen[key] = 1; order[++rows] = key; unit[key] = $4; peer[key] = $6; goal[key] = $9
      }
      ours[key] = ours[key] " " $5
      peerv[key] = peerv[key] " " $7
      if ($8 != "-") ratio[key] = ratio[key] " " $8
    }
    # A run that lost a row, or a goal without its figure in every run, measured less than the
    # table would claim.
    function incomplete(k,   list, n, v) {
      if (row_runs[k] < runs) {
        printf "bench.sh: %s printed \"%s\" in %d of %d runs\n", name, k, row_runs[k],
               runs > "/dev/stderr"
        return 1
      }
      if (goal[k] == "-") return 0
      list = judged(k, goal[k])
      n = split(list, v, " ")
      if (n < runs) {
        printf "bench.sh: %s has no figure for the goal of \"%s\" in %d of %d runs\n", name, k,
               runs - n, runs > "/dev/stderr"
        return 1
      }
      return 0
    }
    END {
      for (i = 1; i <= note_count; i++) {
        k = notes[i]
        if (note_seen[k] == runs) print k "."
        else printf "%s (run%s %s).\n", k, (note_seen[k] > 1 ? "s" : ""), note_runs[k]
      }
      if (note_count > 0) print ""
      for (k in twice) {
        printf "bench.sh: %s prints two rows as \"%s\"\n", name, k > "/dev/stderr"
        failed = 1
      }
      for (k in not_a_number) failed = 1
      for (k in unfollowed) failed = 1
      for (k in unreadable) failed = 1
      for (k in unitless) failed = 1
      for (k in unsteady) failed = 1
      if (rows == 0) {
        printf "bench.sh: %s printed no rows\n", name > "/dev/stderr"
        failed = 1
      }
      print "| measured | ours | peer | ratio (above 1: ours worse) | goal |"
      print "|---|---:|---:|---:|---|"
      for (i = 1; i <= rows; i++) {
        k = order[i]
        if (incomplete(k)) failed = 1
        r = (k in ratio) ? spread(ratio[k]) : "-"
        verdict = judge(k, goal[k])
        printf "| %s | %s | %s: %s | %s | %s%s |\n", k, spread(ours[k]), peer[k],
               spread(peerv[k]), r, goal[k], verdict == "" ? "" : " " verdict
        if (k in turning)
          printf "| %s | %s | %s | %s %s |\n", name, k, spread(judged(k, goal[k])), goal[k],
                 verdict >> turning_rows
      }
      exit failed
    }' $(for run in $(seq 1 "$runs"); do echo "$raw/$name.$run"; done) >> "$block" || bench_status=1
  # Rows whose texts read alike look like one row on the page, and a goal on either would seem to
  # move between them.
  while IFS=$'\t' read -r first second; do
    echo "bench.sh: $name printed \"$first\" and \"$second\", rows whose texts differ only in" \
      "spaces or case" >&2
    bench_status=1
  done < <(for run in $(seq 1 "$runs"); do cat "$raw/$name.$run"; done |
    awk -F' [|] ' '$1 == "row" && !seen[$3]++ { print $3 }' | read_alike)
  echo >> "$block"
  if [ "$bench_status" != 0 ]; then
    failed+=("$name")
    status=1
  fi
  grep -v '^Run [0-9]* of [0-9]* failed: \|^$' "$block" || true
done

# The verdicts whose own runs fell on both sides of their goal, worked out above from the figures.
{
  echo
  if [ -s "$work/turning_rows" ]; then
    echo "Verdicts of this run that turned between its own runs: the goal was met in some of the"
    echo "row's runs and missed in others (the figure the goal reads, min / median / max)."
    echo
    echo "| benchmark | measured | figure the goal reads | goal and verdict |"
    echo "|---|---|---:|---|"
    cat "$work/turning_rows"
  else
    echo "No verdict of this run turned between its own runs: each goal's runs all met it or all"
    echo "missed it."
  fi
  echo
} > "$work/turning"
echo
grep -v '^$' "$work/turning"

took=$((SECONDS - started))
finished="- load average $load_at_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end
- $benches benchmarks took $((took / 60)) min $((took % 60)) s (the build not counted), on \
$(date -u '+%-d %B %Y')"
echo
echo "$finished"

# The page's blocks of the benchmarks that ran, and its machine line, replaced by this run's; each
# block stays where the page has it, and the page is rewritten through a temp file beside it.
if [ -n "$page" ]; then
  not_run=()
  for name in $marked; do [ -f "$work/blocks/$name" ] || not_run+=("$name"); done
  # A goal the page showed and this run no longer measures (a row lost or renamed) would vanish
  # from the page unnoticed; one that moved would change under the text that names it.
  lost=()
  moved=()
  for name in $marked; do
    [ -f "$work/blocks/$name" ] || continue
    while IFS=$'\t' read -r what row page_goal run_goal; do
      if [ "$what" = lost ]; then
        lost+=("$name \"$row\"")
      else
        moved+=("$name \"$row\": the page's goal \"$page_goal\", this run's \"$run_goal\"")
      fi
    done < <(awk -F'\t' 'NR == FNR { run[$1] = $2; next }
        !($1 in run) { if ($2 != "-") print "lost\t" $1; next }
        run[$1] != $2 { print "moved\t" $1 "\t" $2 "\t" run[$1] }' \
      <(row_goals < "$work/blocks/$name") <(page_block "$name" < "$page" | row_goals))
  done
  goals_changed=${OV_BENCH_GOALS_CHANGED:-0}
  for row in "${moved[@]}"; do
    if [ "$goals_changed" = 1 ]; then
      echo "bench.sh: a goal changed on purpose (OV_BENCH_GOALS_CHANGED=1): $row" >&2
    fi
  done
  if [ "${#failed[@]}" -gt 0 ] || [ "${#not_run[@]}" -gt 0 ] || [ "${#lost[@]}" -gt 0 ] ||
    { [ "${#moved[@]}" -gt 0 ] && [ "$goals_changed" != 1 ]; }; then
    if [ "${#failed[@]}" -gt 0 ] || [ "${#not_run[@]}" -gt 0 ]; then
      echo "bench.sh: $page left as it was:${failed[*]:+ ${failed[*]} failed}${not_run[*]:+;\
 ${not_run[*]} did not run}" >&2
    fi
    for row in "${lost[@]}"; do
      echo "bench.sh: $page left as it was: no goal row $row in this run (a row renamed or" \
        "dropped on purpose is changed on the page by hand first)" >&2
    done
    if [ "$goals_changed" != 1 ]; then
      for row in "${moved[@]}"; do
        echo "bench.sh: $page left as it was: a goal differs from the page's: $row (a goal" \
          "changed on purpose is written with OV_BENCH_GOALS_CHANGED=1, and the page's text" \
          "that names it changed with it)" >&2
      done
    fi
    exit 1
  fi
  cp "$work/turning" "$work/blocks/turning"
fi
if [ -n "$page" ]; then
  # The page may have been edited while the benchmarks ran.
  if ! marks_pair_up "$page"; then
    echo "bench.sh: $page left as it was: its marks do not pair up" >&2
    exit 1
  fi
  printf '\n%s\n%s\n\n' "$machine" "$finished" > "$work/blocks/machine"
  next_page=$(mktemp "$(dirname "$page")/.bench-page.XXXXXX")
  awk -v blocks="$work/blocks" '
    match($0, /^<!-- bench\.sh [a-z0-9_]+ -->$/) {
      print
      name = $3
      file = blocks "/" name
      if ((getline line < file) > 0) {
        do print line; while ((getline line < file) > 0)
        close(file)
        replaced[name] = 1
        skipping = 1
      }
      next
    }
    /^<!-- \/bench\.sh -->$/ { skipping = 0 }
    !skipping { print }
    END { for (name in replaced) printf "%s\n", name > (blocks "/.written") }
  ' "$page" > "$next_page"
  for block in "$work"/blocks/*; do
    name=$(basename "$block")
    grep -qx "$name" "$work/blocks/.written" 2>/dev/null ||
      echo "bench.sh: $page has no block for $name (<!-- bench.sh $name -->)" >&2
  done
  chmod --reference="$page" "$next_page"
  mv "$next_page" "$page"
  echo "bench.sh: wrote the run's tables into $page"
fi
exit $status
