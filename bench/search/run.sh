#!/usr/bin/env bash
# Builds and runs the search benchmark: our engine against SQLite FTS5 on the
# same generated catalog of 60,000 documents, in one run.
#
#   bench/search/run.sh [queries per kind, default 1000]
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps
[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release --target xqel_search_bench >/dev/null
exec build/release/bench/xqel_search_bench "${1:-1000}"
