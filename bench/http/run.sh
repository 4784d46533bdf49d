#!/usr/bin/env bash
# Serves one static file and the heart beat of the sample installation with
# our listener, and the same file with nginx, and measures both with wrk on
# loopback, one after the other in this run. Prints requests per second,
# latencies and the ratio of ours to nginx.
#
#   bench/http/run.sh [seconds per run, default 10] [connections, default 32]
set -euo pipefail
cd "$(dirname "$0")/../.."
DURATION=${1:-10}
CONNECTIONS=${2:-32}
THREADS=4
FILE=css/xQEL.css

# wrk and nginx from Debian (idempotent, like scripts/install-deps).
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

scripts/install-deps
[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release --target xqel_http_bench sample_installation >/dev/null
SAMPLE=$(pwd)/build/release/sample
[ -f "$SAMPLE/www/$FILE" ] || { echo "missing $SAMPLE/www/$FILE" >&2; exit 1; }

WORK=$(mktemp -d)
OURS_PID=""; NGINX_PID=""
cleanup() {
  [ -n "$OURS_PID" ] && kill "$OURS_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

# Our listener on the sample installation.
build/release/bench/xqel_http_bench "$SAMPLE" 0 >"$WORK/ours.out" 2>&1 &
OURS_PID=$!
for _ in $(seq 50); do grep -q "listening on" "$WORK/ours.out" && break; sleep 0.1; done
OURS_PORT=$(sed -n 's/^listening on //p' "$WORK/ours.out")
[ -n "$OURS_PORT" ] || { cat "$WORK/ours.out" >&2; exit 1; }

# nginx serving the same folder under the same URL.
NGINX_PORT=$(free_port)
cat >"$WORK/nginx.conf" <<CONF
daemon off;
worker_processes auto;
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
    listen 127.0.0.1:$NGINX_PORT;
    location /xQEL/ { alias $SAMPLE/www/; }
  }
}
CONF
"$NGINX" -c "$WORK/nginx.conf" -e "$WORK/nginx-error.log" &
NGINX_PID=$!
for _ in $(seq 50); do curl -fs "http://127.0.0.1:$NGINX_PORT/xQEL/$FILE" >/dev/null && break; sleep 0.1; done

check() { curl -fs -o /dev/null -w '%{http_code}' "$1" | grep -q 200 || { echo "no answer from $1" >&2; exit 1; }; }
check "http://127.0.0.1:$OURS_PORT/xQEL/$FILE"
check "http://127.0.0.1:$OURS_PORT/xQEL/xQEL.asp?xQELHeartBeat=1"
check "http://127.0.0.1:$NGINX_PORT/xQEL/$FILE"

# run <label> <url>: wrk with latency percentiles; prints "label rps avg p50 p99".
run() {
  local out
  out=$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency "$2")
  local rps avg p50 p99
  rps=$(echo "$out" | awk '/^Requests\/sec:/ {print $2}')
  avg=$(echo "$out" | awk '$1=="Latency" && NF>=4 {print $2; exit}')
  p50=$(echo "$out" | awk '$1=="50%" {print $2}')
  p99=$(echo "$out" | awk '$1=="99%" {print $2}')
  printf '%-34s %12s %10s %10s %10s\n' "$1" "$rps" "$avg" "$p50" "$p99"
  echo "$rps" >"$WORK/$1.rps"
}

SIZE=$(stat -c %s "$SAMPLE/www/$FILE")
echo "wrk: $THREADS threads, $CONNECTIONS connections, ${DURATION}s per run, keep-alive; file $FILE ($SIZE bytes); $(nproc) CPUs"
printf '%-34s %12s %10s %10s %10s\n' "run" "requests/s" "avg" "p50" "p99"
run "xqel-static" "http://127.0.0.1:$OURS_PORT/xQEL/$FILE"
run "nginx-static" "http://127.0.0.1:$NGINX_PORT/xQEL/$FILE"
run "xqel-heartbeat" "http://127.0.0.1:$OURS_PORT/xQEL/xQEL.asp?xQELHeartBeat=1"
python3 - "$WORK" <<'PY'
import sys, pathlib
w = pathlib.Path(sys.argv[1])
ours = float((w / "xqel-static.rps").read_text())
nginx = float((w / "nginx-static.rps").read_text())
print(f"ratio xqel/nginx (static file, requests/s): {ours / nginx:.2f}")
PY
