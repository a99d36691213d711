#!/usr/bin/env bash
# Runs one cross-built 64-bit ARM Linux program under qemu-user, as CTest's emulator: the cross
# compiler's sysroot supplies the loader and shared libraries, and a time limit makes a hang fail
# instead of stalling the run.
set -euo pipefail

sysroot="${SLIDEPACK_AARCH64_SYSROOT:-/usr/aarch64-linux-gnu}"
limit="${SLIDEPACK_QEMU_TIMEOUT:-600}"
exec timeout --kill-after=10 "$limit" qemu-aarch64 -L "$sysroot" "$@"
