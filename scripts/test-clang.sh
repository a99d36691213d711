#!/usr/bin/env bash
# The second compiler: builds the whole project with clang (the clang preset, warnings are errors
# as with GCC), runs its test suite, then checks that the clang build gives the GCC build's slider
# packets over the descriptor corpus and its rounded maths results on every colour, byte for byte.
# Usage: scripts/test-clang.sh [GCC-BUILD-DIR]   (default build/ci, configured if missing)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh linux reliability

jobs=$(nproc)
gcc_dir="${1:-build/ci}"
clang_dir=build/clang

cmake --preset clang >/dev/null
cmake --build --preset clang -j "$jobs"
ctest --preset clang -j "$jobs"

if [ ! -f "$gcc_dir/CMakeCache.txt" ]; then
  cmake --preset ci >/dev/null
fi
cmake --build "$gcc_dir" -j "$jobs" --target slidepack_packet_corpus slidepack_rounded_math_domains

out=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-clang.XXXXXX")
trap 'rm -rf "$out"' EXIT
# Single-threaded programs: the GCC and the clang side run side by side.
for program in slidepack_packet_corpus slidepack_rounded_math_domains; do
  "$gcc_dir/tests/$program" >"$out/$program.gcc" &
  gcc_pid=$!
  "$clang_dir/tests/$program" >"$out/$program.clang"
  wait "$gcc_pid"
done

status=0
for program in slidepack_packet_corpus slidepack_rounded_math_domains; do
  if [ ! -s "$out/$program.gcc" ]; then
    echo "test-clang: $program gave no output" >&2
    status=1
  elif ! cmp -s "$out/$program.gcc" "$out/$program.clang"; then
    echo "test-clang: $program differs between GCC and clang (< GCC, > clang):" >&2
    diff "$out/$program.gcc" "$out/$program.clang" | head -20 >&2 || true
    status=1
  else
    echo "test-clang: $program identical with GCC and clang ($(wc -l <"$out/$program.gcc") lines)"
  fi
done
exit "$status"
