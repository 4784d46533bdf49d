#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build for a given time each.
#
#   fuzz/run.sh [-t seconds] [-j workers] [-p] [-b build-folder] [target ...]
#
# -t: seconds per target (default $FUZZ_SECONDS or 60); 0 runs the seeds once
#     and reports their coverage only. -j: workers per target (default
#     $FUZZ_WORKERS or 1). -p: all targets at once instead of one after the
#     other (each still with its workers; mind the cores). Targets are named
#     without "fuzz_" (all by default).
# Each target works on its corpus in <build>/corpus/<target>, seeded from
# fuzz/corpus/<target> and fuzz/regressions/<target>, with the dictionary
# fuzz/dict/<target>.dict when there is one; its log is <build>/logs/<target>.log.
# A crash, leak, time-out or memory blow-up is copied into
# fuzz/regressions/<target>/, where the normal test suite replays it; the
# script then exits non-zero.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds="${FUZZ_SECONDS:-60}"
workers="${FUZZ_WORKERS:-1}"
parallel=0
build="$here/../build/fuzz"
while getopts "t:j:pb:" opt; do
  case "$opt" in
    t) seconds="$OPTARG" ;;
    j) workers="$OPTARG" ;;
    p) parallel=1 ;;
    b) build="$OPTARG" ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build="$(cd "$build" && pwd)" || { echo "fuzz: no build folder $build (cmake --preset fuzz)" >&2; exit 2; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do [ -x "$t" ] && targets+=("$(basename "$t" | sed 's/^fuzz_//')"); done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets in $build/fuzz" >&2; exit 2; }

# One target; returns non-zero on a finding or when the fuzzer failed.
run_target() {
  local name="$1"
  local bin="$build/fuzz/fuzz_$name"
  [ -x "$bin" ] || { echo "fuzz: no target fuzz_$name" >&2; return 1; }
  local corpus="$build/corpus/$name"
  local findings="$build/findings/$name"
  local log="$build/logs/$name.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  rm -f "$findings"/*
  local seeds=() d
  for d in "$here/corpus/$name" "$here/regressions/$name"; do [ -d "$d" ] && seeds+=("$d"); done
  local opts=(-artifact_prefix="$findings/" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1)
  [ -f "$here/dict/$name.dict" ] && opts+=(-dict="$here/dict/$name.dict")
  local work rc
  work="$(mktemp -d "${TMPDIR:-/tmp}/xqel-fuzz-$name-XXXXXX")"
  if [ "$seconds" = 0 ]; then
    # The seeds alone, once: their coverage.
    (cd "$work" && "$bin" "${opts[@]}" -runs=0 "${seeds[@]}") >"$log" 2>&1
    rc=$?
  else
    if [ "$workers" -gt 1 ]; then opts+=(-fork="$workers"); fi
    echo "fuzz: $name for ${seconds}s on $workers worker(s)"
    (cd "$work" && "$bin" "${opts[@]}" -max_total_time="$seconds" "$corpus" "${seeds[@]}") >"$log" 2>&1
    rc=$?
  fi
  rm -rf "$work"
  local stats runs
  stats="$(grep -E "cov: [0-9]+" "$log" | tail -n 1)"
  runs="$(grep -E "^stat::number_of_executed_units" "$log" | tail -n 1 | awk '{print $2}')"
  echo "fuzz: $name: ${stats:-no coverage line}${runs:+ (executions: $runs)}"
  # Slow units (over 10 s, libFuzzer's -report_slow_units) are only noted, as
  # a loaded machine makes them too; a time-out beyond -timeout is a finding.
  local found=0 slow=0 f
  for f in "$findings"/*; do
    [ -f "$f" ] || continue
    case "$(basename "$f")" in slow-unit-*) slow=$((slow + 1)) ;; *) found=1 ;; esac
  done
  [ $slow = 0 ] || echo "fuzz: $name: $slow slow unit(s) left in $findings"
  if [ $rc -ne 0 ] || [ $found = 1 ]; then
    mkdir -p "$here/regressions/$name"
    for f in "$findings"/*; do
      [ -f "$f" ] || continue
      case "$(basename "$f")" in slow-unit-*) continue ;; esac
      cp "$f" "$here/regressions/$name/"
      echo "fuzz: $name: finding kept as fuzz/regressions/$name/$(basename "$f")" >&2
    done
    grep -E "ERROR|SUMMARY|==[0-9]+==" "$log" | head -n 20 >&2
    echo "fuzz: $name failed (exit $rc); log: $log" >&2
    return 1
  fi
  return 0
}

failed=0
if [ "$parallel" = 1 ]; then
  # Each target's messages are held back and shown whole when it ends.
  pids=() outs=()
  for name in "${targets[@]}"; do
    out="$(mktemp "${TMPDIR:-/tmp}/xqel-fuzz-$name-out-XXXXXX")"
    run_target "$name" >"$out" 2>&1 &
    pids+=($!) outs+=("$out")
  done
  echo "fuzz: ${#targets[@]} targets at once"
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed=1
    cat "${outs[$i]}"
    rm -f "${outs[$i]}"
  done
else
  for name in "${targets[@]}"; do run_target "$name" || failed=1; done
fi
exit $failed
