#!/usr/bin/env bash
# Builds the release artefacts of every target into dist/:
#   slidepack-<version>-win32.zip   32-bit Windows: bin/slidepack.dll and its PDB bin/slidepack.pdb;
#                                   bin/slidepack-selftest.exe, which checks the DLL beside it;
#   slidepack-<version>-win64.zip   lib/slidepack.lib (Microsoft's import-library format),
#                                   lib/slidepack.def, lib/libslidepack.dll.a (MinGW), the header
#                                   and the CMake package files
#   libslidepack1_<version>-<rev>_{amd64,arm64}.deb      the shared library
#   libslidepack-dev_<version>-<rev>_{amd64,arm64}.deb   header, .so link, CMake and pkg-config
#   slidepack-tools_<version>-<rev>_amd64.deb            the slidepack tool and slidepack(1)
#   *-dbgsym_<version>-<rev>_<arch>.deb                  their detached debug symbols
#   slidepack_<version>-<rev>.dsc, .debian.tar.xz, slidepack_<version>.orig.tar.xz
#                                   the Debian source package (from the amd64 build)
#   SHA256SUMS                      the artefacts' SHA-256, as sha256sum -c reads it
# The DLLs come from clang and lld (presets win32-clang, win64-clang), the Debian packages from
# debian/ through dpkg-buildpackage (scripts/build-debs.sh; arm64 cross-built, the library alone),
# each built afresh without tests from a copy of the checkout's tracked files in a private
# temporary folder. No artefact carries that folder: dpkg-buildflags map it out of the debug
# information (-ffile-prefix-map, to .), clang 14 writes its whole command line into the
# PDB, so its compiles and links run with paths relative to the build folder
# (scripts/relative-paths.sh) and lld roots the PDB's source paths at /slidepack; the tool is linked
# with its install RPATH, whose length would otherwise follow the folder's. So any clone, in any
# folder, gives the same bytes. SLIDEPACK_RELEASE_ROOT names another folder to build in (kept
# afterwards, one release at a time): it must be the caller's, with no symbolic link in it, and
# no one else able to write in it or rename it (a parent others write in must be sticky, as /tmp
# is); the release refuses any other.
# The output folder (--out, default dist) must be new, empty or an older release of this script
# (its SHA256SUMS and exactly the artefacts it lists), which is replaced; anything else is refused.
# lintian must find no error or warning in the packages. Everything that carries a date follows SOURCE_DATE_EPOCH (default:
# the last commit's time): two runs from two clones give the same SHA256SUMS
# (scripts/check-reproducible.sh compares them).
#
# With a certificate and a key, both DLLs are signed (Authenticode, osslsigncode) before they are
# packed, and the signature is verified. Their paths come from the options or the environment
# (SLIDEPACK_SIGN_CERT, SLIDEPACK_SIGN_KEY, SLIDEPACK_SIGN_PASS_FILE for an encrypted key), never
# from the repository; a timestamp server (--timestamp-url, SLIDEPACK_TIMESTAMP_URL) is optional.
#
# Each artefact is then unpacked and checked on its target (Wine, qemu-user): a C driver built
# against it (MinGW and, on Windows, an MSVC-mode client linked with slidepack.lib alone, through
# the CMake package), the driver harness on the (signed) DLL, and the descriptor corpus, whose
# packets must be the same bytes from every artefact. A failure leaves no dist/.
# Installs what it needs first (see bootstrap.sh). The packages' maintainer is debian/control's.
#
# A release is these steps, the middle ones once per target:
#   sources    copy the checkout's tracked files into the release root
#   build      the Debian packages (scripts/build-debs.sh), or the DLL's build with clang and lld
#   lint       lintian on the packages, and their Depends (the zips: nothing)
#   package    the packages, or the DLL's install tree signed and zipped, into the release
#   unpack     each artefact unpacked afresh; what it must hold, and that it names no build folder
#   consumer   a C driver built against the unpacked artefact and run on its target
#   corpus     the descriptor corpus through it: the same packets from every artefact
#   clients    the zips: the MSVC-mode client by hand and through the CMake package, the driver
#              harness and the zip's self-test, on the (signed) DLL
#   sums       SHA256SUMS, and the release into the output folder
# 'step NAME' runs one step alone, on what the earlier steps left in SLIDEPACK_RELEASE_ROOT
# (required then), for the targets named after it (default: --only's); the whole release
# there leaves its work for such runs (in the root's work/ folder).
# Usage: scripts/release.sh [--sign-cert FILE --sign-key FILE] [--sign-pass-file FILE]
#                           [--timestamp-url URL] [--only TARGET,...] [--out DIR]
#                           [step NAME [TARGET...]]
#   TARGET: amd64 win32 win64 arm64 (default: all); DIR: default dist
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
umask 022
export LC_ALL=C

fail() {
  echo "release: FAILED: $*" >&2
  exit 1
}

cert="${SLIDEPACK_SIGN_CERT:-}"
key="${SLIDEPACK_SIGN_KEY:-}"
pass_file="${SLIDEPACK_SIGN_PASS_FILE:-}"
timestamp_url="${SLIDEPACK_TIMESTAMP_URL:-}"
only=amd64,win32,win64,arm64
dist="$root/dist"
target_steps="build lint package unpack consumer corpus clients"
step=
while [ $# -gt 0 ]; do
  case "$1" in
    --sign-cert | --sign-key | --sign-pass-file | --timestamp-url | --only | --out)
      [ $# -ge 2 ] || fail "$1 needs a value"
      case "$1" in
        --sign-cert) cert=$2 ;;
        --sign-key) key=$2 ;;
        --sign-pass-file) pass_file=$2 ;;
        --timestamp-url) timestamp_url=$2 ;;
        --only) only=$2 ;;
        --out) dist=$2 ;;
      esac
      shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/{/^set/d; s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    step)
      [ $# -ge 2 ] || fail "step needs a name: sources $target_steps sums"
      step=$2
      shift 2
      case " sources $target_steps sums " in *" $step "*) ;; *) fail "unknown step '$step' (sources $target_steps sums)" ;; esac
      if [ $# -gt 0 ]; then only=$(IFS=,; echo "$*"); fi
      break ;;
    *) fail "unknown option '$1' (see --help)" ;;
  esac
done
for target in ${only//,/ }; do
  case "$target" in amd64 | win32 | win64 | arm64) ;; *) fail "unknown target '$target' (amd64 win32 win64 arm64)" ;; esac
done
case "$dist" in /*) ;; *) dist="$root/$dist" ;; esac
[ -z "$step" ] || [ -n "${SLIDEPACK_RELEASE_ROOT:-}" ] ||
  fail "step $step works on what earlier steps left in a release root: set SLIDEPACK_RELEASE_ROOT"

# The output folder is replaced only when it is empty or holds a release of this script (its
# SHA256SUMS and exactly the artefacts it lists): anything else there is someone's, and stays.
ours() {
  case "$1" in
    slidepack-*-win32.zip | slidepack-*-win64.zip | libslidepack1_*.deb | libslidepack-dev_*.deb | \
      slidepack-tools_*.deb | *-dbgsym_*.deb | slidepack_*.dsc | slidepack_*.tar.xz) return 0 ;;
  esac
  return 1
}
if [ -n "$step" ] && [ "$step" != sums ]; then
  : # only the sums step writes the output folder
elif [ -L "$dist" ] || { [ -e "$dist" ] && [ ! -d "$dist" ]; }; then
  fail "$dist is not a folder; give a new or empty folder, or one of an older release (--out)"
elif [ -d "$dist" ] && [ -n "$(ls -A "$dist")" ]; then
  foreign=$(cd "$dist" && for entry in * .[!.]* ..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    if [ "$entry" = SHA256SUMS ] && [ -f "$entry" ] && [ ! -L "$entry" ]; then continue; fi
    if [ -f "$entry" ] && [ ! -L "$entry" ] && ours "$entry" && [ -f SHA256SUMS ] &&
      awk -v n="$entry" '$2 == n { found = 1 } END { exit !found }' SHA256SUMS; then continue; fi
    printf '%s\n' "$entry"
  done | head -3 | paste -sd' ')
  [ -f "$dist/SHA256SUMS" ] || foreign="${foreign:-no SHA256SUMS}"
  [ -z "$foreign" ] ||
    fail "$dist holds what no release of slidepack made ($foreign); give a new or empty folder, or one of an older release (--out)"
fi

# Signing: both files or neither, readable, a certificate and its key, checked before anything is
# built or removed.
sign=0
if [ -n "$cert" ] || [ -n "$key" ]; then
  [ -n "$cert" ] || fail "a signing key ($key) but no certificate (--sign-cert, SLIDEPACK_SIGN_CERT)"
  [ -n "$key" ] || fail "a signing certificate ($cert) but no key (--sign-key, SLIDEPACK_SIGN_KEY)"
  [ -f "$cert" ] && [ -r "$cert" ] || fail "cannot read the signing certificate $cert"
  [ -f "$key" ] && [ -r "$key" ] || fail "cannot read the signing key $key"
  cert=$(realpath "$cert")
  key=$(realpath "$key")
  passin=()
  if [ -n "$pass_file" ]; then
    [ -f "$pass_file" ] && [ -r "$pass_file" ] || fail "cannot read the key's password file $pass_file"
    pass_file=$(realpath "$pass_file")
    passin=(-passin "file:$pass_file")
  fi
  cert_key=$(openssl x509 -in "$cert" -noout -pubkey 2>/dev/null) ||
    fail "the signing certificate $cert is no PEM certificate"
  key_key=$(openssl pkey -in "$key" "${passin[@]}" -pubout 2>/dev/null) ||
    fail "cannot read the signing key $key (no PEM private key, or a wrong password)"
  [ "$cert_key" = "$key_key" ] || fail "the signing key $key is not the key of the certificate $cert"
  sign=1
fi

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    fail "SOURCE_DATE_EPOCH is not set and $root is no git checkout"
fi
export SOURCE_DATE_EPOCH

# A release root given holds the sources every artefact is built from, so only the caller may
# write in it: a folder someone else made first, or one others can write in (or rename, through a
# parent), could hand the build foreign sources or turn the lock into a write to another file.
release_root="${SLIDEPACK_RELEASE_ROOT:-}"
if [ -n "$release_root" ]; then
  case "$release_root" in /*) ;; *) fail "SLIDEPACK_RELEASE_ROOT must be an absolute path: $release_root" ;; esac
  release_root=${release_root%/}
  me=$(id -u)
  parent=$(dirname "$release_root")
  [ -d "$parent" ] || fail "the release root's parent $parent is no folder"
  parent=$(cd "$parent" && pwd -P)
  release_root="$parent/$(basename "$release_root")"
  dir=$parent
  while :; do
    owner=$(stat -c %u "$dir")
    [ "$owner" = 0 ] || [ "$owner" = "$me" ] ||
      fail "the release root's parent $dir belongs to user $owner, not to you or root"
    # Others may write in a parent only when it is sticky (as /tmp is): then they cannot rename ours.
    [ -z "$(find "$dir" -maxdepth 0 -perm /022 ! -perm -1000)" ] ||
      fail "others can write in $dir, the release root's parent, and it is not sticky"
    [ "$dir" = / ] && break
    dir=$(dirname "$dir")
  done
  [ ! -L "$release_root" ] || fail "the release root $release_root is a symbolic link"
  if [ ! -e "$release_root" ]; then
    mkdir -m 0755 "$release_root" 2>/dev/null || [ -d "$release_root" ] ||
      fail "cannot make the release root $release_root"
  fi
  [ ! -L "$release_root" ] && [ -d "$release_root" ] || fail "the release root $release_root is no folder"
  owner=$(stat -c %u "$release_root")
  [ "$owner" = "$me" ] ||
    fail "the release root $release_root belongs to user $owner, not to you: remove it, or leave SLIDEPACK_RELEASE_ROOT unset"
  [ -z "$(find "$release_root" -maxdepth 0 -perm /022)" ] ||
    fail "others can write in the release root $release_root (mode $(stat -c %a "$release_root"))"
  links=$(find "$release_root" -mindepth 1 -maxdepth 1 -type l | head -3 | paste -sd' ')
  [ -z "$links" ] || fail "the release root $release_root holds symbolic links: $links"
fi

parts=(linux release)
case ",$only," in *,win32,*) parts+=(windows) ;; esac
case ",$only," in *,win64,*) parts+=(win64) ;; esac
case ",$only," in *,arm64,*) parts+=(arm64) ;; esac
scripts/bootstrap.sh "${parts[@]}"

jobs=$(nproc)
# A release root given keeps the work beside the sources, so that a step run alone finds what the
# steps before it left; otherwise everything lives in a temporary folder, removed at the end.
if [ -n "$release_root" ]; then
  work="$release_root/work"
  temporary=0
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-release.XXXXXX")
  temporary=1
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$work/wine"
# The Wine prefix is the lock holder's: a run refused the lock leaves it to the one that holds it.
locked=0
cleanup() {
  if [ "$locked" = 1 ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ "$temporary" = 1 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
# Runs a command quietly, showing its output only when it fails.
quiet() {
  if ! "$@" >"$work/last.log" 2>&1; then
    cat "$work/last.log" >&2
    fail "$*"
  fi
}

if [ "$temporary" = 1 ]; then
  release_root="$work/root"
  mkdir -m 0700 "$release_root"
fi
exec 8>>"$release_root/.lock"
flock -w 3600 8 || fail "another release holds $release_root/.lock"
locked=1
src="$release_root/src"
stage="$work/dist"
if [ -z "$step" ]; then
  # A stale release must never pass for this one: it goes now (it was checked to be one, above),
  # and the new one appears only whole.
  rm -rf "$dist"
  if [ "$temporary" = 0 ]; then rm -rf "$work"; fi
fi
mkdir -p "$work" "$stage"

# target, preset, kind, C compiler, C++ compiler, runner ("-": none)
artefacts=(
  "amd64 ci          deb cc                           c++                          -"
  "win32 win32-clang zip i686-w64-mingw32-gcc-win32   i686-w64-mingw32-g++-win32   scripts/wine-run.sh"
  "win64 win64-clang zip x86_64-w64-mingw32-gcc-win32 x86_64-w64-mingw32-g++-win32 scripts/wine-run.sh"
  "arm64 arm64       deb aarch64-linux-gnu-gcc        aarch64-linux-gnu-g++        scripts/qemu-aarch64-run.sh"
)

# for_target TARGET: the target's line of the table and the folders of its steps.
for_target() {
  local line
  for line in "${artefacts[@]}"; do
    read -r target preset kind cc cxx runner <<<"$line"
    [ "$target" = "$1" ] || continue
    build="$src/build/release-$target"
    unpacked="$work/$target"
    debs="$work/debs-$target"
    ext=
    if [ "$kind" = zip ]; then ext=.exe; fi
    return 0
  done
  fail "unknown target '$1'"
}
run() {
  if [ "$runner" = - ]; then "$@"; else "$runner" "$@"; fi
}
# needs FILE STEP: what a step reads, left by an earlier one.
needs() {
  [ -e "$1" ] || fail "$target: no $1; run 'scripts/release.sh step $2 $target' first"
}
# version_of: the version the target's build step found.
version_of() {
  needs "$work/version-$target" build
  version=$(cat "$work/version-$target")
}

# sign_dll DLL: Authenticode signature, its time the release's date, then verified.
sign_dll() {
  local dll=$1 signed="$work/signed.dll" args=()
  args=(sign -certs "$cert" -key "$key" -h sha256 -n "slidepack" -time "$SOURCE_DATE_EPOCH")
  [ -n "$pass_file" ] && args+=(-readpass "$pass_file")
  [ -n "$timestamp_url" ] && args+=(-ts "$timestamp_url")
  rm -f "$signed"
  quiet osslsigncode "${args[@]}" -in "$dll" -out "$signed"
  mv "$signed" "$dll"
  # A self-signed certificate is its own root: trusted for this check only. Otherwise the system's
  # roots judge the chain.
  local verify=(verify -in "$dll")
  if [ "$(openssl x509 -in "$cert" -noout -subject)" = "$(openssl x509 -in "$cert" -noout -issuer | sed 's/^issuer/subject/')" ]; then
    verify+=(-CAfile "$cert")
  fi
  quiet osslsigncode "${verify[@]}"
}

# sources: a copy of the checkout's tracked files, which every artefact is built from.
step_sources() {
  rm -rf "$src"
  mkdir -p "$src"
  (git -C "$root" ls-files -z | tar -C "$root" --null -T - -cf - | tar -C "$src" -xf -) ||
    fail "copying the tracked files to $src"
}

# build TARGET: the Debian packages (debian/ through scripts/build-debs.sh), or the DLL's build.
step_build() {
  needs "$src/CMakeLists.txt" sources
  local this_version
  if [ "$kind" = deb ]; then
    # Debian's own build of debian/: the source package and the binary packages with their debug
    # symbols; a cross build of arm64 makes the library and its development files.
    local deb_args=(--jobs "$jobs") made deb
    [ "$target" = amd64 ] || deb_args+=(--arch "$target" --profiles pkg.slidepack.notools)
    rm -rf "$debs"
    # Built inside the release root, so that the check of the artefacts for its path covers them.
    made=$(TMPDIR="$release_root" "$src/scripts/build-debs.sh" "${deb_args[@]}" "$debs" \
      2>"$work/build-debs.log") || { cat "$work/build-debs.log" >&2; fail "scripts/build-debs.sh ${deb_args[*]}"; }
    for deb in $made; do echo "$deb"; done >"$debs.made"
    this_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
    this_version=${this_version%-*}
  else
    local configure=(-S "$src" -B "$build" -DSLIDEPACK_BUILD_TESTS=OFF -DSLIDEPACK_BUILD_BENCHMARKS=OFF
                     "-DSLIDEPACK_SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH")
    # The build folder out of the artefacts (see above); the flags join the presets' own.
    local launcher="$src/scripts/relative-paths.sh;$src"
    configure+=("-DCMAKE_C_COMPILER_LAUNCHER=$launcher" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher"
                "-DCMAKE_C_LINKER_LAUNCHER=$launcher" "-DCMAKE_CXX_LINKER_LAUNCHER=$launcher")
    # The build folder is $src/build/release-$target, so ../../x resolves to /slidepack/x.
    local flags=("CFLAGS=-ffile-compilation-dir=." "CXXFLAGS=-ffile-compilation-dir=."
                 "LDFLAGS=-Wl,-Xlink=/pdbsourcepath:/slidepack/build/release-$target")
    quiet env "${flags[@]}" cmake --preset "$preset" "${configure[@]}"
    quiet cmake --build "$build" -j "$jobs"
    this_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  fi
  [ -n "$this_version" ] || fail "no project version for $target"
  # Every artefact of a release is one version.
  local other
  for other in "$work"/version-*; do
    [ -f "$other" ] && [ "$other" != "$work/version-$target" ] || continue
    [ "$(cat "$other")" = "$this_version" ] ||
      fail "$build is version $this_version, not $(cat "$other")"
  done
  echo "$this_version" >"$work/version-$target"
}

# lint TARGET: lintian on the packages (errors and warnings fail the release, source and
# binaries, pedantic; info tags are shown), and their Depends as Debian writes them.
step_lint() {
  [ "$kind" = deb ] || return 0
  needs "$debs.made" build
  lintian --pedantic --info --display-info --fail-on error,warning "$debs"/*.changes \
    >"$work/lintian.log" 2>"$work/lintian.err" ||
    { cat "$work/lintian.log" "$work/lintian.err" >&2; fail "lintian on the $target .changes"; }
  sed "s/^/  lintian: /" "$work/lintian.log"
  local deb depends names
  while read -r deb; do
    # Versioned libc6, no architecture qualifiers (a package of one architecture depends on
    # libraries of its own).
    depends=$(dpkg-deb -f "$debs/$deb" Depends)
    case "$deb" in libslidepack-dev_* | *-dbgsym_*) ;; *)
      [[ "$depends" =~ (^|, )libc6\ \(\>=\ [0-9][0-9.]*\) ]] ||
        fail "$deb depends on no versioned libc6: '$depends'" ;;
    esac
    # An arch qualifier follows a package name (libc6:arm64); a version's epoch (1:1.2.11) is not one.
    names=$(sed 's/([^)]*)//g' <<<"$depends")
    [[ "$names" != *:* ]] || fail "$deb has an architecture-qualified Depends: '$depends'"
    echo "  $deb: Depends: $depends"
  done <"$debs.made"
}

# package TARGET: the target's artefacts into the release: the packages as built, or the DLL's
# install tree, signed when a certificate is given, zipped with the release's dates.
step_package() {
  version_of
  if [ "$kind" = deb ]; then
    needs "$debs.made" build
    if [ "$target" = amd64 ]; then
      cp "$debs"/slidepack_*.dsc "$debs"/slidepack_*.tar.xz "$stage/"
    fi
    local deb
    while read -r deb; do cp "$debs/$deb" "$stage/"; done <"$debs.made"
  else
    needs "$build/CMakeCache.txt" build
    local name="slidepack-$version-$target"
    rm -rf "$work/zip/$name" "$stage/$name.zip"
    quiet cmake --install "$build" --prefix "$work/zip/$name"
    if [ "$sign" = 1 ]; then sign_dll "$work/zip/$name/bin/slidepack.dll"; fi
    find "$work/zip/$name" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    # Entries in byte order, their times the release's, no directory entries, no extra fields.
    (cd "$work/zip" && find "$name" -type f | sort | TZ=UTC zip -q -X -D -9 "$stage/$name.zip" -@) ||
      fail "zip $name.zip"
  fi
}

# artefact_paths: where the unpacked artefact keeps its header and library, and where programs
# built against it go.
artefact_paths() {
  if [ "$kind" = deb ]; then
    local multiarch
    multiarch=$(dpkg-architecture -t "$("$cc" -dumpmachine)" -qDEB_HOST_MULTIARCH 2>/dev/null)
    prefix="$unpacked/usr"
    libdir="$prefix/lib/$multiarch"
    libs=("-L$libdir" "-Wl,-rpath,$libdir" -lslidepack)
    program_dir="$unpacked"
  else
    prefix="$unpacked/slidepack-$version-$target"
    libdir="$prefix/lib"
    libs=("-L$libdir" -lslidepack -static-libgcc -static-libstdc++)
    # Windows finds the DLL beside the program.
    program_dir="$prefix/bin"
  fi
}

# unpack TARGET: the artefacts unpacked afresh as their users unpack them, and what they must
# hold and must not.
step_unpack() {
  version_of
  artefact_paths
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  if [ "$kind" = deb ]; then
    needs "$debs.made" build
    local deb
    while read -r deb; do
      needs "$stage/$deb" package
      dpkg-deb -x "$stage/$deb" "$unpacked"
    done <"$debs.made"
  else
    local name="slidepack-$version-$target" f
    needs "$stage/$name.zip" package
    (cd "$unpacked" && unzip -q "$stage/$name.zip")
    for f in LICENSE bin/slidepack.dll bin/slidepack.pdb bin/slidepack-selftest.exe lib/slidepack.lib lib/slidepack.def lib/libslidepack.dll.a; do
      [ -f "$prefix/$f" ] || fail "$name.zip holds no $f"
    done
    cmp -s "$prefix/LICENSE" "$src/LICENSE" || fail "$name.zip's LICENSE is not the repository's"
  fi
  [ -f "$prefix/include/slidepack/slidepack.h" ] || fail "$target: no slidepack.h in the artefact"
  # Nothing in an artefact names the folder it was built in (the PDB least of all).
  local named
  named=$(grep -rlF -- "$release_root" "$unpacked" | sed "s|^$unpacked/||" | head -3 | paste -sd' ' || true)
  [ -z "$named" ] || fail "$target: $named name the build folder $release_root"
}

# consumer TARGET: a C driver against the unpacked artefact, as its users build one, run there.
step_consumer() {
  version_of
  artefact_paths
  needs "$prefix/include/slidepack/slidepack.h" unpack
  quiet "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" \
    tests/consumer/consumer.c "${libs[@]}" -o "$program_dir/consumer$ext"
  quiet run "$program_dir/consumer$ext"
}

# corpus TARGET: the descriptor corpus through the artefact's library: the same packets from
# every artefact.
step_corpus() {
  version_of
  artefact_paths
  needs "$prefix/include/slidepack/slidepack.h" unpack
  rm -f "$work/corpus-$target.sha256"
  quiet "$cxx" -std=c++20 -O2 -I"$prefix/include" -I"$root" tests/sliders/packet_corpus.cpp \
    "${libs[@]}" -o "$program_dir/packet_corpus$ext"
  rm -rf "$work/corpus-$target"
  mkdir -p "$work/corpus-$target"
  quiet run "$program_dir/packet_corpus$ext" --out "$work/corpus-$target"
  local digest line other
  digest=$(cat "$work/corpus-$target/packets.txt" "$work/corpus-$target/packets.bin" | sha256sum | cut -c1-64)
  for line in "${artefacts[@]}"; do
    read -r other _ <<<"$line"
    [ -f "$work/corpus-$other.sha256" ] || continue
    [ "$digest" = "$(cat "$work/corpus-$other.sha256")" ] ||
      fail "$target's packets differ from $other's (the corpus, tests/sliders/packet_corpus.cpp)"
  done
  echo "$digest" >"$work/corpus-$target.sha256"
}

# clients TARGET (the zips): Microsoft's toolchain against the zip, the driver harness and the
# zip's own self-test on the zip's (signed) DLL.
step_clients() {
  [ "$kind" = zip ] || return 0
  version_of
  artefact_paths
  needs "$prefix/include/slidepack/slidepack.h" unpack
  local msvc_arch
  case "$target" in win32) msvc_arch=x86 ;; *) msvc_arch=x64 ;; esac
  # clang-cl and lld-link with slidepack.lib alone, by hand and through the CMake package's
  # imported target.
  quiet tests/windows/build_msvc_client.sh "$msvc_arch" "$prefix/include" "$libdir/slidepack.lib" \
    "$program_dir/msvc_client.exe"
  quiet run "$program_dir/msvc_client.exe"
  rm -rf "$work/msvc-consumer-$target"
  quiet cmake -S tests/windows/msvc_consumer -B "$work/msvc-consumer-$target" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/tests/windows/msvc_consumer/toolchain-clang-cl.cmake" \
    -DSLIDEPACK_MSVC_ARCH="$msvc_arch" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
  quiet cmake --build "$work/msvc-consumer-$target"
  cp "$work/msvc-consumer-$target/msvc_consumer.exe" "$program_dir/"
  quiet run "$program_dir/msvc_consumer.exe"
  # The driver harness: every export by name and ordinal, each call's stack pop checked.
  quiet "$cc" -std=c99 -Wall -Wextra -Werror -I"$prefix/include" \
    -DSLIDEPACK_VERSION_MAJOR="${version%%.*}" \
    -DSLIDEPACK_VERSION_MINOR="$(echo "$version" | cut -d. -f2)" \
    -DSLIDEPACK_VERSION_PATCH="$(echo "$version" | cut -d. -f3)" \
    tests/windows/driver_harness.c -lversion -static-libgcc -o "$program_dir/driver_harness.exe"
  quiet run "$program_dir/driver_harness.exe" "$program_dir/slidepack.dll"
  # The zip's self-test on the zip's (signed) DLL, as a driver team runs it.
  quiet run "$program_dir/slidepack-selftest.exe"
  echo "  $(tail -n 1 "$work/last.log" | tr -d '\r')"
  if [ "$sign" = 1 ]; then
    echo "  signed: $(osslsigncode verify -in "$program_dir/slidepack.dll" 2>/dev/null | sed -n 's/^[[:space:]]*Subject: //p' | head -1)"
  fi
}

# sums: SHA256SUMS over the release, which then replaces the output folder whole.
step_sums() {
  [ -n "$(ls -A "$stage")" ] || fail "no artefacts in $stage; run the package step first"
  local published="$stage"
  rm -f "$stage/SHA256SUMS"
  (cd "$stage" && sha256sum -- * >SHA256SUMS)
  if [ -n "$step" ]; then
    # A step run alone leaves the stage for the next; the output gets a copy, appearing whole.
    rm -rf "$work/published"
    cp -a "$stage" "$work/published"
    published="$work/published"
    rm -rf "$dist"
  fi
  mkdir -p "$(dirname "$dist")"
  mv "$published" "$dist"
  local version
  version=$(cat "$work"/version-* 2>/dev/null | head -n 1 || true)
  echo "== release: slidepack $version in $dist (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
  (cd "$dist" && ls -l -- *)
}

if [ -n "$step" ]; then
  case "$step" in
    sources | sums) "step_$step" ;;
    *)
      for target in ${only//,/ }; do
        for_target "$target"
        echo "== release: step $step: $target ($preset)"
        "step_$step"
      done ;;
  esac
  exit 0
fi

step_sources
for line in "${artefacts[@]}"; do
  read -r target _ <<<"$line"
  case ",$only," in *",$target,"*) ;; *) continue ;; esac
  for_target "$target"
  echo "== release: $target ($preset)"
  for name in $target_steps; do
    "step_$name"
  done
  echo "  $target: consumer, corpus ($(cat "$work/corpus-$target.sha256"))${ext:+, MSVC client and CMake package, driver harness, self-test}: ok"
done
step_sums
