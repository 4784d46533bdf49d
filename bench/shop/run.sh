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

[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release --target sample_installation >/dev/null
SAMPLE=$(pwd)/build/release/sample

WORK=$(mktemp -d)
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
cp -a "$SAMPLE" "$WORK/installation"
mkdir -p "$WORK/user" "$WORK/run" && chmod 700 "$WORK/run"
(cd "$WORK/installation" && XQEL_USER_DIR="$WORK/user" XQEL_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config" \
   XQEL_NO_DIALOGS=1 exec ./xQELServer "/Port:$PORT" /TCPIP:1 /StartBrowser:-1) >"$WORK/server.out" 2>&1 &
SERVER_PID=$!
for _ in $(seq 300); do curl -fs -o /dev/null "http://127.0.0.1:$PORT/xQEL/css/xQEL.css" && break; sleep 0.1; done

python3 bench/shop/import_bench.py "$PORT" "$SERVER_PID" "$RUNS"
