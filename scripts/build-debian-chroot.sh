#!/usr/bin/env bash
# Proves debian/control's Build-Depends complete: builds the source package (scripts/build-debs.sh
# --source), makes a clean Debian 12 chroot with debootstrap (the buildd variant: essential
# packages, apt and build-essential, nothing else), installs what Build-Depends names there
# (apt-get build-dep on the unpacked source) and builds the binary packages with
# dpkg-buildpackage inside it. Then runs the packages' autopkgtests (debian/tests) in that chroot
# (autopkgtest's chroot virtualisation server) on the packages built there. Root only (debootstrap
# and chroot). The mirror is the one this machine's apt uses. Takes about 2 1/4 minutes here
# (debootstrap 50 s, Build-Depends 20 s, the build 40 s, autopkgtest 20 s); scripts/test.sh runs
# it, the release does not.
# Usage: scripts/build-debian-chroot.sh [--mirror URL] [--keep] [OUT-DIR]
#   OUT-DIR  where the chroot's packages, build log and test log go (default: dist-chroot)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
fail() {
  echo "build-debian-chroot: $*" >&2
  exit 1
}
mirror=
keep=0
out="$root/dist-chroot"
while [ $# -gt 0 ]; do
  case "$1" in
    --mirror) [ $# -ge 2 ] || fail "--mirror needs a value"; mirror=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/{/^set/d; s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    -*) fail "unknown option '$1' (see --help)" ;;
    *) out=$1; shift ;;
  esac
done
[ "$(id -u)" = 0 ] || fail "needs root (debootstrap, chroot)"
scripts/bootstrap.sh release
if [ -z "$mirror" ]; then
  # The first Debian archive this machine's apt names (deb822 sources or one-line lists).
  mirror=$( (cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null || true) |
    awk '/^URIs:/ && $2 ~ /\/debian\/?$/ { print $2; exit } /^deb / && $0 ~ /\/debian\/? / { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }')
  [ -n "$mirror" ] || fail "no Debian mirror in /etc/apt: give --mirror URL"
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "${TMPDIR:-/var/tmp}/slidepack-chroot.XXXXXX")
chroot_dir="$work/bookworm"
mounted=()
cleanup() {
  local m
  for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
  if [ "$keep" = 1 ]; then echo "build-debian-chroot: kept $chroot_dir"; else rm -rf "$work"; fi
}
trap cleanup EXIT
start=$(date +%s)
step() { echo "== build-debian-chroot: $* ($(($(date +%s) - start)) s)"; }

step "the source package"
dsc=$(scripts/build-debs.sh --source "$work/source")

step "debootstrap --variant=buildd bookworm from $mirror"
debootstrap --variant=buildd bookworm "$chroot_dir" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
for fs in proc sys dev/pts; do
  mkdir -p "$chroot_dir/$fs"
done
mount -t proc proc "$chroot_dir/proc" && mounted=("$chroot_dir/proc" "${mounted[@]}")
mount -t devpts devpts "$chroot_dir/dev/pts" && mounted=("$chroot_dir/dev/pts" "${mounted[@]}")
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf" 2>/dev/null || true
in_chroot() { chroot "$chroot_dir" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }
in_chroot dpkg-query -W -f='${Package}\n' >"$work/before.txt"

step "Build-Depends (apt-get build-dep) into the chroot"
mkdir -p "$chroot_dir/build"
cp "$work/source"/* "$chroot_dir/build/"
in_chroot sh -c "cd /build && dpkg-source -x $dsc slidepack" >"$work/source.log" 2>&1 ||
  { cat "$work/source.log" >&2; fail "dpkg-source -x"; }
in_chroot apt-get update -q >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update"; }
in_chroot apt-get build-dep -y -q --no-install-recommends /build/slidepack >>"$work/apt.log" 2>&1 ||
  { tail -30 "$work/apt.log" >&2; fail "apt-get build-dep"; }
echo "  installed for the build: $(in_chroot dpkg-query -W -f='${Package}\n' | grep -vxFf "$work/before.txt" | wc -l) packages"

step "dpkg-buildpackage -us -uc in the chroot"
in_chroot sh -c "cd /build/slidepack && DEB_BUILD_OPTIONS='nocheck parallel=4' dpkg-buildpackage -us -uc" \
  >"$out/chroot-build.log" 2>&1 || { tail -30 "$out/chroot-build.log" >&2; fail "dpkg-buildpackage in the chroot (log: $out/chroot-build.log)"; }
cp "$chroot_dir"/build/*.deb "$chroot_dir"/build/*.changes "$chroot_dir"/build/*.buildinfo \
  "$chroot_dir"/build/*.dsc "$chroot_dir"/build/*.tar.xz "$out/"
(cd "$out" && ls -- *.deb | sed 's/^/  /')

step "autopkgtest (debian/tests) on these packages, in the chroot"
changes=$(cd "$out" && ls -- *_amd64.changes 2>/dev/null || ls -- *.changes)
autopkgtest --no-built-binaries "$out"/*.deb "$chroot_dir/build/slidepack" -- chroot "$chroot_dir" \
  >"$out/autopkgtest.log" 2>&1 || { tail -40 "$out/autopkgtest.log" >&2; fail "autopkgtest (log: $out/autopkgtest.log)"; }
sed -n '/@@@@ summary$/,$p' "$out/autopkgtest.log" | grep -E '^(consumers|tool) ' | sed 's/^/  /'
step "done: ${changes}"
