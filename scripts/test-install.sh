#!/usr/bin/env bash
# Takes slidepack the ways a driver team does and builds a small driver against each:
#   1. cmake --install into a fresh prefix, which is then moved (everything must be relocatable);
#   2. a separate CMake project finds it with find_package, links it from C and C++, runs it;
#   3. the same sources built with a plain compiler command through pkg-config;
#   4. cpack -G DEB, installed with dpkg (root only), the tool and both consumers run from /usr,
#      and the package purged again so the machine is left as it was.
# Uses its own build directory (build/install-check) and removes its temp files on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/bootstrap.sh linux

build="$root/build/install-check"
jobs=$(nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-install.XXXXXX")
deb_installed=0

cleanup() {
  if [ "$deb_installed" = 1 ]; then
    dpkg --purge slidepack >"$work/purge.log" 2>&1 ||
      { cat "$work/purge.log" >&2; echo "test-install: could not remove the slidepack package" >&2; }
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step() { echo "== test-install: $*"; }
fail() {
  echo "test-install: FAILED: $*" >&2
  exit 1
}
# Runs a command quietly, showing its output only when it fails.
quiet() {
  local log="$work/last.log"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    fail "$*"
  fi
}
expect_eq() { # what, got, want
  [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}

step "building (Release, tool on, tests off)"
quiet cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSLIDEPACK_BUILD_TESTS=OFF \
  -DSLIDEPACK_BUILD_TOOLS=ON -DSLIDEPACK_BUILD_BENCHMARKS=OFF
quiet cmake --build "$build" -j "$jobs"
# The one place the version lives; every artefact below must report exactly this.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
major=${version%%.*}

step "installing $version into a temp prefix, then moving it"
quiet cmake --install "$build" --prefix "$work/staged"
mv "$work/staged" "$work/prefix"
prefix="$work/prefix"
libdir=$(dirname "$(find "$prefix" -name "libslidepack.so.$major" -print -quit)")
[ "$libdir" != . ] || fail "libslidepack.so.$major not installed"
libdir_rel=${libdir#"$prefix"/}

# Exactly the public pieces: no static core, no test or benchmark programs.
(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/installed.txt"
sort >"$work/expected.txt" <<EOF
bin/slidepack
include/slidepack/slidepack.h
$libdir_rel/cmake/slidepack/slidepackConfig.cmake
$libdir_rel/cmake/slidepack/slidepackConfigVersion.cmake
$libdir_rel/cmake/slidepack/slidepackTargets-release.cmake
$libdir_rel/cmake/slidepack/slidepackTargets.cmake
$libdir_rel/libslidepack.so
$libdir_rel/libslidepack.so.$major
$libdir_rel/libslidepack.so.$version
$libdir_rel/pkgconfig/slidepack.pc
EOF
diff -u "$work/expected.txt" "$work/installed.txt" >&2 || fail "installed files differ (- expected, + installed)"
expect_eq "libslidepack.so link" "$(readlink "$libdir/libslidepack.so")" "libslidepack.so.$major"
expect_eq "libslidepack.so.$major link" "$(readlink "$libdir/libslidepack.so.$major")" \
  "libslidepack.so.$version"
soname=$(readelf -d "$libdir/libslidepack.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
expect_eq "SONAME" "$soname" "libslidepack.so.$major"
expect_eq "moved tool --version" "$("$prefix/bin/slidepack" --version)" "slidepack $version"

# Builds and runs tests/consumer, copied out of the tree, against the install under $1.
consumer_cmake() {
  local expected_prefix=$1 name=$2
  shift 2
  rm -rf "${work:?}/$name"
  cp -r "$root/tests/consumer" "$work/$name"
  quiet cmake -S "$work/$name" -B "$work/$name/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSLIDEPACK_EXPECTED_PREFIX="$expected_prefix" -DSLIDEPACK_EXPECTED_VERSION="$version" "$@"
  quiet cmake --build "$work/$name/build"
  "$work/$name/build/consumer_c" || fail "consumer_c ($name)"
  "$work/$name/build/consumer_cpp" || fail "consumer_cpp ($name)"
}

# The same sources with a plain compiler command; $1 is the prefix pkg-config must report.
consumer_pkg_config() {
  local expected_prefix=$1 name=$2 found cflags libs
  mkdir -p "$work/$name"
  expect_eq "pkg-config --modversion" "$(pkg-config --modversion slidepack)" "$version"
  found=$(realpath -m "$(pkg-config --variable=prefix slidepack)")
  expect_eq "pkg-config prefix" "$found" "$(realpath -m "$expected_prefix")"
  cflags=$(pkg-config --cflags slidepack)
  libs=$(pkg-config --libs slidepack)
  # shellcheck disable=SC2086 # flag lists split on purpose
  {
    quiet cc -std=gnu99 -Wall -Wextra -Wpedantic -Werror $cflags "$root/tests/consumer/consumer.c" \
      $libs -o "$work/$name/consumer_c"
    quiet c++ -std=c++11 -Wall -Wextra -Wpedantic -Werror $cflags \
      "$root/tests/consumer/consumer.cpp" $libs -o "$work/$name/consumer_cpp"
  }
  "$work/$name/consumer_c" || fail "consumer_c ($name)"
  "$work/$name/consumer_cpp" || fail "consumer_cpp ($name)"
}

step "consumer through find_package (CMAKE_PREFIX_PATH)"
consumer_cmake "$prefix" consumer-cmake -DCMAKE_PREFIX_PATH="$prefix"

step "consumer through pkg-config (PKG_CONFIG_PATH)"
# The prefix is not on the loader's path, as for any private install: point the loader at it.
PKG_CONFIG_PATH="$libdir/pkgconfig" LD_LIBRARY_PATH="$libdir" \
  consumer_pkg_config "$prefix" consumer-pkg-config

step "Debian package"
quiet cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb"
deb=$(find "$work/deb" -maxdepth 1 -name 'slidepack_*.deb' -print -quit)
[ -n "$deb" ] || fail "cpack made no slidepack_*.deb"
expect_eq "package name" "$(dpkg-deb -f "$deb" Package)" "slidepack"
expect_eq "package version" "$(dpkg-deb -f "$deb" Version)" "$version"
# The same files as the plain install, under /usr.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | sort >"$work/packaged.txt"
diff -u "$work/expected.txt" "$work/packaged.txt" >&2 || fail "packaged files differ (- expected, + packaged)"
echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

if [ "$(id -u)" -ne 0 ]; then
  echo "test-install: SKIPPED installing $(basename "$deb") with dpkg: needs root (CI runs as root)"
  exit 0
fi
if dpkg-query -W -f='${Status}' slidepack 2>/dev/null | grep -q "install ok installed"; then
  echo "test-install: SKIPPED dpkg -i: a slidepack package is already installed on this machine," \
    "and replacing it would not leave the machine as it was"
  exit 0
fi

step "dpkg -i, then the tool and both consumers from /usr"
deb_installed=1
quiet dpkg -i "$deb"
expect_eq "/usr/bin/slidepack --version" "$(/usr/bin/slidepack --version)" "slidepack $version"
# No search paths at all: the system's own CMake, pkg-config and loader defaults must find it.
(
  unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH LD_LIBRARY_PATH
  consumer_cmake /usr consumer-cmake-usr
  consumer_pkg_config /usr consumer-pkg-config-usr
)

step "dpkg --purge"
quiet dpkg --purge slidepack
deb_installed=0
[ ! -e /usr/bin/slidepack ] || fail "/usr/bin/slidepack still there after removing the package"
echo "test-install: all passed"
