#!/usr/bin/env bash
# Builds everything and runs every test: formatting, the Linux build with warnings as errors, the
# same suite under the address and undefined-behaviour sanitizers, install and packaging, and the
# 32-bit Windows DLL under Wine with its packets compared byte for byte with Linux.
# Installs what it needs first (see bootstrap.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh linux
jobs=$(nproc)

step() { printf '\n=== %s\n' "$*"; }

step "formatting"
scripts/check-format.sh

step "Linux build and tests (warnings are errors)"
cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

step "32-bit Windows DLL under Wine, packets compared with Linux"
scripts/test-windows.sh build/ci

step "sanitizers: address and undefined behaviour"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

step "reliability: clang, valgrind, ThreadSanitizer, libFuzzer"
scripts/test-reliability.sh build/ci

step "install, consume and package"
scripts/test-install.sh
