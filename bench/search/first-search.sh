#!/usr/bin/env bash
# The search page right after a start: the server program on the sample
# installation and on a copy whose catalogue is grown to 300,000 parts (the
# page benchmark's, bench/pages/make-large-catalog.py), pinned to two cores.
# Per start: one page that opens the session, then the first word search,
# then every word of the list again and again; prints the first search's time
# per start and the later searches' p50 and p90, each as curl sees it on
# loopback, and the server's CPU time for the first search and per later
# search (steadier than wall time while other work loads the machine).
#
#   bench/search/first-search.sh [starts per catalogue, default 3] [rounds of the later words, default 20]
#   PARTS=300000                      parts of the large catalogue
#   LARGE_DB=<file>                   a large catalogue made before (else made once and kept
#                                     under build/release/bench-pages, as bench/pages/run.sh does)
#   INSTALLATION=<folder>             another assembled installation (an older build) instead of
#                                     build/release/sample
#   SERVER_CPUS=0,1                   the server's cores
#   CALLGRIND=1                       the server under callgrind: instructions of the first
#                                     search and per later search instead of times (one start
#                                     per catalogue is enough; they do not vary with the load)
#
# The full-text engines stay the sample's on both catalogues: an engine holds
# at most 65,536 documents, so tools/ftibuild cannot index the large one. The
# result page reads the texts of its page's hits from the catalogue database,
# which grows.
set -euo pipefail
cd "$(dirname "$0")/../.."
STARTS=${1:-3}
ROUNDS=${2:-20}
PARTS=${PARTS:-300000}
SERVER_CPUS=${SERVER_CPUS:-0,1}
FIRST_WORD=${FIRST_WORD:-cylinder}
LATER_WORDS=${LATER_WORDS:-"cylinder valve tube fitting gripper 8+mm+tube Zylinder"}

[ -n "${INSTALLATION:-}" ] && SAMPLE=$INSTALLATION
. bench/sample-server.sh

if [ -z "${LARGE_DB:-}" ]; then
  LARGE_DB=build/release/bench-pages/QEL3Run-$PARTS-$(cat bench/pages/large_catalog.sql \
    "$SAMPLE/data/tables/ado/QEL3Run.sqlite" | sha1sum | cut -c1-12).sqlite
  if [ ! -f "$LARGE_DB" ]; then
    mkdir -p "$(dirname "$LARGE_DB")"
    cp "$SAMPLE/data/tables/ado/QEL3Run.sqlite" "$LARGE_DB.tmp"
    python3 bench/pages/make-large-catalog.py "$LARGE_DB.tmp" "$PARTS"
    mv "$LARGE_DB.tmp" "$LARGE_DB"
  fi
fi
mkdir -p "$WORK/large"
ln -s "$(realpath "$LARGE_DB")" "$WORK/large/QEL3Run.sqlite"

# The server's CPU time so far, in milliseconds (all its threads).
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) * 1000 / hz}' "/proc/$SERVER_PID/stat"; }

# Under callgrind: counting <on|off>; off dumps and prints the instructions counted.
counting() {
  if [ "$1" = on ]; then
    callgrind_control -z "$SERVER_PID" >/dev/null 2>&1
    callgrind_control -i on "$SERVER_PID" >/dev/null 2>&1
  else
    callgrind_control -i off "$SERVER_PID" >/dev/null 2>&1
    callgrind_control -d "$2" "$SERVER_PID" >/dev/null 2>&1
    awk '/^totals:/ {print $2}' "$(ls -t "$WORK"/callgrind.out.* | head -1)"
  fi
}

# search <word>: seconds of one search page in the session of the cookie jar.
search() {
  local out
  out=$(curl -s -o "$WORK/page.html" -b "$WORK/cookies" -w "%{http_code} %{time_total}" \
    "http://127.0.0.1:$PORT/xQEL/xQEL.asp?xR=QEL3WebSearchV1&QueryString=$1")
  [ "${out%% *}" = 200 ] || { echo "search for $1 answered ${out%% *}" >&2; exit 1; }
  grep -q 'Search results for' "$WORK/page.html" || { echo "search for $1 shows no result page" >&2; exit 1; }
  echo "${out#* }"
}

bench_callgrind() {
  local name=$1 first later n=0
  sample_server_start taskset -c "$SERVER_CPUS" valgrind --tool=callgrind --instr-atstart=no \
    --callgrind-out-file="$WORK/callgrind.out.%p"
  curl -s -o /dev/null -c "$WORK/cookies" "http://127.0.0.1:$PORT/xQEL/xQEL.asp?xR=QEL3WebMainV1"
  counting on
  search "$FIRST_WORD" >/dev/null
  first=$(counting off first)
  counting on
  for _ in $(seq "$ROUNDS"); do
    for w in $LATER_WORDS; do search "$w" >/dev/null; n=$((n + 1)); done
  done
  later=$(counting off later)
  sample_server_stop
  rm -f "$WORK"/callgrind.out.*
  printf '%-8s first search after a start: %s instructions; later searches (%s): %s instructions each\n' \
    "$name" "$first" "$n" "$((later / n))"
}

bench_catalogue() {
  local name=$1
  if [ "${CALLGRIND:-0}" = 1 ]; then bench_callgrind "$name"; return; fi
  : >"$WORK/$name.first"
  : >"$WORK/$name.later"
  : >"$WORK/$name.cpu"
  for _ in $(seq "$STARTS"); do
    sample_server_start taskset -c "$SERVER_CPUS"
    curl -s -o /dev/null -c "$WORK/cookies" "http://127.0.0.1:$PORT/xQEL/xQEL.asp?xR=QEL3WebMainV1"
    local c0 c1 c2 n=0
    c0=$(cpu_ms)
    search "$FIRST_WORD" >>"$WORK/$name.first"
    c1=$(cpu_ms)
    for _ in $(seq "$ROUNDS"); do
      for w in $LATER_WORDS; do search "$w" >>"$WORK/$name.later"; n=$((n + 1)); done
    done
    c2=$(cpu_ms)
    echo "$c0 $c1 $c2 $n" >>"$WORK/$name.cpu"
    sample_server_stop
  done
  python3 - "$name" "$WORK/$name.first" "$WORK/$name.later" "$WORK/$name.cpu" <<'PY'
import sys
name, first, later = sys.argv[1], [float(x) for x in open(sys.argv[2])], sorted(float(x) for x in open(sys.argv[3]))
cpu = [[float(v) for v in line.split()] for line in open(sys.argv[4])]
q = lambda p: later[min(len(later) - 1, int(p * len(later)))]
print(f"{name:8} first search after a start: " + ", ".join(f"{x * 1000:.0f}" for x in first) +
      " ms (server CPU " + ", ".join(f"{c[1] - c[0]:.0f}" for c in cpu) + " ms); " +
      f"later searches ({len(later)}): p50 {q(0.5) * 1000:.1f} ms, p90 {q(0.9) * 1000:.1f} ms, " +
      f"server CPU {sum(c[2] - c[1] for c in cpu) / sum(c[3] for c in cpu):.2f} ms each")
PY
}

echo "server on CPUs $SERVER_CPUS; first word \"$FIRST_WORD\", later words: $LATER_WORDS"
bench_catalogue sample
CATALOG_DIR=$WORK/large bench_catalogue large
