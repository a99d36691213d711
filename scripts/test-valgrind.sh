#!/usr/bin/env bash
# valgrind memcheck over the module as drivers use it: the module test that loads the shared
# library with dlopen, the tool's commands (linked against the shared library, as a driver is),
# and the fuzz target's seed corpus through every export. Fails on any memory error, any read of
# uninitialised memory and any definite, indirect or possible leak.
# Usage: scripts/test-valgrind.sh [BUILD-DIR]   (default build/ci, configured if missing)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh linux reliability

build="${1:-build/ci}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset ci >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target slidepack_module_tests slidepack_tool \
  slidepack_exports_fuzz_replay

work=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-valgrind.XXXXXX")
trap 'rm -rf "$work"' EXIT
tool="$build/tools/slidepack"
runs=0
failures=0

# Runs one program under memcheck. $1: the exit status the program itself must give; $2: a name
# for the logs; the rest: the command. valgrind's own verdict is exit status 99.
memcheck() {
  local want=$1 name=$2 status=0
  shift 2
  runs=$((runs + 1))
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
    --suppressions=tests/tools/valgrind.supp --track-origins=yes --log-file="$work/$name.valgrind" "$@" >"$work/$name.out" 2>&1 ||
    status=$?
  if [ "$status" -eq 99 ]; then
    echo "test-valgrind: FAILED: memcheck found errors in: $*" >&2
    cat "$work/$name.valgrind" >&2
    failures=$((failures + 1))
  elif [ "$status" -ne "$want" ]; then
    echo "test-valgrind: FAILED: exit status $status, not $want: $*" >&2
    tail -n 20 "$work/$name.out" >&2
    failures=$((failures + 1))
  else
    echo "test-valgrind: clean: $*"
  fi
}

# One line per tool command: the exit status it must give, then its arguments.
tool_run() {
  local want=$1
  shift
  memcheck "$want" "tool-$runs" "$tool" "$@"
}

memcheck 0 module-tests "$build/tests/slidepack_module_tests"
memcheck 0 fuzz-corpus "$build/fuzz/slidepack_exports_fuzz_replay" fuzz/corpus/exports

printf '\x24\0\0\0\x07\0\0\0\x28\0\0\0\0\0\0\0\0\0\0\0\x09\0\0\0\x0a\x14\x1e\0\0\0\0\0\0\0\0\0' \
  >"$work/job.bin"
tool_run 0 play --device 3 --tone 20 --white-point -10 --saturation 15 --black 5 --cyan -8 \
  --magenta 12 --yellow -4 -o "$work/packet.bin"
tool_run 0 play --device 7 --range-mode 1 --tone 80 --cyan -128
tool_run 0 play --job "$work/job.bin" -o "$work/job-packet.bin"
tool_run 0 dump --saturation 30 --white-point 25 -o "$work/dump.txt"
tool_run 0 dump --device 12 --range-mode 1 --black 30
tool_run 0 preview --cyan 40 --black 20 --device 7 -o "$work/preview.png"
tool_run 0 inspect "$work/packet.bin" --json
tool_run 1 inspect "$work/packet.bin" --diff "$work/job-packet.bin"
tool_run 0 preview --in "$work/preview.png" --tone 20 --saturation 30 --side-by-side -o "$work/photo.png"
tool_run 0 preview --in "$work/preview.png" --white-point 30 --via-lut --report -o "$work/photo.jpg"
tool_run 0 cube --tone 20 -o "$work/out.cube"
tool_run 0 hald --level 4 --cyan 10 -o "$work/hald.png"
tool_run 0 icc --magenta -10 -o "$work/link.icc"
tool_run 0 chart --sweep tone -o "$work/chart.png"
tool_run 0 --help
tool_run 2 play --tone 300
tool_run 2 preview --tone 5

if [ "$failures" -ne 0 ]; then
  echo "test-valgrind: $failures of $runs runs failed" >&2
  exit 1
fi
echo "test-valgrind: all $runs runs clean"
