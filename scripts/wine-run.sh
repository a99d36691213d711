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

# Wine now and then fails to start a program at all when clients and a starting or stopping
# wineserver cross ("Application could not be started ... ShellExecuteEx failed"), more often on a
# loaded machine; the program never ran, so a second start is safe. Any other failure is the
# program's own and passes through. stderr goes through a file, passed on when the program ends:
# through a pipe, the reader would wait for Wine's own processes, which keep it open for seconds.
wine_binary="${SLIDEPACK_WINE:-wine}"
errors=$(mktemp "${TMPDIR:-/tmp}/wine-run-stderr.XXXXXX")
trap 'rm -f "$errors"' EXIT
for attempt in 1 2 3; do
  status=0
  timeout --kill-after=10 "$limit" "$wine_binary" "$@" 2>"$errors" || status=$?
  cat "$errors" >&2
  if [ "$status" -eq 0 ] || ! grep -q 'ShellExecuteEx failed\|Application could not be started' "$errors"; then
    exit "$status"
  fi
  [ "$attempt" -lt 3 ] || break
  echo "wine-run: Wine could not start $1 (attempt $attempt); starting it again" >&2
  sleep 1
done
echo "wine-run: Wine could not start $1 in three attempts" >&2
exit "$status"
