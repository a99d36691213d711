#!/usr/bin/env bash
# Runs one program built for WebAssembly (wasm preset) under Node, as the other targets' programs
# run under Wine or qemu: with Node's fetch() off, so that emscripten's loader reads the .wasm file
# from disk, and a time limit that makes a hang fail instead of stalling the run.
set -euo pipefail

limit="${SLIDEPACK_NODE_TIMEOUT:-600}"
exec timeout --kill-after=10 "$limit" node --no-experimental-fetch "$@"
