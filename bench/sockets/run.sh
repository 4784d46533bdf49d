#!/usr/bin/env bash
# The socket emulation against loopback TCP: round trips, two kinds of bulk
# transfer and fifty pairs at once, each run on plain TCP and under the
# preload library in this one run; prints both times, their ratio and the
# load of the machine (see bench/sockets/SocketsBench.cpp).
#
#   bench/sockets/run.sh [--runs N] [--check]     (--check: status 1 above 5 x TCP)
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release --target xqel_sockets_bench >/dev/null
exec build/release/bench/xqel_sockets_bench "$@"
