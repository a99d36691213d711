#!/usr/bin/env bash
# Compiler and linker launcher of the release builds (CMAKE_<LANG>_COMPILER_LAUNCHER and
# _LINKER_LAUNCHER): runs COMMAND with every path under ROOT written relative to the working
# directory, the build folder. clang 14 writes its whole command line into the PDB, and lld its
# own, so only relative paths give the same PDB (and DLL, which names the PDB's GUID) from any
# folder; lld's /pdbsourcepath then roots the PDB's source paths at a fixed folder.
# Usage: scripts/relative-paths.sh ROOT COMMAND [ARG...]
set -euo pipefail
root=${1%/}
shift
rel=$(realpath -m --relative-to="$PWD" "$root")
args=()
for arg in "$@"; do
  # Paths inside ROOT (-I/root/include, /root/a.cpp, -Wl,--pdb=/root/build/x.pdb) and ROOT itself.
  arg=${arg//"$root/"/"$rel/"}
  [[ "$arg" != *"$root" ]] || arg="${arg%"$root"}$rel"
  args+=("$arg")
done
exec "${args[@]}"
