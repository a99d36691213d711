#!/usr/bin/env bash
# The slider playground: builds the module for WebAssembly with the page (the wasm preset) and
# serves it on this machine only (127.0.0.1), printing the address to open. Nothing is fetched from
# anywhere else: the page, the module and the photographs you open stay on this machine.
# Installs what it needs first (see bootstrap.sh). Ctrl-C stops the server.
# Usage: scripts/playground.sh [--port N] [--no-build]   (port 8765 by default; 0 picks a free one)
set -euo pipefail
cd "$(dirname "$0")/.."

port=8765
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] || { echo "playground: --port needs a number" >&2; exit 2; }
            port="$2"; shift 2 ;;
    --port=*) port="${1#--port=}"; shift ;;
    --no-build) build=0; shift ;;
    -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "playground: unknown argument '$1' (--port N, --no-build)" >&2; exit 2 ;;
  esac
done
case "$port" in
  ''|*[!0-9]*) echo "playground: --port takes a number from 0 to 65535, not '$port'" >&2; exit 2 ;;
esac
if [ "$port" -gt 65535 ]; then
  echo "playground: --port takes a number from 0 to 65535, not '$port'" >&2
  exit 2
fi

site=build/wasm/web/site
if [ "$build" = 1 ]; then
  scripts/bootstrap.sh web
  cmake --preset wasm >/dev/null
  cmake --build --preset wasm -j "$(nproc)" >/dev/null
fi
if [ ! -f "$site/index.html" ] || [ ! -f "$site/slidepack.wasm" ]; then
  echo "playground: $site is not built (run without --no-build)" >&2
  exit 1
fi

if [ "$port" != 0 ] && ! python3 -c 'import socket, sys
socket.socket().bind(("127.0.0.1", int(sys.argv[1])))' "$port" 2>/dev/null; then
  echo "playground: port $port on 127.0.0.1 is taken or not allowed (--port N, or --port 0 for any)" >&2
  exit 1
fi
echo "slidepack playground: serving $site; open the address below (Ctrl-C stops)"
exec python3 -u -m http.server "$port" --bind 127.0.0.1 --directory "$site"
