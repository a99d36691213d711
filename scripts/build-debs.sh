#!/usr/bin/env bash
# Builds the Debian source and binary packages from debian/ with dpkg-buildpackage, in a temporary
# folder of its own: the source package is 3.0 (quilt), its upstream tarball
# slidepack_<version>.orig.tar.xz made from the checkout's files (without debian/; tracked files
# and new ones git does not ignore, in a git checkout; else every file but build/ and dist/), in
# name order, owned by root, dated SOURCE_DATE_EPOCH, so the same sources give the same tarball;
# every file of the tree built is dated so too. Copies the .dsc, the tarballs, the
# .buildinfo, the .changes and every .deb (libslidepack1, libslidepack-dev, slidepack-tools and
# their -dbgsym packages) into OUT-DIR and prints the .debs' names, one a line.
# SOURCE_DATE_EPOCH: default the changelog's date, as dpkg-buildpackage takes it.
# Usage: scripts/build-debs.sh [--arch ARCH] [--profiles PROFILE,...] [--jobs N] [--source] OUT-DIR
#        scripts/build-debs.sh --list-files   the upstream tarball's files, one a line, and nothing built
#   --arch      the host architecture (a cross build when not the machine's: arm64 is built with
#               the profile pkg.slidepack.notools, the library alone)
#   --profiles  build profiles (nocheck is always on: see debian/rules)
#   --source    the source package alone (scripts/build-debian-chroot.sh builds it elsewhere)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
fail() {
  echo "build-debs: $*" >&2
  exit 1
}
arch=$(dpkg --print-architecture)
profiles=
jobs=4
source_only=0
list_only=0
out=
while [ $# -gt 0 ]; do
  case "$1" in
    --arch | --profiles | --jobs)
      [ $# -ge 2 ] || fail "$1 needs a value"
      case "$1" in --arch) arch=$2 ;; --profiles) profiles=$2 ;; --jobs) jobs=$2 ;; esac
      shift 2 ;;
    --source) source_only=1; shift ;;
    --list-files) list_only=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/{/^set/d; s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    -*) fail "unknown option '$1' (see --help)" ;;
    *) [ -z "$out" ] || fail "one OUT-DIR only"; out=$1; shift ;;
  esac
done
[ -n "$out" ] || [ "$list_only" = 1 ] || fail "usage: scripts/build-debs.sh [--arch ARCH] [--profiles PROFILE,...] OUT-DIR"
if [ "$list_only" = 0 ]; then
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
fi
[ -f "$root/debian/changelog" ] || fail "no debian/changelog in $root"

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -SVersion)
upstream=${version%-*}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$root/debian/changelog" -STimestamp)
fi
export SOURCE_DATE_EPOCH

work=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-debs.XXXXXX")
trap 'rm -rf "$work"' EXIT
# git names the files only when the tree is a checkout's top: a copy of the tree that lies inside
# some other checkout (a release root or TMPDIR there) would get that checkout's list, or none.
if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
  git -C "$root" ls-files -z --cached --others --exclude-standard >"$work/files"
else
  (cd "$root" && find . \( -path ./build -o -path ./dist -o -path ./.git \) -prune -o \
    \( -type f -o -type l \) -printf '%P\0') >"$work/files"
fi
# tar keeps the order of the names it is given (--sort=name orders what it finds in folders):
# byte order, whether the names come from git or from find's folder order.
tr '\0' '\n' <"$work/files" | grep -v '^debian/' | LC_ALL=C sort | tr '\n' '\0' >"$work/upstream-files"
[ -s "$work/upstream-files" ] || fail "no source files found in $root"
if [ "$list_only" = 1 ]; then
  tr '\0' '\n' <"$work/upstream-files"
  exit 0
fi
(cd "$root" && LC_ALL=C tar --null -T "$work/upstream-files" --sort=name --mtime="@$SOURCE_DATE_EPOCH" \
  --owner=0 --group=0 --numeric-owner --mode=u+rw,go-w,a+rX --format=gnu \
  --transform "s|^|slidepack-$upstream/|" -cf -) | xz -6 -T1 >"$work/slidepack_$upstream.orig.tar.xz"
tree="$work/slidepack-$upstream"
mkdir "$tree"
tar -C "$work" -xf "$work/slidepack_$upstream.orig.tar.xz"
(cd "$root" && tar --null -T "$work/files" -cf - debian) | tar -C "$tree" -xf -
# The clone's umask and its files' times out of the source package and the binary packages
# (which keep an installed file's time when it is older than SOURCE_DATE_EPOCH).
chmod -R u=rwX,go=rX "$tree"
find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

export DEB_BUILD_OPTIONS="nocheck parallel=$jobs${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}"
args=(-us -uc "-a$arch")
[ "$source_only" = 0 ] || args=(-us -uc -S -d)
all_profiles=nocheck${profiles:+,$profiles}
args+=("-P$all_profiles")
(cd "$tree" && dpkg-buildpackage "${args[@]}") >"$work/build.log" 2>&1 ||
  { tail -25 "$work/build.log" >&2; fail "dpkg-buildpackage ${args[*]} failed (log above)"; }
if [ "$source_only" = 1 ]; then
  (cd "$work" && cp -- *.dsc *.orig.tar.xz *.debian.tar.xz "$out/" && ls -- *.dsc)
  exit 0
fi
cp "$work/build.log" "$out/slidepack_${version}_$arch.build"
(cd "$work" && cp -- *.dsc *.orig.tar.xz *.debian.tar.xz *.buildinfo *.changes *.deb "$out/")
(cd "$work" && ls -- *.deb)
