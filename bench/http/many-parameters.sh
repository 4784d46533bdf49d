#!/usr/bin/env bash
# The server's processor time for a form of many parameters and for an
# XML-HTTP request of many units, at four sizes each, on a copy of the sample
# installation. A cost that grows with the square of the count (parsing,
# merging, looking up) shows as a growth far beyond the sizes' ratio; the
# script fails when eight times the items cost more than 32 times the time.
# Processor time, not the clock, so other work on the machine does not count.
#
#   bench/http/many-parameters.sh [runs per size, default 7]
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${1:-7}
. bench/sample-server.sh

# The page echoes one parameter: its run is the parameters' parsing and merging alone.
sample_server_start
printf '<%%= Request.Form("p1") %%>' >"$WORK/installation/www/echo.asp"
BASE="http://127.0.0.1:$PORT/xQEL"
TICK=$(getconf CLK_TCK)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$SERVER_PID/stat"; }

parameters() { python3 -c 'import sys; n=int(sys.argv[1]); print("&".join(f"p{i}=v" for i in range(n)), end="")' "$1"; }
units() {
  python3 -c 'import sys; n=int(sys.argv[1]); print("<?xml version=\"1.0\" encoding=\"UTF-8\"?><xQEL:Document xmlns:xQEL=\"urn:xqel:document:1\"><xQEL:Header Receiver=\"QEL3TranslatorV1\"/><xQEL:ApplicationParameter>" + "".join(f"<u{i} Value=\"v\"/>" for i in range(n)) + "</xQEL:ApplicationParameter></xQEL:Document>", end="")' "$1"
}

# measure <label> <url> <content type> <sizes...>: server CPU ms per request per size.
measure() {
  local label=$1 url=$2 type=$3
  shift 3
  local first="" last="" firstSize="" lastSize=""
  for n in "$@"; do
    if [ "$type" = form ]; then parameters "$n" >"$WORK/body"; ct=application/x-www-form-urlencoded
    else units "$n" >"$WORK/body"; ct=text/xml; fi
    curl -fs -o /dev/null -H "Content-Type: $ct" --data-binary @"$WORK/body" "$url"  # warm up
    local before after
    before=$(cpu_ticks)
    for _ in $(seq "$RUNS"); do
      code=$(curl -s -o /dev/null -w '%{http_code}' -H "Content-Type: $ct" --data-binary @"$WORK/body" "$url")
      [ "$code" = 200 ] || { echo "$label $n: HTTP $code" >&2; exit 1; }
    done
    after=$(cpu_ticks)
    local ms=$(( (after - before) * 1000 / TICK / RUNS ))
    printf '%-28s %8d items  %6d ms CPU per request\n' "$label" "$n" "$ms"
    [ -z "$first" ] && { first=$ms; firstSize=$n; }
    last=$ms; lastSize=$n
  done
  # A floor of 10 ms keeps the clock's tick from counting as growth.
  local floor=$(( first > 10 ? first : 10 ))
  if (( last * firstSize > 4 * floor * lastSize )); then
    echo "$label: ${last} ms for $lastSize items against ${first} ms for $firstSize: more than linear" >&2
    exit 1
  fi
}

echo "server pid $SERVER_PID, $RUNS runs per size"
measure "form parameters" "$BASE/echo.asp" form 10000 20000 40000 80000
measure "XML-HTTP units" "$BASE/xQELXMLHTTP.asp" xml 1000 2000 4000 8000
sample_server_stop
