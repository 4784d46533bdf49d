# Sourced by the benchmarks that run the server program on a copy of the
# sample installation. It builds the program and the installation, makes a
# work folder ($WORK, removed on exit unless KEEP=1) and offers
#
#   sample_server_start [wrapper ...]   start ./xQELServer on a free port (under the
#                                        wrapper, e.g. valgrind), with a user, runtime
#                                        and config folder of its own; sets PORT and
#                                        SERVER_PID and waits until it answers. Each
#                                        start begins from a fresh copy and folders.
#   sample_server_stop                   stop it
#   CATALOG_DIR=<folder>                 the copy takes the databases of this
#                                        data/tables/ado folder (a large catalogue)
#   SAMPLE=<folder>                      another assembled installation (an older build)
#
# The server's output goes to $WORK/server.log.
[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release --target xQELServer sample_installation >/dev/null
SAMPLE=${SAMPLE:-$(pwd)/build/release/sample}

WORK=$(mktemp -d)
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  [ "${KEEP:-0}" = 1 ] || rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

sample_server_start() {
  PORT=$(free_port)
  rm -rf "$WORK/installation" "$WORK/user" "$WORK/run" "$WORK/config"
  cp -a "$SAMPLE" "$WORK/installation"
  if [ -n "${CATALOG_DIR:-}" ]; then cp "$CATALOG_DIR"/*.sqlite "$WORK/installation/data/tables/ado/"; fi
  mkdir -p "$WORK/user" "$WORK/run" && chmod 700 "$WORK/run"
  (cd "$WORK/installation" && XQEL_USER_DIR="$WORK/user" XQEL_RUNTIME_DIR="$WORK/run" XDG_RUNTIME_DIR="$WORK/run" \
     XDG_CONFIG_HOME="$WORK/config" XQEL_NO_DIALOGS=1 exec "$@" ./xQELServer "/Port:$PORT" /TCPIP:1 /StartBrowser:-1) \
     >"$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  # A server under valgrind takes its time to start.
  for _ in $(seq 600); do curl -fs -o /dev/null "http://127.0.0.1:$PORT/xQEL/css/xQEL.css" && return 0; sleep 0.2; done
  cat "$WORK/server.log" >&2
  exit 1
}

sample_server_stop() { kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; SERVER_PID=""; }
