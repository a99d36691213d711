#!/usr/bin/env bash
# Makes sure the Debian packages a build needs are present. As root it installs what is missing
# with apt-get; otherwise it prints the exact command and fails.
# Usage: scripts/bootstrap.sh [linux] [windows] [benchmarks]   (default: linux)
set -euo pipefail

want_linux=0
want_windows=0
want_benchmarks=0
[ $# -eq 0 ] && want_linux=1
for part in "$@"; do
  case "$part" in
    linux) want_linux=1 ;;
    windows) want_windows=1 ;;
    benchmarks) want_benchmarks=1 ;;
    *) echo "bootstrap: unknown part '$part' (linux, windows, benchmarks)" >&2; exit 2 ;;
  esac
done

packages=()
if [ "$want_linux" = 1 ]; then
  packages+=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev pkg-config
             binutils file dpkg-dev clang-format)
  packages+=(libmpfr-dev)  # the rounded maths' MPFR test and table generator
fi
# Little CMS, the benchmarks' yardstick; the linux build (ci and release presets) builds them.
if [ "$want_benchmarks" = 1 ] || [ "$want_linux" = 1 ]; then
  packages+=(liblcms2-dev)
fi
if [ "$want_windows" = 1 ]; then
  packages+=(g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest wine wine32:i386)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

needs_i386=0
for p in "${missing[@]}"; do
  case "$p" in *:i386) needs_i386=1 ;; esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "slidepack needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  if [ "$needs_i386" = 1 ]; then
    echo "  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  else
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  fi
  exit 1
fi

echo "bootstrap: installing ${missing[*]}"
if [ "$needs_i386" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
