#!/usr/bin/env bash
# Finds the statements whose query plans depend on the planner statistics of
# the catalogue's databases. The browser tests run against the sample
# installation with bench/plans/StatementLog.c preloaded into the server
# program, which logs every statement the server prepares; then every
# statement on the catalogue's read-only databases is explained on the large
# catalogue (tools/browse-catalog, PARTS parts) without sqlite_stat1, with
# fresh statistics and with the sample's carried over
# (bench/plans/compare-plans.py, which also tries each list at 900 values).
# Prints each statement whose plans differ; exits 1 when there is one.
#
#   bench/plans/check.sh                    all browser tests (a few minutes)
#   PLANS_TESTS="crawl browse search" ...   only these browser tests
#   PARTS=300000                            parts of the large catalogue
#   KEEP=1                                  keep the work folder (log, report)
set -euo pipefail
cd "$(dirname "$0")/../.."
PARTS=${PARTS:-300000}

[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release --target xQELServer sample_installation xqel_statement_log >/dev/null
SAMPLE=$(pwd)/build/release/sample
SHIM=$(pwd)/build/release/bench/libxqel_statement_log.so

WORK=$(mktemp -d)
cleanup() { [ "${KEEP:-0}" = 1 ] && echo "work folder: $WORK" >&2 || rm -rf "$WORK"; }
trap cleanup EXIT

# The large catalogue, made once per generator and sample database, then kept.
LARGE=build/release/bench-plans/ado-$PARTS-$(cat bench/pages/large_catalog.sql tools/browse-catalog/*.sql \
  "$SAMPLE"/data/tables/ado/QEL3Run.sqlite "$SAMPLE"/data/tables/ado/DOC_*.sqlite | sha1sum | cut -c1-12)
if [ ! -d "$LARGE" ]; then
  rm -rf build/release/bench-plans && mkdir -p "$LARGE.tmp"
  cp "$SAMPLE"/data/tables/ado/*.sqlite "$LARGE.tmp/"
  python3 tools/browse-catalog/make-browse-catalog.py "$LARGE.tmp" "$PARTS" >&2
  mv "$LARGE.tmp" "$LARGE"
fi

tests=()
if [ -n "${PLANS_TESTS:-}" ]; then
  for t in $PLANS_TESTS; do tests+=("tests/browser/$t.test.js"); done
else
  tests=(tests/browser/*.test.js)
fi
mkdir -p "$WORK/log"
echo "statements of ${#tests[@]} browser tests ..." >&2
if ! XQEL_STATEMENT_LOG="$WORK/log" LD_PRELOAD="$SHIM" XQEL_SAMPLE_DIR="$SAMPLE" \
     node --test --test-concurrency=3 --test-reporter=dot "${tests[@]}" >"$WORK/tests.txt" 2>&1; then
  echo "some browser tests failed (their statements count all the same):" >&2
  grep -E "^✖|not ok" "$WORK/tests.txt" | head -20 >&2 || true
fi

# The comparison changes the planner statistics of its copy only.
mkdir -p "$WORK/catalogue"
cp "$LARGE"/QEL3Run.sqlite "$LARGE"/QEL3UserGroups.sqlite "$LARGE"/DOC_*.sqlite "$WORK/catalogue/"
python3 bench/plans/compare-plans.py "$WORK/log" "$WORK/catalogue" "$SAMPLE/data/tables/ado" | tee "$WORK/report.txt"
