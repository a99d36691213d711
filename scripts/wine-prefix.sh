#!/usr/bin/env bash
# Sourced by the scripts that test under Wine: one throwaway Wine prefix for the whole run, made in
# the background while the caller builds, and removed when the caller exits. Console programs need
# no display, so this works headless and as root. Call wait_for_wine_prefix before the first test.
export WINEDEBUG=-all
# No Mono, no Gecko, and no menu builder (it would leave empty menu folders in the home folder).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
[ -n "${SLIDEPACK_WINE_TIMEOUT:-}" ] || export SLIDEPACK_WINE_TIMEOUT=600
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/slidepack-wine.XXXXXX")"
export WINEPREFIX
remove_wine_prefix() {
  wineserver -k >/dev/null 2>&1 || true
  # The server's socket folder, which Wine makes in TMPDIR and names in the prefix.
  local server
  server=$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)
  case "$server" in wine-?*) rm -rf "${TMPDIR:-/tmp}/$server" ;; esac
  rm -rf "$WINEPREFIX"
}
trap remove_wine_prefix EXIT
timeout 300 wineboot -i >/dev/null 2>&1 &
wine_prefix_pid=$!

# wait_for_wine_prefix NAME: fails the caller (named in the message) when wineboot failed.
wait_for_wine_prefix() {
  if ! wait "$wine_prefix_pid"; then
    echo "$1: wineboot failed or timed out" >&2
    exit 1
  fi
}
