#!/usr/bin/env bash
# The slider playground: builds the module for WebAssembly with the page (the wasm preset) and
# serves it on this machine only (127.0.0.1), printing the address to open. Nothing is fetched from
# anywhere else: the page, the module and the photographs you open stay on this machine.
# Installs what it needs first (see bootstrap.sh). Ctrl-C stops the server.
# The server (scripts/playground_server.py) answers only for 127.0.0.1 and localhost.
# Usage: scripts/playground.sh [--port N] [--no-build] [--site DIR]
#   (port 8765 by default; 0 picks a free one; --site serves an already built site, no build)
set -euo pipefail
caller="$PWD"
cd "$(dirname "$0")/.."

port=8765
build=1
site=build/wasm/web/site
while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] || { echo "playground: --port needs a number" >&2; exit 2; }
            port="$2"; shift 2 ;;
    --port=*) port="${1#--port=}"; shift ;;
    --no-build) build=0; shift ;;
    --site) [ $# -ge 2 ] || { echo "playground: --site needs a folder" >&2; exit 2; }
            site="$2"; build=0; shift 2 ;;
    --site=*) site="${1#--site=}"; build=0; shift ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "playground: unknown argument '$1' (--port N, --no-build, --site DIR)" >&2; exit 2 ;;
  esac
done
case "$port" in
  ''|*[!0-9]*) echo "playground: --port takes a number from 0 to 65535, not '$port'" >&2; exit 2 ;;
esac
if [ "$port" -gt 65535 ]; then
  echo "playground: --port takes a number from 0 to 65535, not '$port'" >&2
  exit 2
fi

case "$site" in /*) ;; build/wasm/web/site) ;; *) site="$caller/$site" ;; esac
if [ "$build" = 1 ]; then
  scripts/bootstrap.sh web
  cmake --preset wasm >/dev/null
  cmake --build --preset wasm -j "$(nproc)" >/dev/null
fi
if [ ! -f "$site/index.html" ] || [ ! -f "$site/slidepack.wasm" ]; then
  if [ "$site" = build/wasm/web/site ]; then
    echo "playground: $site is not built (run without --no-build)" >&2
  else
    echo "playground: $site holds no built site (index.html and slidepack.wasm)" >&2
  fi
  exit 1
fi

# Debian's own Python, whatever python3 comes first on PATH (-I: no user site, no PYTHON* settings).
# The server binds with address reuse, so a restart right after Ctrl-C finds the port free.
exec /usr/bin/python3 -I -u scripts/playground_server.py --directory "$site" --port "$port"
