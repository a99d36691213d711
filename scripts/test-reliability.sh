#!/usr/bin/env bash
# The reliability runs, each a script of its own that also runs alone: the clang build with its
# packets compared with GCC's, valgrind memcheck, the concurrency test under ThreadSanitizer, and
# a bounded libFuzzer run over the exports. Prints how long each took.
# Usage: scripts/test-reliability.sh [GCC-BUILD-DIR]   (default build/ci)
set -euo pipefail
cd "$(dirname "$0")/.."

gcc_dir="${1:-build/ci}"
timed() {
  local start=$SECONDS
  "$@"
  echo "test-reliability: $1 took $((SECONDS - start))s"
}
timed scripts/test-clang.sh "$gcc_dir"
timed scripts/test-valgrind.sh "$gcc_dir"
timed scripts/test-threads.sh
timed scripts/test-fuzz.sh
