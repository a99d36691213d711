#!/usr/bin/env bash
# The same packets on every target: runs the descriptor corpus (tests/sliders/packet_corpus.cpp)
# and the rounded maths over the stages' domain (tests/maths/rounded_math_domains.cpp) as each
# target's build runs them, hashes what they wrote with OpenSSL's SHA-256, and checks that every
# target wrote exactly what the reference wrote: every packet's bytes, every maths result's bits.
# Prints one line per target. A difference is a defect in the module, never a tolerance.
#
# Each program writes its results into a directory (--out DIR); the maths results, a gigabyte
# for the whole domain, go through a named pipe straight into the hash, so nothing large is
# stored. The corpus' packets are kept in build/compare/<target>/ so that a difference can be
# pinned to a descriptor and a node.
#
# Usage: scripts/compare-targets.sh [--reference DIR] [TARGET...]   (default: every target in the
#        table; the reference always runs, from DIR if given, else from its preset's directory).
#        Builds the two programs in each target's build directory, configuring its preset first
#        if needed; the toolchains and Wine must be installed (scripts/bootstrap.sh windows win64
#        arm64, and web for wasm32, the WebAssembly build under Node).
set -euo pipefail
cd "$(dirname "$0")/.."

# One line per target: name, CMake preset (built in build/<preset>), what runs its programs ("-"
# for nothing), the two programs inside the build directory, and the maths stride: 1 is every one
# of the 16,777,216 input colours; N is every Nth red level with all greens and blues. The first
# line is the reference and runs at every stride another line asks for. Under qemu the whole
# domain takes about 7 minutes of one core; every 5th red level (0, 5, ..., 255: 52 levels, both
# ends included) takes a fifth of that and, like the whole, meets every code path of the stages.
# Under Node the whole domain takes about 7 seconds.
targets=(
  "linux-x86_64   ci    -                           tests/slidepack_packet_corpus tests/slidepack_rounded_math_domains 1"
  "windows-x86    win32 scripts/wine-run.sh         slidepack_packet_corpus.exe   tests/slidepack_rounded_math_domains.exe 1"
  "windows-x86_64 win64 scripts/wine-run.sh         slidepack_packet_corpus.exe   tests/slidepack_rounded_math_domains.exe 1"
  "windows-x86-clang    win32-clang scripts/wine-run.sh slidepack_packet_corpus.exe tests/slidepack_rounded_math_domains.exe 1"
  "windows-x86_64-clang win64-clang scripts/wine-run.sh slidepack_packet_corpus.exe tests/slidepack_rounded_math_domains.exe 1"
  "linux-arm64    arm64 scripts/qemu-aarch64-run.sh tests/slidepack_packet_corpus tests/slidepack_rounded_math_domains 5"
  "wasm32         wasm  scripts/node-run.sh         tests/slidepack_packet_corpus.js tests/slidepack_rounded_math_domains.js 1"
)

out=build/compare
jobs=$(nproc)
limit="${SLIDEPACK_COMPARE_TIMEOUT:-900}"

fail() {
  echo "compare-targets: $*" >&2
  exit 1
}

reference_dir=
if [ "${1:-}" = --reference ]; then
  [ $# -ge 2 ] || fail "--reference needs a build directory"
  reference_dir=$2
  shift 2
fi

# Which lines to run: the reference and those named on the command line (all by default).
selected=("${targets[0]}")
for line in "${targets[@]:1}"; do
  read -r name _ <<<"$line"
  if [ $# -eq 0 ]; then
    selected+=("$line")
    continue
  fi
  for wanted in "$@"; do
    [ "$wanted" = "$name" ] && selected+=("$line")
  done
done
if [ $# -gt 0 ] && [ ${#selected[@]} -ne $(($# + 1)) ]; then
  known=$(for line in "${targets[@]}"; do read -r name _ <<<"$line" && printf ' %s' "$name"; done)
  fail "unknown target among '$*' (known:$known)"
fi

read -r reference _ <<<"${targets[0]}"
strides=()
for line in "${selected[@]}"; do
  read -r _ _ _ _ _ stride <<<"$line"
  [[ " ${strides[*]} " == *" $stride "* ]] || strides+=("$stride")
done

# build_dir NAME PRESET: where the target's programs are built.
build_dir() {
  if [ "$1" = "$reference" ] && [ -n "$reference_dir" ]; then
    echo "$reference_dir"
  else
    echo "build/$2"
  fi
}

# Build the two programs of every selected target.
for line in "${selected[@]}"; do
  read -r name preset _ <<<"$line"
  dir=$(build_dir "$name" "$preset")
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    [ "$dir" = "build/$preset" ] || fail "$dir is not a configured build directory"
    cmake --preset "$preset" >/dev/null
  fi
  cmake --build "$dir" -j "$jobs" --target slidepack_packet_corpus \
    slidepack_rounded_math_domains >/dev/null || fail "$name: building the programs failed"
done

rm -rf "$out"
mkdir -p "$out"

# run RUNNER PROGRAM ARGS...: the program under the target's runner, time-limited.
run() {
  local runner=$1
  shift
  if [ "$runner" = - ]; then
    timeout --kill-after=10 "$limit" "$@"
  else
    "$runner" "$@"
  fi
}

# packets NAME RUNNER PROGRAM: the corpus into $out/NAME/, its files' digests into
# $out/NAME/packets.sha256.
packets() {
  local name=$1 runner=$2 program=$3 dir="$out/$1"
  mkdir -p "$dir"
  run "$runner" "$program" --out "$dir" >"$dir/packets.log" 2>&1 || {
    echo "$name: the packet corpus failed:" >&2
    cat "$dir/packets.log" >&2
    return 1
  }
  for file in packets.txt packets.bin; do
    [ -s "$dir/$file" ] || { echo "$name: no $file written" >&2; return 1; }
    printf '%s  %s\n' "$(openssl dgst -sha256 -r <"$dir/$file" | cut -d' ' -f1)" "$file"
  done >"$dir/packets.sha256"
}

# maths NAME RUNNER PROGRAM STRIDE: the maths results through a pipe into the hash; digests into
# $out/NAME/math-STRIDE.sha256.
maths() {
  local name=$1 runner=$2 program=$3 stride=$4 dir="$out/$1/math-$4"
  mkdir -p "$dir"
  mkfifo "$dir/math.bin"
  openssl dgst -sha256 -r <"$dir/math.bin" >"$dir/math.bin.digest" &
  local hasher=$!
  # Holding the pipe open ourselves lets the hash see its end even if the program never opens it.
  exec 3>"$dir/math.bin"
  local status=0
  run "$runner" "$program" --stride "$stride" --out "$dir" >"$dir/math.log" 2>&1 3>&- || status=$?
  exec 3>&-
  wait "$hasher" || status=1
  if [ "$status" -ne 0 ]; then
    echo "$name: the maths program failed (stride $stride):" >&2
    cat "$dir/math.log" >&2
    return 1
  fi
  [ -s "$dir/math.txt" ] || { echo "$name: no math.txt written (stride $stride)" >&2; return 1; }
  {
    printf '%s  math-%s.txt\n' "$(openssl dgst -sha256 -r <"$dir/math.txt" | cut -d' ' -f1)" "$stride"
    printf '%s  math-%s.bin\n' "$(cut -d' ' -f1 "$dir/math.bin.digest")" "$stride"
  } >"$out/$name/math-$stride.sha256"
}

# Every run is one single-threaded process: start them longest first (the emulated ones), at most
# as many at a time as there are processors.
runs=()
for line in "${selected[@]}"; do
  read -r name _ runner _ _ stride <<<"$line"
  [ "$runner" = - ] && continue
  runs+=("maths $line" "packets $line")
done
for line in "${selected[@]}"; do
  read -r name _ runner _ _ stride <<<"$line"
  [ "$runner" = - ] || continue
  for s in "${strides[@]}"; do
    runs+=("maths $line $s")
  done
  runs+=("packets $line")
done

failed=0
start() { # KIND NAME PRESET RUNNER PACKET-PROGRAM MATHS-PROGRAM STRIDE [REFERENCE-STRIDE]
  local kind=$1 name=$2 runner=$4 packet_program=$5 maths_program=$6 stride=${8:-$7} dir
  dir=$(build_dir "$name" "$3")
  if [ "$kind" = packets ]; then
    packets "$name" "$runner" "$dir/$packet_program" &
  else
    maths "$name" "$runner" "$dir/$maths_program" "$stride" &
  fi
}
for entry in "${runs[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || failed=1
  done
  # shellcheck disable=SC2086 # the table's fields split on purpose
  start $entry
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do
  wait -n || failed=1
done
[ "$failed" = 0 ] || fail "a program failed; nothing compared"

# Where the first differing byte of two corpora lies: the descriptor's line and the node.
locate() {
  local want=$1 have=$2 byte
  byte=$(cmp "$want" "$have" 2>/dev/null | sed -n 's/.* byte \([0-9]*\),.*/\1/p')
  [ -n "$byte" ] || return 0
  awk -v byte="$((byte - 1))" '{
      at = $NF; size = $(NF - 4)
      if (byte >= at && byte < at + size) {
        printf "    first difference in packet line %s, node %d: %s\n", $1, (byte - at) / 4, $0
        exit
      }
    }' "$(dirname "$want")/packets.txt"
}

# Sum of the calls in a math.txt: every result the stream held.
results() { awk 'NR > 1 { sum += $NF } END { print sum }' "$1"; }

status=0
for line in "${selected[@]}"; do
  read -r name _ _ _ _ stride <<<"$line"
  dir="$out/$name"
  count=$(wc -l <"$dir/packets.txt")
  bytes=$(wc -c <"$dir/packets.bin")
  levels=$(((255 / stride) + 1))
  what="$count packets ($bytes bytes), maths over $((levels * 65536)) colours ($(results "$dir/math-$stride/math.txt") results"
  if [ "$stride" = 1 ]; then
    what+=", the whole domain)"
  else
    what+=", red levels 0, $stride, ..., $(((levels - 1) * stride)): $levels of 256)"
  fi
  if [ "$name" = "$reference" ]; then
    printf 'compare: %-15s reference: %s\n' "$name" "$what"
    continue
  fi
  differs=()
  for digests in packets.sha256 "math-$stride.sha256"; do
    while read -r hash file; do
      want=$(awk -v file="$file" '$2 == file { print $1 }' "$out/$reference/$digests")
      [ "$hash" = "$want" ] || differs+=("$file")
    done <"$dir/$digests"
  done
  if [ ${#differs[@]} -eq 0 ]; then
    printf 'compare: %-15s identical to %s: %s\n' "$name" "$reference" "$what"
  else
    status=1
    printf 'compare: %-15s DIFFERS from %s in %s\n' "$name" "$reference" "${differs[*]}"
    if [[ " ${differs[*]} " == *" packets.bin "* ]]; then
      locate "$out/$reference/packets.bin" "$dir/packets.bin"
    fi
    if [[ " ${differs[*]} " == *" math-$stride."* ]]; then
      echo "    to find the first differing result, run both maths programs with --stride $stride" \
        "--out into plain directories and cmp their math.bin (8 bytes a result, in the order" \
        "tests/maths/rounded_math_domains.cpp computes them)"
    fi
  fi
done
exit "$status"
