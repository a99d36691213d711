#!/usr/bin/env bash
# The main job: builds slidepack, then plays the driver for a sample job and writes its slider
# packet to out/demo/slider-packet.bin (out/ is ignored by git), printing every answer and the
# packet's size and SHA-256.
# Extra arguments replace the sample job's options, e.g. scripts/demo.sh --tone 25 --device 7
# SLIDEPACK_TOOL=PATH runs an already built tool instead of bootstrapping and building.
# SLIDEPACK_DEMO_OUT=DIR writes the packet to DIR/slider-packet.bin instead (the tests use a
# temporary folder, so that they leave out/demo as it was).
set -euo pipefail
out_dir="${SLIDEPACK_DEMO_OUT:-}"
case "$out_dir" in ''|/*) ;; *) out_dir="$PWD/$out_dir" ;; esac
cd "$(dirname "$0")/.."
[ -n "$out_dir" ] || out_dir=out/demo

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
mkdir -p "$out_dir"
exec "$tool" play "$@" -o "$out_dir/slider-packet.bin"
