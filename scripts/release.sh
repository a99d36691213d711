#!/usr/bin/env bash
# Builds the release artefacts of every target into dist/:
#   slidepack-<version>-win32.zip   32-bit Windows: bin/slidepack.dll, lib/libslidepack.dll.a (its
#   slidepack-<version>-win64.zip   import library), the header and the CMake package files
#   slidepack_<version>_amd64.deb   Linux x86-64: the shared library, header, CMake and pkg-config
#                                   files, and the slidepack tool
#   slidepack_<version>_arm64.deb   Linux ARM64: the same without the tool
#   SHA256SUMS                      the artefacts' SHA-256, as sha256sum -c reads it
# Each comes from the preset CI tests it with (ci, win32, win64, arm64), packaged by CPack with
# debug information stripped. Each artefact is then unpacked and a small C driver
# (tests/consumer/consumer.c) is built against it and run on its target (Wine, qemu-user).
# Installs what it needs first (see bootstrap.sh).
# Usage: scripts/release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/bootstrap.sh linux windows win64 arm64

jobs=$(nproc)
dist="$root/dist"
work=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-release.XXXXXX")
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$work/wine"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "release: FAILED: $*" >&2
  exit 1
}
# Runs a command quietly, showing its output only when it fails.
quiet() {
  if ! "$@" >"$work/last.log" 2>&1; then
    cat "$work/last.log" >&2
    fail "$*"
  fi
}

# preset, CPack generator, artefact name pattern, C compiler, runner ("-": none)
artefacts=(
  "ci    DEB slidepack_*_amd64.deb   cc                        -"
  "win32 ZIP slidepack-*-win32.zip   i686-w64-mingw32-gcc-win32   scripts/wine-run.sh"
  "win64 ZIP slidepack-*-win64.zip   x86_64-w64-mingw32-gcc-win32 scripts/wine-run.sh"
  "arm64 DEB slidepack_*_arm64.deb   aarch64-linux-gnu-gcc        scripts/qemu-aarch64-run.sh"
)

rm -rf "$dist"
mkdir -p "$dist"
version=
for line in "${artefacts[@]}"; do
  read -r preset generator pattern compiler runner <<<"$line"
  echo "== release: $preset"
  quiet cmake --preset "$preset"
  quiet cmake --build --preset "$preset" -j "$jobs"
  this_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$preset/CMakeCache.txt")
  [ -n "$this_version" ] || fail "no project version in build/$preset/CMakeCache.txt"
  [ -z "$version" ] || [ "$version" = "$this_version" ] ||
    fail "build/$preset is version $this_version, not $version"
  version=$this_version
  rm -rf "build/$preset/package"
  quiet cpack --config "build/$preset/CPackConfig.cmake" -G "$generator" -B "build/$preset/package"
  artefact=$(find "build/$preset/package" -maxdepth 1 -name "$pattern" -printf '%f\n' | head -1)
  [ -n "$artefact" ] || fail "cpack made no $pattern in build/$preset/package"
  cp "build/$preset/package/$artefact" "$dist/"

  # Unpack it as a driver team would and build and run a small driver against it.
  unpacked="$work/$preset"
  mkdir -p "$unpacked"
  if [ "$generator" = DEB ]; then
    dpkg-deb -x "$dist/$artefact" "$unpacked"
    prefix="$unpacked/usr"
    libs=("-L$prefix/lib" "-Wl,-rpath,$prefix/lib" -lslidepack)
    program="$unpacked/consumer"
  else
    (cd "$unpacked" && cmake -E tar xf "$dist/$artefact")
    prefix=$(dirname "$(find "$unpacked" -path '*/bin/slidepack.dll' -print -quit)")/..
    [ -f "$prefix/lib/libslidepack.dll.a" ] || fail "$artefact holds no lib/libslidepack.dll.a"
    libs=("-L$prefix/lib" -lslidepack)
    # Windows finds the DLL beside the program.
    program="$prefix/bin/consumer.exe"
  fi
  [ -f "$prefix/include/slidepack/slidepack.h" ] || fail "$artefact holds no slidepack.h"
  quiet "$compiler" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" \
    tests/consumer/consumer.c "${libs[@]}" -o "$program"
  if [ "$runner" = - ]; then
    "$program" || fail "the consumer failed against $artefact"
  else
    "$runner" "$program" || fail "the consumer failed against $artefact"
  fi
done

(cd "$dist" && sha256sum -- * >SHA256SUMS)
echo "== release: slidepack $version in dist/"
(cd "$dist" && ls -l -- *)
