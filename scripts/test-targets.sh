#!/usr/bin/env bash
# The module on the 64-bit targets a driver also ships to, then one comparison over every target:
#   1. slidepack.dll for 64-bit Windows (win64 preset) and its CTest suite under Wine: the unit
#      and module tests, the DLL's export and import tables, the driver harness, the
#      import-library and MSVC-mode clients, the driver plug-ins with their own DllMain;
#   2. libslidepack.so for 64-bit ARM Linux (arm64 preset) and its CTest suite under qemu-user:
#      the export table, the dlopen test, the unit tests but the two whole-colour sweeps, and the
#      check that the module holds no fused multiply-add;
#   3. the released DLLs, 32- and 64-bit, from clang and lld with a PDB (win32-clang and
#      win64-clang presets) and their CTest suites under Wine: the same tests as the GCC DLLs, and
#      the PDB read back with llvm-pdbutil;
#   4. scripts/compare-targets.sh: the corpus' packets and the maths results identical on Linux
#      x86-64, Windows 32-bit and 64-bit (GCC and clang), and Linux ARM64, one line per target.
# Installs what it needs first (see bootstrap.sh).
# Usage: scripts/test-targets.sh [LINUX-BUILD-DIR]  (the reference; default build/ci)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh linux windows win64 arm64

jobs=$(nproc)
linux_dir="${1:-build/ci}"

source scripts/wine-prefix.sh

step() { printf '\n--- test-targets: %s\n' "$*"; }

step "64-bit Windows DLL (win64)"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
wait_for_wine_prefix test-targets
ctest --preset win64 -j "$jobs"

step "64-bit ARM Linux library (arm64)"
cmake --preset arm64 >/dev/null
cmake --build --preset arm64 -j "$jobs"
ctest --preset arm64 -j "$jobs"

for preset in win32-clang win64-clang; do
  step "the released DLL ($preset: clang, lld, PDB)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

step "packets and maths on every target"
# WebAssembly (wasm32) is compared by scripts/test-web.sh, which installs emscripten.
scripts/compare-targets.sh --reference "$linux_dir" windows-x86 windows-x86_64 windows-x86-clang \
  windows-x86_64-clang linux-arm64
