#!/usr/bin/env bash
# The main job: builds slidepack, then plays the driver for a sample job and writes its slider
# packet to slider-packet.bin, printing every answer and the packet's size and SHA-256.
# Extra arguments replace the sample job's options, e.g. scripts/demo.sh --tone 25 --device 7
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh linux
cmake --preset release >/dev/null
cmake --build --preset release --target slidepack_tool >/dev/null

if [ $# -eq 0 ]; then
  set -- --device 3 --tone 20 --saturation 15 --white-point -10 --black 5 --cyan -8 \
         --magenta 12 --yellow -4
fi
exec build/release/tools/slidepack play "$@" -o slider-packet.bin
