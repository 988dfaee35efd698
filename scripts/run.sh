#!/usr/bin/env bash
# Builds Varnock and runs it on the simulated board library. The board list, the
# journal and the capture come from the environment (BREMMEL_BOARDS, BREMMEL_JOURNAL,
# BREMMEL_CAPTURE); see docs/simulated-board.md.
# Only the compiler, CMake, Ninja, Qt and libsigrok are installed, and only the
# program, its board library, bremmel-scope and bremmel-probe are built (preset run,
# into build/run): no test, no benchmark.
#
#   run.sh --web [--port N]   builds the page instead (preset web, into
#                             build/web/site), serves it on 127.0.0.1 and says the
#                             address to open; see docs/web.md.
set -euo pipefail
cd "$(dirname "$0")/.."

# The page: emscripten and Python only; served until Ctrl+C, at port 8080 where it is
# free, else at one the system gives.
web() {
  local port=""
  while (($#)); do
    case "$1" in
    --port)
      if ! [[ "${2:-}" =~ ^[0-9]{1,5}$ ]] || ((10#$2 < 1 || 10#$2 > 65535)); then
        echo "run.sh: --port needs a port number from 1 to 65535" >&2
        exit 2
      fi
      port=$((10#$2))
      shift 2
      ;;
    *)
      echo "run.sh: --web takes only --port N, not \"$1\"" >&2
      exit 2
      ;;
    esac
  done
  bash scripts/install-deps.sh --web
  cmake --preset web >/dev/null
  cmake --build --preset web
  local python=/usr/bin/python3
  if [ -z "$port" ]; then
    port=$("$python" - <<'PY'
import socket
s = socket.socket()
try:
    s.bind(("127.0.0.1", 8080))
except OSError:
    s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
PY
)
  fi
  echo "Varnock in the browser: open http://127.0.0.1:$port/ (Ctrl+C stops the server)"
  echo "  with two boards: http://127.0.0.1:$port/?boards=2:0x1234:Bench%20meter;5:0x8020:Korvalt"
  cd build/web/site
  exec "$python" -m http.server "$port" --bind 127.0.0.1
}

if [ "${1:-}" = --web ]; then
  shift
  web "$@"
fi

bash scripts/install-deps.sh --run
cmake --preset run >/dev/null
cmake --build --preset run
exec build/run/bin/Varnock "$@"
