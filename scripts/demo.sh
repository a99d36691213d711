#!/usr/bin/env bash
# The main job: builds slidepack, then plays the driver for a sample job and writes its slider
# packet to out/demo/slider-packet.bin (out/ is ignored by git), printing every answer and the
# packet's size and SHA-256.
# Extra arguments replace the sample job's options, e.g. scripts/demo.sh --tone 25 --device 7
# SLIDEPACK_TOOL=PATH runs an already built tool instead of bootstrapping and building.
set -euo pipefail
cd "$(dirname "$0")/.."

tool="${SLIDEPACK_TOOL:-}"
if [ -z "$tool" ]; then
  scripts/bootstrap.sh linux
  cmake --preset release >/dev/null
  cmake --build --preset release --target slidepack_tool >/dev/null
  tool=build/release/tools/slidepack
fi

if [ $# -eq 0 ]; then
  set -- --device 3 --tone 20 --saturation 15 --white-point -10 --black 5 --cyan -8 \
         --magenta 12 --yellow -4
fi
mkdir -p out/demo
exec "$tool" play "$@" -o out/demo/slider-packet.bin
