#!/usr/bin/env bash
# Basket import benchmark: the server program on a copy of the sample
# installation, and pasted lists posted to the import page over HTTP as a
# browser posts its form (urlencoded, with the page's repost token), each in a
# session of its own. A list of padded lines (blanks before "3710101;1") runs
# beside well-formed lists of the same number of lines and of the same size.
# Prints, per list, its lines and megabytes, the post's time and the server's
# CPU time (median of the runs) and the CPU time per megabyte.
#
#   bench/shop/run.sh [runs per list, default 3]
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${1:-3}

. bench/sample-server.sh
sample_server_start

python3 bench/shop/import_bench.py "$PORT" "$SERVER_PID" "$RUNS"
