#!/usr/bin/env bash
# Builds everything and runs every test: formatting, the Linux build with warnings as errors, the
# Python package from a fresh virtual environment, the Windows DLLs (32- and 64-bit) under Wine and the ARM64 library under qemu with their packets and
# maths compared byte for byte with Linux, the WebAssembly build under Node and the playground in
# headless Chromium, the address and undefined-behaviour sanitizers, clang, valgrind,
# ThreadSanitizer and libFuzzer, install and packaging (and, as root, the Debian packages built
# in a clean chroot), and the release (signed, reproducible).
# Installs what it needs first (see bootstrap.sh). As root that means apt-get: the Windows step adds
# the i386 architecture and installs Wine and MinGW, and apt may upgrade system libraries (libc6,
# systemd, openssl, ...) so that their amd64 and i386 versions match.
# Usage: scripts/test.sh [--no-windows]   --no-windows skips the Windows step and its packages
set -euo pipefail
cd "$(dirname "$0")/.."

windows=1
for arg in "$@"; do
  case "$arg" in
    --no-windows) windows=0 ;;
    -h | --help) sed -n '2,/^# Usage/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "test.sh: unknown option '$arg' (--no-windows, --help)" >&2; exit 2 ;;
  esac
done

scripts/bootstrap.sh linux
jobs=$(nproc)

step() { printf '\n=== %s\n' "$*"; }

step "formatting"
scripts/check-format.sh

step "Linux build and tests (warnings are errors)"
cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

step "Python package: the wheel built, checked and tested in a fresh virtual environment"
SLIDEPACK_BUILD_JOBS="$jobs" scripts/test-python.sh build/ci

step "32-bit Windows DLL under Wine"
if [ "$windows" = 1 ]; then scripts/test-windows.sh --no-compare build/ci; else echo "skipped (--no-windows)"; fi

step "64-bit Windows and ARM64 Linux, packets compared on every target (32-bit Windows too)"
if [ "$windows" = 1 ]; then scripts/test-targets.sh build/ci; else echo "skipped (--no-windows)"; fi

step "WebAssembly under Node and the playground in headless Chromium, packets compared with Linux"
scripts/test-web.sh build/ci

step "sanitizers: address and undefined behaviour"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

step "reliability: clang, valgrind, ThreadSanitizer, libFuzzer"
scripts/test-reliability.sh build/ci

step "install, consume and package"
scripts/test-install.sh

step "the Debian packages built and autopkgtested in a clean Debian 12 chroot"
# debootstrap and chroot need root; a user's run says so and goes on.
if [ "$(id -u)" = 0 ]; then scripts/build-debian-chroot.sh build/debian-chroot; else echo "skipped (not root)"; fi

step "release: signed, linted, checked on every target, reproducible"
if [ "$windows" = 1 ]; then scripts/test-release.sh; else echo "skipped (--no-windows)"; fi
