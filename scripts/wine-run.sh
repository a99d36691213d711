#!/usr/bin/env bash
# Runs one cross-built Windows program under Wine, as CTest's emulator: quiet, headless (console
# programs need no display) and time-limited, so that a hang fails instead of stalling the run.
# A prefix of its own is made on first use; set WINEPREFIX to share one that is ready.
set -euo pipefail

export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/slidepack-wine-$(id -u)}"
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
