#!/usr/bin/env bash
# Builds slidepack.dll for 32-bit Windows and tests it under Wine: the win32 preset's CTest suite
# (unit and module tests, the DLL's export and import tables, a driver harness, an import-library
# client), then compares with a Linux build: the same slider packets for a corpus of descriptors
# and the same rounded math results on every argument the colour stages can produce, byte for
# byte. Installs what it needs first (see bootstrap.sh).
# Usage: scripts/test-windows.sh [LINUX-BUILD-DIR]  (default build/ci, configured if missing)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh windows

jobs=$(nproc)
linux_dir="${1:-build/ci}"
wine_run=scripts/wine-run.sh
[ -n "${SLIDEPACK_WINE_TIMEOUT:-}" ] || export SLIDEPACK_WINE_TIMEOUT=600

# One throwaway Wine prefix for the whole run, made while the DLL builds. Console programs need no
# display, so this works headless and as root.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/slidepack-wine.XXXXXX")"
export WINEPREFIX
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
timeout 300 wineboot -i >/dev/null 2>&1 &
wineboot_pid=$!

cmake --preset win32
cmake --build --preset win32 -j "$jobs"
if ! wait "$wineboot_pid"; then
  echo "test-windows: wineboot failed or timed out" >&2
  exit 1
fi
ctest --preset win32 -j "$jobs"

if [ ! -f "$linux_dir/CMakeCache.txt" ]; then
  cmake --preset ci
fi
cmake --build "$linux_dir" -j "$jobs" --target slidepack_packet_corpus \
  slidepack_rounded_math_domains

out="$(mktemp -d "${TMPDIR:-/tmp}/slidepack-compare.XXXXXX")"
trap 'cleanup; rm -rf "$out"' EXIT

# The two programs are single-threaded: run the Linux and the Windows side side by side.
"$linux_dir/tests/slidepack_packet_corpus" >"$out/packets.linux" &
linux_packets=$!
"$wine_run" build/win32/slidepack_packet_corpus.exe | tr -d '\r' >"$out/packets.windows"
wait "$linux_packets"
"$linux_dir/tests/slidepack_rounded_math_domains" >"$out/math.linux" &
linux_math=$!
"$wine_run" build/win32/tests/slidepack_rounded_math_domains.exe | tr -d '\r' >"$out/math.windows"
wait "$linux_math"

status=0
for what in packets math; do
  if ! cmp -s "$out/$what.linux" "$out/$what.windows"; then
    echo "test-windows: $what differ between Linux and Windows (< Linux, > Windows):" >&2
    diff "$out/$what.linux" "$out/$what.windows" | head -20 >&2 || true
    status=1
  elif [ ! -s "$out/$what.linux" ]; then
    echo "test-windows: no $what output" >&2
    status=1
  else
    echo "test-windows: $what identical on Linux and Windows ($(wc -l <"$out/$what.linux") lines)"
  fi
done
exit "$status"
