#!/usr/bin/env bash
# Page benchmark: the server program on the sample installation and on a copy
# whose catalog is grown to 300,000 parts, pinned to two cores, measured with
# wrk on loopback from the other cores: the tree page of node 18 with and
# without a session cookie, the login page and an XML-HTTP request, each at 1
# and 32 connections; then a static file against nginx in the same run.
# Prints what the start's check of each catalogue took (quick_check and
# integrity_check), requests per second, p50 and p99 per run, resident memory
# idle and after the load, and the size of the log folder.
#
#   bench/pages/run.sh [seconds per run, default 5]
#   LOAD_MINUTES=10 bench/pages/run.sh   adds a long load on the large catalog
#                                        before memory and log size are read
#   PARTS=300000                         parts of the large catalog
#   BROWSE_ONLY=1 bench/pages/run.sh     only the list-view runs (below)
#   CALLGRIND=1 [CALLGRIND_REQUESTS=30]  the list views also in instructions per request
#   SERVER_CPUS=2 WRK_CPUS_OVERRIDE=3 WRK_THREADS_OVERRIDE=1
#                                        other cores for the server and wrk
#
# The list view (QEL3WebListViewV1) runs last, on the sample and on a copy
# grown by tools/browse-catalog/make-browse-catalog.py (the same generated
# parts, with their themes and documents) twice: without planner statistics
# (large-none) and with the statistics of the small sample carried over
# (large-stale, bench/plans/planstats.py): node 18's 45 products (page 1 of
# 20) and the root's child groups, at 1 and 8 connections, side by side; the
# last lines give each large catalog's p50 latency over the sample's, which
# should stay within 1.2. With CALLGRIND=1 the same pages are counted in
# instructions per request (bench/pages/callgrind.sh), which stays steady
# while other work loads the machine; wall-clock figures do not. The grown
# catalogue's root shows 15 groups where the sample's shows 5, so its root
# page is also a page of three times the tiles; node 16's groups are the same
# tiles in both and show what the catalogue's size alone costs.
set -euo pipefail
cd "$(dirname "$0")/../.."
DURATION=${1:-5}
PARTS=${PARTS:-300000}
LOAD_MINUTES=${LOAD_MINUTES:-0}
SERVER_CPUS=${SERVER_CPUS:-0,1}
NCPU=$(nproc)
if [ "$NCPU" -ge 4 ]; then WRK_CPUS="2-$((NCPU - 1))"; WRK_THREADS=$((NCPU - 2 > 4 ? 4 : NCPU - 2)); else WRK_CPUS="0-$((NCPU - 1))"; WRK_THREADS=2; fi
WRK_CPUS=${WRK_CPUS_OVERRIDE:-$WRK_CPUS}
WRK_THREADS=${WRK_THREADS_OVERRIDE:-$WRK_THREADS}

# wrk and nginx: benchmark tools only, installed here, not by scripts/install-deps.
missing=()
for p in wrk nginx-light; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq || true
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release --target sample_installation >/dev/null
SAMPLE=$(pwd)/build/release/sample

WORK=$(mktemp -d)
SERVER_PID=""; NGINX_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

# The large catalog is made once per generator and sample database, then kept.
LARGE_DB=build/release/bench-pages/QEL3Run-$PARTS-$(cat bench/pages/large_catalog.sql "$SAMPLE/data/tables/ado/QEL3Run.sqlite" | sha1sum | cut -c1-12).sqlite
if [ ! -f "$LARGE_DB" ]; then
  mkdir -p "$(dirname "$LARGE_DB")"
  rm -f "$(dirname "$LARGE_DB")"/QEL3Run-*.sqlite
  cp "$SAMPLE/data/tables/ado/QEL3Run.sqlite" "$LARGE_DB.tmp"
  python3 bench/pages/make-large-catalog.py "$LARGE_DB.tmp" "$PARTS"
  mv "$LARGE_DB.tmp" "$LARGE_DB"
fi

# start_server <installation copy>: the server program pinned to two cores.
start_server() {
  local root=$1
  PORT=$(free_port)
  mkdir -p "$root.user" "$root.run" && chmod 700 "$root.run"
  (cd "$root" && XQEL_USER_DIR="$root.user" XQEL_RUNTIME_DIR="$root.run" XDG_CONFIG_HOME="$root.config" \
     XQEL_NO_DIALOGS=1 exec taskset -c "$SERVER_CPUS" ./xQELServer "/Port:$PORT" /TCPIP:1 /StartBrowser:-1) \
     >"$root.out" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 300); do curl -fs -o /dev/null "http://127.0.0.1:$PORT/xQEL/css/xQEL.css" && return 0; sleep 0.1; done
  cat "$root.out" >&2; exit 1
}
stop_server() { kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; SERVER_PID=""; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$SERVER_PID/status"; }

# run <label> <connections> <url> [wrk options]: one line "label rps avg p50 p99".
run() {
  local label=$1 conns=$2 url=$3; shift 3
  local threads=$WRK_THREADS; [ "$conns" -lt "$threads" ] && threads=$conns
  local out
  out=$(taskset -c "$WRK_CPUS" wrk -t"$threads" -c"$conns" -d"${DURATION}s" --latency "$@" "$url")
  if echo "$out" | grep -q "Non-2xx"; then echo "$out" >&2; echo "$label: answers other than 2xx" >&2; exit 1; fi
  local rps avg p50 p99
  rps=$(echo "$out" | awk '/^Requests\/sec:/ {print $2}')
  avg=$(echo "$out" | awk '$1=="Latency" && NF>=4 {print $2; exit}')
  p50=$(echo "$out" | awk '$1=="50%" {print $2}')
  p99=$(echo "$out" | awk '$1=="99%" {print $2}')
  printf '%-40s %12s %10s %10s %10s\n' "$label" "$rps" "$avg" "$p50" "$p99"
  echo "$rps" >"$WORK/$label.rps"
}

cat >"$WORK/xmlhttp.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "text/xml"
wrk.body = [[<?xml version="1.0" encoding="UTF-8"?><xQEL:Document xmlns:xQEL="urn:xqel:document:1"><xQEL:Header Receiver="QEL3TranslatorV1"/><xQEL:ApplicationParameter><TranslateTheme Value="GetInstalledLanguages"/></xQEL:ApplicationParameter></xQEL:Document>]]
LUA

TREE="/xQEL/xQEL.asp?xR=QEL3WebTreeV1&CurrentNode=18"
LOGIN="/xQEL/xQEL.asp?xR=QEL3WebLoginV1"
XMLHTTP="/xQEL/xQELXMLHTTP.asp"

echo "wrk on CPUs $WRK_CPUS ($WRK_THREADS threads), server on CPUs $SERVER_CPUS, ${DURATION}s per run, keep-alive; $NCPU CPUs"
printf '%-40s %12s %10s %10s %10s\n' "run" "requests/s" "avg" "p50" "p99"

bench_catalog() {
  local name=$1 db=$2
  local root="$WORK/$name"
  cp -a "$SAMPLE" "$root"
  [ -n "$db" ] && cp "$db" "$root/data/tables/ado/QEL3Run.sqlite"
  start_server "$root"
  local base="http://127.0.0.1:$PORT"
  curl -fs -o /dev/null "$base$TREE"
  # The start's check of the catalogue runs beside the first pages: its cost
  # is reported, and the runs begin once it is done.
  local checked=""
  for _ in $(seq 1200); do
    checked=$(grep -o "QEL3Run.sqlite can be read (.*)\|QEL3Run.sqlite cannot be read: .*" "$root.out" | head -1)
    [ -n "$checked" ] && break
    sleep 0.1
  done
  echo "$name: catalogue check at the start: ${checked:-not done after 120 s}"
  sleep 2
  local idle; idle=$(rss_kb)
  local cookie
  cookie=$(curl -fs -D - -o /dev/null "$base$TREE" | sed -n 's/^[Ss]et-[Cc]ookie: *\(xQELSessionID=[^;]*\).*/\1/p' | tr -d '\r')
  [ -n "$cookie" ] || { echo "no session cookie from the tree page" >&2; exit 1; }
  for c in 1 32; do
    run "$name tree node 18, no cookie, c$c" "$c" "$base$TREE"
    run "$name tree node 18, cookie, c$c" "$c" "$base$TREE" -H "Cookie: $cookie"
    run "$name login page, cookie, c$c" "$c" "$base$LOGIN" -H "Cookie: $cookie"
    run "$name XML-HTTP translator, cookie, c$c" "$c" "$base$XMLHTTP" -H "Cookie: $cookie" -s "$WORK/xmlhttp.lua"
  done
  if [ "$name" = large ] && [ "$LOAD_MINUTES" != 0 ]; then
    echo "load: $LOAD_MINUTES minutes of the tree page without cookie at 32 connections"
    taskset -c "$WRK_CPUS" wrk -t"$WRK_THREADS" -c32 -d"$((LOAD_MINUTES * 60))s" "$base$TREE" | awk '/^Requests\/sec:/'
  fi
  sleep 3
  local after; after=$(rss_kb)
  local logkb; logkb=$(du -sk "$root.user/log" 2>/dev/null | cut -f1)
  echo "$name: resident memory idle ${idle} kB, after the load ${after} kB ($(python3 -c "print(f'{$after/$idle:.2f}')")x); log folder ${logkb:-0} kB"
  if [ "$name" = sample ]; then
    run "xqel static file, c32" 32 "$base/xQEL/css/xQEL.css"
    run_nginx
  fi
  stop_server
}

run_nginx() {
  local port; port=$(free_port)
  cat >"$WORK/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 4096; }
http {
  include /etc/nginx/mime.types;
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $WORK/body;
  proxy_temp_path $WORK/proxy;
  fastcgi_temp_path $WORK/fastcgi;
  uwsgi_temp_path $WORK/uwsgi;
  scgi_temp_path $WORK/scgi;
  server {
    listen 127.0.0.1:$port;
    location /xQEL/ { alias $SAMPLE/www/; }
  }
}
CONF
  taskset -c "$SERVER_CPUS" "$NGINX" -c "$WORK/nginx.conf" -e "$WORK/nginx-error.log" &
  NGINX_PID=$!
  for _ in $(seq 50); do curl -fs -o /dev/null "http://127.0.0.1:$port/xQEL/css/xQEL.css" && break; sleep 0.1; done
  run "nginx static file, c32" 32 "http://127.0.0.1:$port/xQEL/css/xQEL.css"
  kill "$NGINX_PID" 2>/dev/null || true; wait "$NGINX_PID" 2>/dev/null || true; NGINX_PID=""
  python3 -c "import sys; print(f'static file, xqel/nginx requests/s: {float(sys.argv[1]) / float(sys.argv[2]):.2f}')" \
    "$(cat "$WORK/xqel static file, c32.rps")" "$(cat "$WORK/nginx static file, c32.rps")"
}

# p50 of a wrk line in microseconds.
p50_us() { awk '{v=$(NF-1); if (v ~ /us$/) {sub(/us/,"",v); print v} else if (v ~ /ms$/) {sub(/ms/,"",v); print v*1000} else {sub(/s/,"",v); print v*1000000}}'; }

bench_browse() {
  local sample_root="$WORK/browse-sample" none_root="$WORK/browse-large-none" stale_root="$WORK/browse-large-stale"
  cp -a "$SAMPLE" "$sample_root"
  cp -a "$SAMPLE" "$none_root"
  python3 tools/browse-catalog/make-browse-catalog.py "$none_root/data/tables/ado" "$PARTS" >&2
  python3 bench/plans/planstats.py none "$none_root/data/tables/ado"
  cp -a "$none_root" "$stale_root"
  python3 bench/plans/planstats.py carry "$SAMPLE/data/tables/ado" "$stale_root/data/tables/ado"
  local list="/xQEL/xQEL.asp?xR=QEL3WebListViewV1&CurrentNode=18&MaxView=20&ViewPart=1&SortBy=PartNo&SortDirection=up"
  local groups="/xQEL/xQEL.asp?xR=QEL3WebListViewV1&CurrentNode=0"
  for name in sample large-none large-stale; do
    local root="$WORK/browse-$name"
    start_server "$root"
    local base="http://127.0.0.1:$PORT"
    local cookie
    cookie=$(curl -fs -D - -o /dev/null "$base$list" | sed -n 's/^[Ss]et-[Cc]ookie: *\(xQELSessionID=[^;]*\).*/\1/p' | tr -d '\r')
    curl -fs -o /dev/null -H "Cookie: $cookie" "$base$groups"
    for c in 1 8; do
      run "$name list view node 18 (45), c$c" "$c" "$base$list" -H "Cookie: $cookie" | tee -a "$WORK/browse.txt"
      run "$name list view root groups, c$c" "$c" "$base$groups" -H "Cookie: $cookie" | tee -a "$WORK/browse.txt"
    done
    stop_server
  done
  for large in large-none large-stale; do
    for what in "list view node 18 (45), c1" "list view root groups, c1"; do
      local s l
      s=$(grep "^sample $what" "$WORK/browse.txt" | p50_us)
      l=$(grep "^$large $what" "$WORK/browse.txt" | p50_us)
      python3 -c "import sys; r = float(sys.argv[4]) / float(sys.argv[3]); print(f'{sys.argv[1]} {sys.argv[2]}: p50 large/sample {r:.2f}' + ('' if r <= 1.2 else ' (over 1.2)'))" \
        "$large" "$what" "$s" "$l"
    done
  done
  if [ "${CALLGRIND:-0}" = 1 ]; then
    for name in sample large-none large-stale; do
      echo "instructions per request, $name:"
      CATALOG_DIR="$WORK/browse-$name/data/tables/ado" bench/pages/callgrind.sh "${CALLGRIND_REQUESTS:-30}" |
        tee "$WORK/callgrind-$name.txt"
    done
    for large in large-none large-stale; do
      for what in "list view node 18, 20 a page" "list view root groups" "list view node 16 groups"; do
        python3 -c "import sys; r = float(sys.argv[4]) / float(sys.argv[3]); print(f'{sys.argv[1]} {sys.argv[2]}: instructions large/sample {r:.2f}' + ('' if r <= 1.2 else ' (over 1.2)'))" \
          "$large" "$what" "$(grep "^$what " "$WORK/callgrind-sample.txt" | awk '{print $(NF-5)}')" \
          "$(grep "^$what " "$WORK/callgrind-$large.txt" | awk '{print $(NF-5)}')"
      done
    done
  fi
}

if [ "${BROWSE_ONLY:-0}" != 1 ]; then
  bench_catalog sample ""
  bench_catalog large "$LARGE_DB"
fi
bench_browse
