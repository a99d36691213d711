#!/usr/bin/env bash
# Builds tests/windows/msvc_client.c as a Microsoft-toolchain driver build would: clang-cl in MSVC
# mode, lld-link, the import library slidepack.lib and nothing from MinGW. KERNEL32's import
# library is made here from the few functions the clients use, in the same format.
# With --plugin it builds a driver plug-in DLL instead (driver_plugin.c): <windows.h> and its own
# DllMain, which is the DLL's entry, as there is no C runtime to call it. No Windows SDK is here,
# so MinGW-w64's <windows.h> stands in for the SDK's.
# Usage: build_msvc_client.sh [--plugin] [--source FILE] [--cl OPTION]... x86|x64 INCLUDE-DIR
#        SLIDEPACK-LIB OUTPUT   (--cl passes one more clang-cl option, e.g. /Gv or /TP)
set -euo pipefail
usage="usage: $0 [--plugin] [--source FILE] [--cl OPTION]... x86|x64 INCLUDE-DIR SLIDEPACK-LIB OUTPUT"
here=$(cd "$(dirname "$0")" && pwd)
plugin=0 source=$here/msvc_client.c options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --plugin) plugin=1 source=$here/driver_plugin.c; shift ;;
    --source) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; source=$2; shift 2 ;;
    --cl) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; options+=("$2"); shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 4 ] || { echo "$usage" >&2; exit 2; }
arch=$1 include=$2 lib=$3 out=$4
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
cp "$source" "$work/client.${source##*.}"
cp "$here/every_export.h" "$work/"
cp "$lib" "$work/slidepack.lib"
mkdir -p "$work/include"
cp -r "$include/." "$work/include/"
out_dir=$(cd "$(dirname "$out")" && pwd)
cd "$work"
"$dlltool" -m "$machine" -k -d kernel32.def -l kernel32.lib
if [ "$plugin" = 1 ]; then
  mingw_include=/usr/share/mingw-w64/include
  [ -f "$mingw_include/windows.h" ] ||
    { echo "build_msvc_client.sh: no $mingw_include/windows.h (Debian's mingw-w64-common)" >&2; exit 1; }
  # MinGW-w64's headers know clang-cl's dialect only when it also names itself GCC, and on x86
  # need _X86_, which the SDK's windows.h derives from _M_IX86 itself.
  options=(-Xclang -fgnuc-version=4.2.1 -imsvc "$mingw_include" "${options[@]}")
  [ "$arch" = x64 ] || options=(/D_X86_ "${options[@]}")
  link=(/dll /entry:DllMain /out:client.dll)
else
  link=(/subsystem:console /entry:client_main /out:client.exe)
fi
# /GS-: no security cookie, which lives in the C runtime this client does without.
"$clang_cl" --target="$target" /nologo /c /O2 /W4 /WX /GS- /Zl "${options[@]}" -Iinclude \
  /Foclient.obj -- "client.${source##*.}"
"$lld_link" /nologo "${link[@]}" /nodefaultlib client.obj slidepack.lib kernel32.lib
cp "${link[-1]#/out:}" "$out_dir/$(basename "$out")"
