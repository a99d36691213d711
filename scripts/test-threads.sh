#!/usr/bin/env bash
# Builds the module and its concurrency test with ThreadSanitizer (the tsan preset builds nothing
# else) and runs the test's threads for a bounded time: slider fills of both forms, packagers
# made and released across threads, resource and media queries, every answer compared with the
# single-threaded one. Fails on any data race or mismatch.
# Usage: scripts/test-threads.sh [SECONDS]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh linux

seconds="${1:-30}"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(nproc)"

# halt_on_error: the first race ends the run with a report and a non-zero exit.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
export SLIDEPACK_CONCURRENCY_SECONDS="$seconds"
run=(build/tsan/tests/slidepack_concurrency_tests)
# ThreadSanitizer's shadow memory wants a fixed address layout; turn address randomisation off
# for the run where the machine allows it (some containers forbid it, and most kernels need not).
if setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R "${run[@]}")
fi
if ! "${run[@]}"; then
  echo "test-threads: FAILED (a data race or an answer that differs from the single-threaded one)" >&2
  exit 1
fi
echo "test-threads: no race, no mismatch in ${seconds}s"
