#!/usr/bin/env bash
# The engines' step bound against the sample's drives: the sizing table of
# tests/sizing/services/SizingTableHttpTest.cpp over every drive of the sample
# (each at three loads and two pressures within its range, with and without a
# flow-control valve, its cylinder page and "Simulate", over real HTTP), and
# prints the largest share of its bound any search or run took (below 0.5:
# no valid case comes near it) with the time of the whole table. What bad
# input costs is bench/sizing/guard.sh's figure.
#
#   bench/sizing/bound.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/install-deps
[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release --target sizing_services_tests sample_installation >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

start=$(date +%s.%N)
XQEL_SIZING_TABLE=every XQEL_SAMPLE_DIR="$(pwd)/build/release/sample" \
  build/release/tests/sizing/sizing_services_tests --gtest_filter='SizingTable.*' \
  --gtest_output="xml:$WORK/table.xml" >"$WORK/table.log" 2>&1 || { tail -50 "$WORK/table.log"; exit 1; }
end=$(date +%s.%N)

python3 - "$WORK/table.xml" "$start" "$end" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
share = None
for case in root.iter("testcase"):
    share = case.get("PeakBoundShare") or share
    for prop in case.iter("property"):
        if prop.get("name") == "PeakBoundShare":
            share = prop.get("value")
print(f"largest share of its step bound a case of the sample's drives took: {float(share):.3f}")
print(f"every drive, 12 cases each, two pages per case: {float(sys.argv[3]) - float(sys.argv[2]):.1f} s")
PY
