#!/usr/bin/env bash
# Builds slidepack.dll for 32-bit Windows and tests it under Wine: the win32 preset's CTest suite
# (unit and module tests, the DLL's export and import tables, a driver harness, an import-library
# client, an MSVC-mode client linked with slidepack.lib, also built with /Gz, /Gr and /Gv, driver
# plug-ins with <windows.h> and their own DllMain, the PE hardening flags), then compares
# with a Linux build: the same slider packets for a corpus of descriptors and the same rounded
# math results on every argument the colour stages can produce, byte for byte. Installs what it
# needs first (see bootstrap.sh).
# Usage: scripts/test-windows.sh [--no-compare] [LINUX-BUILD-DIR]  (default build/ci, configured if
#        missing); --no-compare stops after the suite, for scripts/test.sh, whose next step compares
#        every target at once.
set -euo pipefail
cd "$(dirname "$0")/.."

compare=1
if [ "${1:-}" = --no-compare ]; then
  compare=0
  shift
fi

scripts/bootstrap.sh windows

jobs=$(nproc)
linux_dir="${1:-build/ci}"

source scripts/wine-prefix.sh

cmake --preset win32
cmake --build --preset win32 -j "$jobs"
wait_for_wine_prefix test-windows
ctest --preset win32 -j "$jobs"

# Run by hand, without the prefix above, a test makes its prefix in the build folder (made anew
# here), and neither Wine nor its menu builder leaves anything in the home or temporary folder.
(
  home=$(mktemp -d) tmp=$(mktemp -d)
  trap 'rm -rf "$home" "$tmp"' EXIT
  rm -rf build/win32/wine-prefix build/win32/wine-tmp
  env -u WINEPREFIX -u WINEDLLOVERRIDES HOME="$home" TMPDIR="$tmp" \
    ctest --preset win32 -R '^driver_harness$' >"$tmp.log" 2>&1 || {
    cat "$tmp.log" >&2; rm -f "$tmp.log"; echo "test-windows: driver_harness failed by hand" >&2; exit 1
  }
  rm -f "$tmp.log"
  WINEPREFIX="$PWD/build/win32/wine-prefix" TMPDIR="$PWD/build/win32/wine-tmp" wineserver -w
  left=$(find "$home" "$tmp" -mindepth 1 | head -n 5)
  [ -z "$left" ] || { echo "test-windows: Wine left $left" >&2; exit 1; }
  [ -f build/win32/wine-prefix/system.reg ] ||
    { echo "test-windows: no Wine prefix in build/win32/wine-prefix" >&2; exit 1; }
  echo "test-windows: a test run by hand leaves nothing in the home or temporary folder"
)

# The same slider packets and maths results as the Linux build, byte for byte.
[ "$compare" = 1 ] || exit 0
scripts/compare-targets.sh --reference "$linux_dir" windows-x86
