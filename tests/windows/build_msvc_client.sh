#!/usr/bin/env bash
# Builds tests/windows/msvc_client.c as a Microsoft-toolchain driver build would: clang-cl in MSVC
# mode, lld-link, the import library slidepack.lib and nothing from MinGW. KERNEL32's import
# library is made here from the four functions the client uses, in the same format.
# Usage: build_msvc_client.sh x86|x64 INCLUDE-DIR SLIDEPACK-LIB OUTPUT-EXE
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 x86|x64 INCLUDE-DIR SLIDEPACK-LIB OUTPUT-EXE" >&2; exit 2; }
arch=$1 include=$2 lib=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
case "$arch" in
  x86) target=i686-pc-windows-msvc machine=i386 ;;
  x64) target=x86_64-pc-windows-msvc machine=i386:x86-64 ;;
  *) echo "build_msvc_client.sh: unknown architecture '$arch' (x86, x64)" >&2; exit 2 ;;
esac
find_tool() {
  local name
  for name in "$@"; do
    command -v "$name" >/dev/null 2>&1 && { echo "$name"; return; }
  done
  echo "build_msvc_client.sh: none of $* found (Debian's clang, lld and llvm)" >&2
  exit 1
}
clang_cl=$(find_tool clang-cl clang-cl-14)
lld_link=$(find_tool lld-link lld-link-14)
dlltool=$(find_tool llvm-dlltool llvm-dlltool-14)

work=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-msvc-client.XXXXXX")
trap 'rm -rf "$work"' EXIT
{
  echo 'LIBRARY "KERNEL32.dll"'
  echo EXPORTS
  for f in ExitProcess@4 GetModuleHandleA@4 GetProcAddress@8 GetStdHandle@4 WriteFile@20; do
    if [ "$arch" = x86 ]; then echo "    $f"; else echo "    ${f%@*}"; fi
  done
} >"$work/kernel32.def"
# clang-cl and lld-link read an argument starting with / as an option: work in relative paths.
cp "$here/msvc_client.c" "$work/"
cp "$lib" "$work/slidepack.lib"
mkdir -p "$work/include"
cp -r "$include/." "$work/include/"
out_dir=$(cd "$(dirname "$out")" && pwd)
cd "$work"
"$dlltool" -m "$machine" -k -d kernel32.def -l kernel32.lib
# /GS-: no security cookie, which lives in the C runtime this client does without.
"$clang_cl" --target="$target" /nologo /c /O2 /W4 /WX /GS- /Zl -Iinclude /Fomsvc_client.obj \
  -- msvc_client.c
"$lld_link" /nologo /subsystem:console /entry:client_main /nodefaultlib /out:client.exe \
  msvc_client.obj slidepack.lib kernel32.lib
cp client.exe "$out_dir/$(basename "$out")"
