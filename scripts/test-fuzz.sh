#!/usr/bin/env bash
# Fuzzes the twelve exports with libFuzzer (clang, address and undefined-behaviour sanitizers) for
# a bounded time, starting from the seed corpus in fuzz/corpus/exports. Fails on any finding: a
# broken promise, a memory error, undefined behaviour, a leak, a hang or a crash. The input that
# found it is kept in build/fuzz/run/findings and printed in hex.
# Usage: scripts/test-fuzz.sh [SECONDS]   (default 120)
#   SLIDEPACK_FUZZ_WORKERS  parallel fuzzing processes (default: the cores, at most 4)
#   SLIDEPACK_FUZZ_CORPUS   a folder that keeps the inputs found, across runs (default: a fresh one)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh linux reliability

seconds="${1:-120}"
cores=$(nproc)
workers="${SLIDEPACK_FUZZ_WORKERS:-$((cores < 4 ? cores : 4))}"
fuzzer=build/fuzz/fuzz/slidepack_exports_fuzzer
run=build/fuzz/run

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$cores"

rm -rf "$run"
mkdir -p "$run/findings"
corpus="${SLIDEPACK_FUZZ_CORPUS:-$run/corpus}"
mkdir -p "$corpus"

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
echo "test-fuzz: $workers worker(s) for ${seconds}s from $(find fuzz/corpus/exports -type f | wc -l) seeds"
status=0
# New inputs go to the first folder only: the seed corpus in the repository is read, never written.
# Short inputs (32 calls at most count) keep the runs fast and the mutations on the descriptor.
"$fuzzer" -fork="$workers" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=256 -print_final_stats=1 -artifact_prefix="$run/findings/" \
  "$corpus" fuzz/corpus/exports >"$run/fuzz.log" 2>&1 || status=$?

findings=$(find "$run/findings" -type f | sort)
if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
  # The start of the first report (which promise, which sanitizer), then how the run ended.
  first=$(grep -n -m 1 -E 'exports fuzzer:|==ERROR|runtime error|ERROR: libFuzzer' "$run/fuzz.log" |
    cut -d: -f1 || true)
  [ -n "$first" ] && tail -n "+$first" "$run/fuzz.log" | head -n 40 >&2
  tail -n 8 "$run/fuzz.log" >&2
  for f in $findings; do
    echo "test-fuzz: finding $f:" >&2
    od -An -tx1 -v "$f" | head -n 20 >&2
  done
  echo "test-fuzz: FAILED (exit $status). Reproduce with: $fuzzer FILE;" \
    "keep the input as a regression case in fuzz/corpus/exports once it is fixed" >&2
  exit 1
fi
grep -E '^#[0-9]+: cov' "$run/fuzz.log" | tail -n 1
echo "test-fuzz: no finding in ${seconds}s ($(find "$corpus" -type f | wc -l) inputs in the corpus)"
