#!/usr/bin/env bash
# Instructions per request of the tree page (node 18, with a session cookie)
# and of the list view (node 18, 20 a page, the root's groups and node 16's
# groups), counted by
# callgrind on the server program of the sample installation: the server runs
# under valgrind with instrumentation off, each page is asked a few times to
# warm its caches, then counted over N requests on one kept connection.
#
#   bench/pages/callgrind.sh [requests per page, default 50]
#   CPUS=2,3 bench/pages/callgrind.sh     cores for the server (default: all)
#   CATALOG_DIR=<folder>                  the catalogue's databases from this
#                                         data/tables/ado folder (bench/pages/run.sh
#                                         makes the large ones)
#   KEEP=1                                keep the callgrind files (printed)
#
# Prints one line per page: instructions per request. The dumps can be read
# with callgrind_annotate --inclusive=yes.
set -euo pipefail
cd "$(dirname "$0")/../.."
N=${1:-50}
CPUS=${CPUS:-0-$(($(nproc) - 1))}

command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
. bench/sample-server.sh
sample_server_start taskset -c "$CPUS" valgrind --tool=callgrind --instr-atstart=no \
  --callgrind-out-file="$WORK/callgrind.out.%p"
base="http://127.0.0.1:$PORT"

TREE="$base/xQEL/xQEL.asp?xR=QEL3WebTreeV1&CurrentNode=18"
LIST="$base/xQEL/xQEL.asp?xR=QEL3WebListViewV1&CurrentNode=18&MaxView=20&ViewPart=1&SortBy=PartNo&SortDirection=up"
ROOT_GROUPS="$base/xQEL/xQEL.asp?xR=QEL3WebListViewV1&CurrentNode=0"
NODE16_GROUPS="$base/xQEL/xQEL.asp?xR=QEL3WebListViewV1&CurrentNode=16"
cookie=$(curl -fs -D - -o /dev/null "$TREE" | sed -n 's/^[Ss]et-[Cc]ookie: *\(xQELSessionID=[^;]*\).*/\1/p' | tr -d '\r')
[ -n "$cookie" ] || { echo "no session cookie from the tree page" >&2; exit 1; }

# ask <count> <url>: count requests on one kept connection.
ask() {
  local args=()
  for _ in $(seq "$1"); do args+=(-o /dev/null "$2"); done
  curl -fs -H "Cookie: $cookie" "${args[@]}"
}

count() {
  local label=$1 url=$2
  ask 5 "$url"
  callgrind_control -z "$SERVER_PID" >/dev/null 2>&1
  callgrind_control -i on "$SERVER_PID" >/dev/null 2>&1
  ask "$N" "$url"
  callgrind_control -i off "$SERVER_PID" >/dev/null 2>&1
  callgrind_control -d "$label" "$SERVER_PID" >/dev/null 2>&1
  local file
  file=$(ls -t "$WORK"/callgrind.out.* | head -1)
  local total
  total=$(awk '/^totals:/ {print $2}' "$file")
  printf '%-32s %12s instructions per request (%s requests)\n' "$label" "$((total / N))" "$N"
  [ "${KEEP:-0}" = 1 ] && echo "  $file"
  return 0
}

count "tree node 18, cookie" "$TREE"
count "list view node 18, 20 a page" "$LIST"
count "list view root groups" "$ROOT_GROUPS"
count "list view node 16 groups" "$NODE16_GROUPS"
