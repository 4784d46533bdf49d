#!/usr/bin/env bash
# Runs every libFuzzer target of build/fuzz for FUZZ_SECONDS seconds each
# (default 60), each on a copy of its seed corpus in fuzz/corpus, so the
# seeds in the source tree stay as they are. Stops at the first crash.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$here/../build/fuzz/fuzz"
seconds="${FUZZ_SECONDS:-60}"
work="$(mktemp -d "${TMPDIR:-/tmp}/xqel-fuzz-run-XXXXXX")"
trap 'rm -rf "$work"' EXIT

declare -A corpus=(
  [fuzz_request_document]=request [fuzz_request_path]=path [fuzz_asp_page]=asp
  [fuzz_index_files]=index [fuzz_packed_blob]=pck [fuzz_accessory_rules]=rules
  [fuzz_sizing_condition]=sizing
)
for target in "$bin"/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  mkdir -p "$work/$name"
  seeds="${corpus[$name]:-}"
  if [ -n "$seeds" ] && [ -d "$here/corpus/$seeds" ]; then cp -r "$here/corpus/$seeds/." "$work/$name/"; fi
  echo "fuzz: $name for ${seconds}s"
  (cd "$work" && "$target" -max_total_time="$seconds" -print_final_stats=1 "$work/$name" 2>"$work/$name.log") || {
    tail -n 40 "$work/$name.log"
    echo "fuzz: $name found a failure" >&2
    exit 1
  }
  grep -E "^stat::number_of_executed_units" "$work/$name.log" || true
done
