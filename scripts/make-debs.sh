#!/usr/bin/env bash
# Makes the Debian binary packages of a Linux build, as a Debian developer would lay them out:
#   libslidepack1      the shared library in the multiarch directory, its shlibs and symbols
#                      files and the ldconfig trigger
#   libslidepack-dev   the header, the libslidepack.so link, the CMake and pkg-config files
#   slidepack-tools    the slidepack tool and its manual page slidepack(1) (when the build has it)
# each with a machine-readable copyright file and a changelog. The build must have been
# configured with CMAKE_INSTALL_PREFIX=/usr (the multiarch libdir follows from it). Depends come
# from dpkg-shlibdeps for a native build; for a cross build, from the GLIBC_/GLIBCXX_/GCC_ symbol
# versions the binaries need, mapped to the first Debian version that has them, as the symbols
# files that dpkg-shlibdeps reads do.
# Dates follow SOURCE_DATE_EPOCH (default: the last commit), so the packages are reproducible.
# The maintainer is DEBFULLNAME and DEBEMAIL, else git's user.name and user.email.
# Usage: scripts/make-debs.sh BUILD-DIR OUT-DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

fail() {
  echo "make-debs: $*" >&2
  exit 1
}
[ $# -eq 2 ] || fail "usage: scripts/make-debs.sh BUILD-DIR OUT-DIR"
build=$(cd "$1" && pwd) || fail "no build directory $1"
mkdir -p "$2"
out=$(cd "$2" && pwd)
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || fail "$build is not a configured build (no CMakeCache.txt)"
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }

prefix=$(cache_value CMAKE_INSTALL_PREFIX)
[ "$prefix" = /usr ] || fail "$build installs into '$prefix'; configure it with -DCMAKE_INSTALL_PREFIX=/usr"
version=$(cache_value CMAKE_PROJECT_VERSION)
[ -n "$version" ] || fail "no project version in $cache"
# The upstream version and a Debian revision (SLIDEPACK_DEB_REVISION, default 1): the packaging
# changes apart from the sources, as any package of an upstream release does.
revision="${SLIDEPACK_DEB_REVISION:-1}"
[[ "$revision" =~ ^[0-9A-Za-z.+~]+$ ]] || fail "SLIDEPACK_DEB_REVISION '$revision' is no Debian revision"
debversion="$version-$revision"
changelog_name=changelog.Debian.gz
major=${version%%.*}
# The compiler CMake found (a toolchain file's may be in no cache entry).
compiler=$(sed -n 's/^set(CMAKE_C_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCCompiler.cmake | head -1)
[ -n "$compiler" ] || fail "no C compiler recorded in $build/CMakeFiles"
triple=$("$compiler" -dumpmachine)
arch=$(dpkg-architecture -t "$triple" -qDEB_HOST_ARCH 2>/dev/null) || fail "no Debian architecture for $triple"
multiarch=$(dpkg-architecture -t "$triple" -qDEB_HOST_MULTIARCH 2>/dev/null)
native=0
[ "$arch" = "$(dpkg --print-architecture)" ] && native=1

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    fail "SOURCE_DATE_EPOCH is not set and $root is no git checkout"
fi
export SOURCE_DATE_EPOCH
name="${DEBFULLNAME:-$(git -C "$root" config user.name 2>/dev/null || true)}"
email="${DEBEMAIL:-$(git -C "$root" config user.email 2>/dev/null || true)}"
[ -n "$name" ] && [ -n "$email" ] ||
  fail "no maintainer: set DEBFULLNAME and DEBEMAIL (or git's user.name and user.email)"
maintainer="$name <$email>"

work=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-debs.XXXXXX")
trap 'rm -rf "$work"' EXIT
DESTDIR="$work/install" cmake --install "$build" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install $build failed"; }
inst="$work/install/usr"
libdir="lib/$multiarch"
[ -f "$inst/$libdir/libslidepack.so.$version" ] ||
  fail "no $libdir/libslidepack.so.$version in the install; is the libdir multiarch?"

# The copyright line and licence text as LICENSE states them.
license="$root/LICENSE"
[ -f "$license" ] || fail "no $license"
copyright=$(sed -n 's/^Copyright (c) //p' "$license" | head -1)
[ -n "$copyright" ] || fail "$license has no line 'Copyright (c) YEAR HOLDER'"
# The text from its first paragraph after the copyright line, as a DEP-5 field body.
license_text=$(awk 'seen && (text || $0 != "") { text = 1; print } /^Copyright \(c\) / { seen = 1 }' "$license" |
  sed 's/^$/./; s/^/ /')
changelog_date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")

# doc PACKAGE: the copyright file and changelog every package carries.
doc() {
  local dir="$work/$1/usr/share/doc/$1"
  mkdir -p "$dir"
  cat >"$dir/copyright" <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: slidepack

Files: *
Copyright: $copyright
License: MIT

License: MIT
$license_text
EOF
  cat >"$work/changelog" <<EOF
slidepack ($debversion) unstable; urgency=medium

  * Release $version.

 -- $maintainer  $changelog_date
EOF
  gzip -9n <"$work/changelog" >"$dir/$changelog_name"
  # The project's own packages, never uploaded to Debian: there is no ITP bug to close.
  mkdir -p "$work/$1/usr/share/lintian/overrides"
  printf '%s\n' "# Packaged by the project itself, not uploaded to Debian: no ITP bug to close." \
    "$1: initial-upload-closes-no-bugs" >"$work/$1/usr/share/lintian/overrides/$1"
}

# take PACKAGE PATH...: moves installed paths (relative to /usr) into the package's tree.
take() {
  local package=$1 path
  shift
  for path in "$@"; do
    mkdir -p "$work/$package/usr/$(dirname "$path")"
    mv "$inst/$path" "$work/$package/usr/$path"
  done
}

# depends FILE...: the Depends of these ELF files, without the package's own library.
depends() {
  if [ "$native" = 1 ]; then
    mkdir -p "$work/shlibdeps/debian"
    printf 'Source: slidepack\n\nPackage: slidepack\nArchitecture: any\n' \
      >"$work/shlibdeps/debian/control"
    (cd "$work/shlibdeps" &&
      dpkg-shlibdeps -O -l"$work/libslidepack1/usr/$libdir" "$@" 2>"$work/shlibdeps.log") |
      sed -n 's/^shlibs:Depends=//p' | tr ',' '\n' | sed 's/^ *//' | grep -v '^libslidepack1' |
      paste -sd, | sed 's/,/, /g'
  else
    cross_depends "$@"
  fi
}

# For a cross build, whose target libraries dpkg knows only as <name>-<arch>-cross packages: the
# newest symbol version asked of each library gives the first Debian version that has it, as the
# libraries' symbols files say (GLIBC_2.N: glibc 2.N; GLIBCXX_ and CXXABI_: the GCC that added it).
cross_depends() {
  local lib pkg min result=()
  local needs
  needs=$(for f in "$@"; do readelf -W -V "$f"; done |
    awk '$4 == "File:" { lib = $5 } $2 == "Name:" && lib != "" { print lib, $3 }')
  for lib in $(for f in "$@"; do readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; done | sort -u); do
    case "$lib" in
      libc.so.6 | libm.so.6 | ld-linux*.so.*) pkg=libc6 ;;
      libstdc++.so.6) pkg=libstdc++6 ;;
      libgcc_s.so.1) pkg=libgcc-s1 ;;
      libslidepack.so.*) continue ;;
      *) fail "no Debian package known for $lib (cross build)" ;;
    esac
    min=$(printf '%s\n' "$needs" | awk -v lib="$lib" '$1 == lib { print $2 }' |
      while read -r symbol_version; do version_of "$symbol_version"; done | sort -V | tail -1)
    result+=("$pkg (>= ${min:-0})")
  done
  # One line per package, the highest version.
  printf '%s\n' "${result[@]}" | sort -V | awk -F' ' '{ v[$1] = $0 } END { for (p in v) print v[p] }' |
    sort | paste -sd, | sed 's/,/, /g'
}
version_of() {
  case "$1" in
    GLIBC_*) echo "${1#GLIBC_}" ;;
    GCC_*) echo 3.0 ;;
    GLIBCXX_3.4.30 | CXXABI_1.3.14) echo 12 ;;
    GLIBCXX_3.4.29 | CXXABI_1.3.13) echo 11 ;;
    GLIBCXX_3.4.28) echo 10 ;;
    GLIBCXX_3.4.2[67] | CXXABI_1.3.12) echo 9 ;;
    GLIBCXX_3.4.25) echo 8 ;;
    GLIBCXX_3.4.2[34] | CXXABI_1.3.11) echo 7 ;;
    GLIBCXX_3.4.22 | CXXABI_1.3.10) echo 6 ;;
    GLIBCXX_3.4.21 | CXXABI_1.3.9) echo 5 ;;
    *) echo 4.1.1 ;;
  esac
}

# control PACKAGE SECTION DEPENDS SUMMARY DESCRIPTION [EXTRA-FIELDS]
control() {
  local package=$1 section=$2 deps=$3 summary=$4 description=$5 extra=${6:-}
  local dir="$work/$package/DEBIAN" size
  mkdir -p "$dir"
  size=$(du -k -s --apparent-size "$work/$package" | cut -f1)
  {
    echo "Package: $package"
    echo "Source: slidepack"
    echo "Version: $debversion"
    echo "Architecture: $arch"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $size"
    [ -n "$deps" ] && echo "Depends: $deps"
    [ -n "$extra" ] && printf '%s\n' "$extra"
    echo "Section: $section"
    echo "Priority: optional"
    echo "Description: $summary"
    printf '%s\n' "$description" | fold -s -w 78 | sed 's/ *$//; s/^/ /; s/^ $/ ./'
  } >"$dir/control"
}

# build PACKAGE: md5sums, dates clamped, then dpkg-deb as root:root with sorted entries.
build_deb() {
  local package=$1 file
  (cd "$work/$package" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  find "$work/$package" -depth -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  chmod -R u+rwX,go+rX,go-w "$work/$package"
  file="${package}_${debversion}_${arch}.deb"
  dpkg-deb --root-owner-group -Zxz --build "$work/$package" "$out/$file" >/dev/null
  echo "$file"
}

# command_sections TOOL: help2man include text, a COMMANDS section giving each command's --help
# (the tool's own help names the commands): options, their values and what they do.
command_sections() {
  local tool=$1 command
  echo "[COMMANDS]"
  for command in $("$tool" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^[^ ]/ { on = 0 }'); do
    "$tool" "$command" --help | awk -v command="$command" '
      function roff(text) {
        gsub(/\\/, "\\e", text)
        if (text ~ /^[.'"'"']/) text = "\\&" text
        return text
      }
      function flag(text) { text = roff(text); gsub(/-/, "\\-", text); return text }
      NR == 1 { summary = $0; next }
      /^Usage: / { sub(/^Usage: /, ""); printf ".SS \"%s\"\n%s\n", $0, roff(summary); next }
      /^Run .* --help/ || /^[[:space:]]*$/ { next }
      /^  [^ ]/ {
        line = substr($0, 3)
        name = line; description = ""
        if (match(line, /  +/)) { name = substr(line, 1, RSTART - 1); description = substr(line, RSTART + RLENGTH) }
        head = name; rest = ""
        if (match(name, / /)) { head = substr(name, 1, RSTART - 1); rest = substr(name, RSTART) }
        printf ".TP\n\\fB%s\\fR%s\n", flag(head), roff(rest)
        if (description != "") print roff(description)
        next
      }
      /^   / { sub(/^ +/, ""); print roff($0); next }
      { printf ".PP\n\\fI%s\\fR\n", roff($0) }
    '
  done
}

description_common="slidepack builds the slider look-up table, resource and media-signature packets \
a printer driver downloads with a print job, through a small C interface of twelve functions."

# libslidepack1
take libslidepack1 "$libdir/libslidepack.so.$major" "$libdir/libslidepack.so.$version"
doc libslidepack1
strip --strip-unneeded --remove-section=.comment --remove-section=.note \
  "$work/libslidepack1/usr/$libdir/libslidepack.so.$version" 2>/dev/null ||
  "${triple}-strip" --strip-unneeded --remove-section=.comment --remove-section=.note \
    "$work/libslidepack1/usr/$libdir/libslidepack.so.$version"
lib_deps=$(depends "$work/libslidepack1/usr/$libdir/libslidepack.so.$version")
control libslidepack1 libs "$lib_deps" "slider, resource and media-signature packets for printer drivers" \
  "$description_common

This package contains the shared library." "Multi-Arch: same"
echo "libslidepack $major libslidepack1 (>= $version)" >"$work/libslidepack1/DEBIAN/shlibs"
{
  echo "libslidepack.so.$major libslidepack1 #MINVER#"
  echo "* Build-Depends-Package: libslidepack-dev"
  readelf -W --dyn-syms "$work/libslidepack1/usr/$libdir/libslidepack.so.$version" |
    awk '$7 != "UND" && $5 == "GLOBAL" && $4 == "FUNC" { print $8 }' | sed 's/@@*/@/; /@/!s/$/@Base/' |
    sort -u | sed "s/^/ /; s/\$/ $version/"
} >"$work/libslidepack1/DEBIAN/symbols"
grep -q ' ' "$work/libslidepack1/DEBIAN/symbols" || fail "no exported symbols found"
echo "activate-noawait ldconfig" >"$work/libslidepack1/DEBIAN/triggers"

# libslidepack-dev
take libslidepack-dev include/slidepack "$libdir/libslidepack.so" "$libdir/cmake" "$libdir/pkgconfig"
doc libslidepack-dev
control libslidepack-dev libdevel "libslidepack1 (= $debversion)" \
  "slider packets for printer drivers - development files" \
  "$description_common

This package contains the C header, and the CMake package and pkg-config files a driver build \
finds the library with." "Multi-Arch: same"

made=(libslidepack1 libslidepack-dev)
if [ -e "$inst/bin/slidepack" ]; then
  # slidepack-tools
  take slidepack-tools bin/slidepack
  doc slidepack-tools
  strip --strip-unneeded --remove-section=.comment --remove-section=.note \
    "$work/slidepack-tools/usr/bin/slidepack"
  mkdir -p "$work/slidepack-tools/usr/share/man/man1"
  LD_LIBRARY_PATH="$work/libslidepack1/usr/$libdir" command_sections \
    "$work/slidepack-tools/usr/bin/slidepack" >"$work/commands.h2m" ||
    fail "the tool's commands' --help failed"
  # The tool runs against the library it was built with, still in the build.
  LD_LIBRARY_PATH="$work/libslidepack1/usr/$libdir" help2man --no-info --no-discard-stderr \
    --name="make and inspect printer driver slider, resource and media-signature packets" \
    --version-string="$version" --include="$work/commands.h2m" "$work/slidepack-tools/usr/bin/slidepack" \
    >"$work/slidepack.1" 2>"$work/help2man.log" ||
    { cat "$work/help2man.log" >&2; fail "help2man failed on the tool"; }
  gzip -9n <"$work/slidepack.1" >"$work/slidepack-tools/usr/share/man/man1/slidepack.1.gz"
  tool_deps=$(depends "$work/slidepack-tools/usr/bin/slidepack")
  tool_deps="libslidepack1 (>= $version)${tool_deps:+, $tool_deps}"
  control slidepack-tools utils "$tool_deps" \
    "command-line tool for printer driver slider packets" \
    "$description_common

This package contains the slidepack tool: it makes, dumps and inspects the packets, and \
previews the sliders' effect on photographs, charts and LUT files."
  made+=(slidepack-tools)
fi

left=$(cd "$inst" && find . \( -type f -o -type l \) | sed 's|^\./||')
[ -z "$left" ] || fail "installed files in no package: $left"
for package in "${made[@]}"; do
  build_deb "$package"
done
