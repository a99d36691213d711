#!/usr/bin/env bash
# Runs one cross-built Windows program under Wine, as CTest's emulator: quiet, headless (console
# programs need no display) and time-limited, so that a hang fails instead of stalling the run.
# Without WINEPREFIX, the prefix is the program's build folder's own (BUILD/wine-prefix, made on
# first use and removed with the build), so that a run by hand leaves nothing in the temporary
# folder; set WINEPREFIX to share one that is ready. Wine's menu builder is off: it would fill the
# home folder with empty menu folders (.local/share, .config/menus).
set -euo pipefail

export WINEDEBUG="${WINEDEBUG:--all}"
overrides="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
case "$overrides" in *winemenubuilder*) ;; *) overrides="$overrides;winemenubuilder.exe=d" ;; esac
export WINEDLLOVERRIDES="$overrides"
if [ -z "${WINEPREFIX:-}" ]; then
  build=$(cd "$(dirname "$1")" && pwd)
  while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
  if [ -f "$build/CMakeCache.txt" ]; then
    WINEPREFIX="$build/wine-prefix"
    # Wine keeps its server's socket folder in TMPDIR: in the build folder too, beside the prefix.
    export TMPDIR="$build/wine-tmp"
    mkdir -p "$TMPDIR"
  else
    WINEPREFIX="${TMPDIR:-/tmp}/slidepack-wine-$(id -u)"
  fi
fi
export WINEPREFIX
limit="${SLIDEPACK_WINE_TIMEOUT:-600}"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Parallel test runs share the prefix: only the first one creates it.
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      timeout 300 wineboot -i >/dev/null 2>&1 || true
    fi
  ) 9>"$WINEPREFIX/.slidepack-init.lock"
fi

exec timeout --kill-after=10 "$limit" wine "$@"
