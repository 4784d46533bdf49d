#!/usr/bin/env bash
# Times Simulate of a double-acting, a single-acting, a rotary and a cushioned
# double-acting drive against a plain fixed-step RK4 loop over the same
# equations and the same number of steps, side by side in one run. Prints
# both times, their ratio and, where perf can count them, the instructions.
#
#   bench/sizing/run.sh [seconds per case, default 1]
set -euo pipefail
cd "$(dirname "$0")/../.."
MIN_TIME=${1:-1}

scripts/install-deps
[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release --target xqel_sizing_bench >/dev/null
BENCH=build/release/bench/xqel_sizing_bench

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$BENCH" --benchmark_min_time="$MIN_TIME" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$WORK/bench.json" --benchmark_out_format=json | grep -v '^\*\*\*WARNING'

# Instructions per run where perf stat can count them (not in most VMs).
REPEAT=200
perf_count() {
  command -v perf >/dev/null || { echo "n/a"; return; }
  local out
  out=$(perf stat -x, -e instructions "$BENCH" --repeat "$1" "$REPEAT" 2>&1 >/dev/null | grep ',instructions' || true)
  local n=${out%%,*}
  if [[ "$n" =~ ^[0-9]+$ ]]; then echo $((n / REPEAT)); else echo "n/a"; fi
}
for c in double single rotary cushioned; do
  echo "simulate_$c $(perf_count simulate_$c)" >>"$WORK/perf.txt"
  echo "plain_$c $(perf_count plain_$c)" >>"$WORK/perf.txt"
done

python3 - "$WORK" <<'PY'
import json, sys, pathlib
w = pathlib.Path(sys.argv[1])
data = json.loads((w / "bench.json").read_text())
median = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        median[b["run_name"]] = (b["real_time"], b["cpu_time"])
perf = dict(line.split() for line in (w / "perf.txt").read_text().splitlines())
print()
print(f"{'drive':<10} {'Simulate us':>12} {'plain RK4 us':>13} {'ratio':>6}   {'instr Simulate':>15} {'instr plain':>12}")
for c in ["double", "single", "rotary", "cushioned"]:
    s_cpu = median[f"simulate_{c}"][1]
    p_cpu = median[f"plain_{c}"][1]
    print(f"{c:<10} {s_cpu:12.1f} {p_cpu:13.1f} {s_cpu / p_cpu:6.2f}   "
          f"{perf[f'simulate_{c}']:>15} {perf[f'plain_{c}']:>12}")
print("times: median CPU time of 5 repetitions; ratio = Simulate / plain RK4 of the same steps")
PY
