#!/usr/bin/env bash
# Builds the benchmarks (Release, -DOV_BENCH=ON) into ${OV_BUILD_DIR:-build-bench}, runs each one
# OV_BENCH_RUNS times (3) pinned to the cores in OV_BENCH_CPUS (the last three) and prints, per
# row, our figure, the peer's and their ratio as min / median / max of the runs, with the goal and
# whether the median meets it. Arguments name the benchmarks to run (all when none), e.g.
#   bash scripts/bench.sh alog_bench ovbase_http_bench
# Each benchmark's rows come out as a Markdown table (docs/BENCHMARKS.md keeps the latest ones).
# OV_BENCH_KEEP=<folder> keeps every run's raw rows there; OV_BENCH_NO_BUILD=1 runs what is built.
set -euo pipefail
case "${1:-}" in
  -h | --help)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  -*)
    echo "bench.sh: unknown option $1 (try --help)" >&2
    exit 2
    ;;
esac
cd "$(dirname "$0")/.."
build_dir=${OV_BUILD_DIR:-build-bench}
runs=${OV_BENCH_RUNS:-3}
cores=$(nproc)
if [ "$cores" -ge 4 ]; then default_cpus="$((cores - 3))-$((cores - 1))"; else default_cpus="0-$((cores - 1))"; fi
cpus=${OV_BENCH_CPUS:-$default_cpus}
if [ "${OV_BENCH_NO_BUILD:-0}" != 1 ]; then
  bash scripts/install-deps.sh
  OV_BUILD_DIR=$build_dir bash scripts/build.sh -DOV_BENCH=ON -DCMAKE_BUILD_TYPE=Release
fi

raw=${OV_BENCH_KEEP:-$(mktemp -d)}
mkdir -p "$raw"
[ -n "${OV_BENCH_KEEP:-}" ] || trap 'rm -rf "$raw"' EXIT

for wanted in "$@"; do
  if [ ! -x "$build_dir/bin/$wanted" ]; then
    echo "bench.sh: no benchmark $wanted in $build_dir/bin" >&2
    exit 2
  fi
done

pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c "$cpus"); fi

echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg); runs pinned to cores $cpus, $runs runs each"

# Whether the benchmark named first is among the names that follow (all are when none follow).
selected() {
  local name=$1
  shift
  [ $# -eq 0 ] && return 0
  for wanted in "$@"; do [ "$wanted" = "$name" ] && return 0; done
  return 1
}

status=0
for bench in "$build_dir"/bin/*_bench; do
  [ -x "$bench" ] || continue
  name=$(basename "$bench")
  selected "$name" "$@" || continue
  echo
  echo "== $name ($runs runs; each figure min / median / max)"
  for run in $(seq 1 "$runs"); do
    if ! "${pin[@]}" "$bench" >"$raw/$name.$run" 2>"$raw/$name.$run.err"; then
      echo "run $run failed:" >&2
      tail -5 "$raw/$name.$run.err" >&2
      status=1
    fi
  done
  awk -F' [|] ' -v runs="$runs" -v name="$name" '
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
    function judge(goal, ours, ratio,   g, value, subject, op, limit) {
      if (goal == "-") return ""
      split(goal, g, " ")
      subject = g[1]; op = g[2]; limit = g[3] + 0
      value = subject == "ours" ? median(ours) : median(ratio)
      if (value == "") return "(no figure)"
      if (op == "<=") return (value <= limit) ? "met" : "MISSED"
      if (op == ">=") return (value >= limit) ? "met" : "MISSED"
      if (op == "==") return (value == limit) ? "met" : "MISSED"
      return "?"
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
    {
      key = $3
      # Two rows of one run with the same text would be merged into one: say so and fail.
      if (++in_run[run, key] == 2) { twice[key] = 1 }
      if (!(key in seen)) { seen[key] = 1; order[++rows] = key; peer[key] = $5; goal[key] = $8 }
      ours[key] = ours[key] " " $4
      peerv[key] = peerv[key] " " $6
      if ($7 != "-") ratio[key] = ratio[key] " " $7
    }
    END {
      for (i = 1; i <= note_count; i++) {
        k = notes[i]
        if (note_seen[k] == runs) print k "."
        else printf "%s (run%s %s).\n", k, (note_seen[k] > 1 ? "s" : ""), note_runs[k]
      }
      for (k in twice) {
        printf "bench.sh: %s prints two rows as \"%s\"\n", name, k > "/dev/stderr"
        failed = 1
      }
      print "| measured | ours | peer | ratio | goal |"
      print "|---|---:|---:|---:|---|"
      for (i = 1; i <= rows; i++) {
        k = order[i]
        r = (k in ratio) ? spread(ratio[k]) : "-"
        verdict = judge(goal[k], ours[k], (k in ratio) ? ratio[k] : "")
        printf "| %s | %s | %s: %s | %s | %s%s |\n", k, spread(ours[k]), peer[k],
               spread(peerv[k]), r, goal[k], verdict == "" ? "" : " " verdict
      }
      exit failed
    }' $(for run in $(seq 1 "$runs"); do echo "$raw/$name.$run"; done) || status=1
done
exit $status
