#!/usr/bin/env bash
# Takes slidepack the ways a driver team does and builds a small driver against each:
#   1. cmake --install into a fresh prefix, which is then moved (everything must be relocatable);
#   2. a separate CMake project finds it with find_package, links it from C and C++, runs it;
#   3. the same sources built with a plain compiler command through pkg-config;
#   4. the Debian packages (debian/ through scripts/build-debs.sh: libslidepack1, libslidepack-dev,
#      slidepack-tools and their -dbgsym packages): lintian --pedantic finds no error or warning in
#      the .changes, hardening-check passes on the library and the tool,
#      apt-get finds their Depends on this system, and dpkg installs them into a throwaway root
#      (its own dpkg database), where the tool and both consumers run against /usr of that root.
#      Nothing is installed into the system, so runs on one machine never meet.
# Uses its own build directory (build/install-check) and removes its temp files on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/bootstrap.sh linux release

build="$root/build/install-check"
jobs=$(nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-install.XXXXXX")

cleanup() {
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
# The prefix is given (with its libdir): the Debian packages below are built into /usr.
quiet cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSLIDEPACK_BUILD_TESTS=OFF \
  -DSLIDEPACK_BUILD_TOOLS=ON -DSLIDEPACK_BUILD_BENCHMARKS=OFF -DCMAKE_INSTALL_PREFIX=/usr/local \
  -DCMAKE_INSTALL_LIBDIR=lib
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

step "Debian packages"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
debs=$(scripts/build-debs.sh --jobs "$jobs" "$work/deb" 2>"$work/build-debs.log") ||
  { cat "$work/build-debs.log" >&2; fail "scripts/build-debs.sh"; }
expect_eq "packages" "$(echo $debs | tr ' ' '\n' | sed 's/_.*//' | sort | paste -sd' ')" \
  "libslidepack-dev libslidepack1 libslidepack1-dbgsym slidepack-tools slidepack-tools-dbgsym"
debian_version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
expect_eq "debian/changelog's upstream version" "${debian_version%-*}" "$version"
(cd "$work/deb" && for deb in *.deb; do
  expect_eq "$deb version" "$(dpkg-deb -f "$deb" Version)" "$debian_version"
  echo "$deb: $(dpkg-deb -f "$deb" Depends)"
done)
# The same files as the plain install (in the multiarch libdir), beside each package's
# copyright, changelog and, for the tool, its manual page. The packages are a RelWithDebInfo
# build (their debug symbols in the -dbgsym packages): the CMake targets file is named for it.
sed "s|^lib/|lib/$multiarch/|; s|slidepackTargets-release\.cmake|slidepackTargets-relwithdebinfo.cmake|" \
  "$work/expected.txt" | sort >"$work/expected-deb.txt"
for deb in "$work"/deb/libslidepack1_*.deb "$work"/deb/libslidepack-dev_*.deb "$work"/deb/slidepack-tools_*.deb; do
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }'
done | grep -v '^share/doc/\|^share/lintian/overrides/\|^share/man/man1/slidepack.1.gz$' | sort >"$work/packaged.txt"
diff -u "$work/expected-deb.txt" "$work/packaged.txt" >&2 || fail "packaged files differ (- expected, + packaged)"
for package in libslidepack1 libslidepack-dev slidepack-tools; do
  # A version with a Debian revision keeps its changelog as changelog.Debian.gz.
  for f in copyright changelog.Debian.gz; do
    # grep reads it all: with -q, dpkg-deb's pipe would break.
    dpkg-deb -c "$work"/deb/${package}_*.deb | grep "\./usr/share/doc/$package/$f\$" >/dev/null ||
      fail "$package has no /usr/share/doc/$package/$f"
  done
done

step "each package's copyright is LICENSE's"
license_copyright=$(sed -n 's/^Copyright (c) //p' LICENSE)
# LICENSE's text after its copyright line, as a DEP-5 field body (blank lines as " .").
awk 'seen && (text || $0 != "") { text = 1; print } /^Copyright \(c\) / { seen = 1 }' LICENSE |
  sed 's/^$/./; s/^/ /' >"$work/license-body.txt"
for package in libslidepack1 libslidepack-dev slidepack-tools; do
  mkdir -p "$work/doc-$package"
  dpkg-deb -x "$work"/deb/${package}_*.deb "$work/doc-$package"
  copyright_file="$work/doc-$package/usr/share/doc/$package/copyright"
  expect_eq "$package Copyright" "$(sed -n 's/^Copyright: //p' "$copyright_file")" "$license_copyright"
  awk '/^License: MIT$/ { n++; next } n == 2' "$copyright_file" |
    diff -u "$work/license-body.txt" - >&2 || fail "$package's copyright does not carry LICENSE's text"
done

step "slidepack(1) gives every command's options"
man_page="$work/doc-slidepack-tools/usr/share/man/man1/slidepack.1.gz"
# The page's text with roff's escaped hyphens plain; each command's section runs to the next.
zcat "$man_page" | sed 's/\\-/-/g' >"$work/slidepack.1"
tool="$build/tools/slidepack"
commands=$("$tool" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^[^ ]/ { on = 0 }')
[ -n "$commands" ] || fail "slidepack --help names no commands"
for command in $commands; do
  awk -v c="slidepack $command" '/^\.S[SH] / { on = index($0, "\"" c " ") > 0 || index($0, "\"" c "\"") > 0; next } on' \
    "$work/slidepack.1" >"$work/man-$command.txt"
  [ -s "$work/man-$command.txt" ] || fail "slidepack(1) has no section for 'slidepack $command'"
  for option in $("$tool" "$command" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
    grep -qF -- "$option" "$work/man-$command.txt" ||
      fail "slidepack(1) does not give $command's option $option"
  done
done
echo "  $(echo $commands | wc -w) commands, each with its options"

step "lintian"
lintian --pedantic --info --display-info --fail-on error,warning "$work"/deb/*.changes >"$work/lintian.log" \
  2>"$work/lintian.err" || { cat "$work/lintian.log" "$work/lintian.err" >&2; fail "lintian found errors or warnings"; }
sed 's/^/  /' "$work/lintian.log"

step "apt-get: the packages' Depends are installable here"
# A simulation takes no lock and changes nothing; the timeout covers an apt that locks anyway.
quiet apt-get -o DPkg::Lock::Timeout=600 -s install "$work"/deb/*.deb

step "dpkg -i into a throwaway root, then the tool and both consumers from its /usr"
sysroot="$work/root"
mkdir -p "$sysroot/var/lib/dpkg/info" "$sysroot/var/lib/dpkg/updates"
: >"$sysroot/var/lib/dpkg/status"
# The root's database knows only these packages, so the system's libc and libstdc++ they depend
# on are not in it: --force-depends. --force-not-root lets an ordinary user run this too.
quiet dpkg --root="$sysroot" --log=/dev/null --force-depends --force-not-root -i "$work"/deb/*.deb
for package in libslidepack1 libslidepack-dev slidepack-tools; do
  expect_eq "$package status" \
    "$(dpkg-query --admindir="$sysroot/var/lib/dpkg" -W -f='${Status}' "$package")" "install ok installed"
done
usr="$sysroot/usr"
libdir="$usr/lib/$multiarch"
step "hardening-check"
# Control-flow protection is checked by the build's own test (binaries_are_hardened_*): the
# property note hardening-check reads needs Debian 12's crti.o and crtn.o to carry it, and they don't.
quiet hardening-check --nocfprotection "$libdir/libslidepack.so.$version" "$usr/bin/slidepack"
expect_eq "installed tool --version" "$(LD_LIBRARY_PATH="$libdir" "$usr/bin/slidepack" --version)" \
  "slidepack $version"
(
  unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH LD_LIBRARY_PATH
  consumer_cmake "$usr" consumer-cmake-deb -DCMAKE_PREFIX_PATH="$usr"
  # The installed .pc names /usr, so pkg-config gives plain paths; in the throwaway root, its
  # sysroot prefixes them.
  expect_eq "packaged pkg-config prefix" \
    "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --variable=prefix slidepack)" /usr
  expect_eq "packaged pkg-config --cflags" \
    "$(PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$sysroot" pkg-config --cflags slidepack | sed 's/ *$//')" \
    "-I$usr/include"
  PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$sysroot" LD_LIBRARY_PATH="$libdir" \
    consumer_pkg_config "$usr" consumer-pkg-config-deb
)

step "dpkg-shlibdeps: a program built against the packages depends on libslidepack1 (>= $version)"
# What a reverse dependency's package gets: dpkg-shlibdeps reads the installed library's symbols
# file (here from the throwaway root's database; it looks in the running system's only, so the
# library and that file are laid out as the package dpkg-shlibdeps is pointed at with -S).
revdep_dir="$work/revdep"
mkdir -p "$revdep_dir/debian/libslidepack1/DEBIAN" "$revdep_dir/debian/libslidepack1/usr/lib/$multiarch" \
  "$revdep_dir/debian/consumer/usr/bin"
printf 'Source: consumer\n\nPackage: consumer\nArchitecture: any\n' >"$revdep_dir/debian/control"
cp "$sysroot/var/lib/dpkg/info/libslidepack1:$(dpkg --print-architecture).symbols" \
  "$revdep_dir/debian/libslidepack1/DEBIAN/symbols"
cp -a "$libdir"/libslidepack.so.* "$revdep_dir/debian/libslidepack1/usr/lib/$multiarch/"
cp "$work/consumer-pkg-config-deb/consumer_c" "$revdep_dir/debian/consumer/usr/bin/"
revdep=$( (cd "$revdep_dir" && dpkg-shlibdeps -O -Sdebian/libslidepack1 debian/consumer/usr/bin/consumer_c \
  2>"$work/revdep.log") | sed -n 's/^shlibs:Depends=//p' | tr ',' '\n' | sed 's/^ *//' |
  grep '^libslidepack1' || true)
[ -n "$revdep" ] || { cat "$work/revdep.log" >&2; fail "dpkg-shlibdeps gave the consumer no libslidepack1 dependency"; }
expect_eq "reverse dependency" "$revdep" "libslidepack1 (>= $version)"
echo "test-install: all passed"
