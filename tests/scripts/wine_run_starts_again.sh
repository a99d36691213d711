#!/usr/bin/env bash
# scripts/wine-run.sh starts a program again only when Wine failed to start it, and passes every
# other failure through at once: a stand-in for wine fails as told, counting its calls.
# Usage: wine_run_starts_again.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=$1
work=$2
fail() {
  echo "wine_run_starts_again: $*" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work/prefix"
touch "$work/prefix/system.reg"  # a ready prefix: no wineboot
cat >"$work/fake-wine" <<'FAKE'
#!/usr/bin/env bash
calls=$(($(cat "$FAKE_CALLS" 2>/dev/null || echo 0) + 1))
echo "$calls" >"$FAKE_CALLS"
if [ "$calls" -le "$FAKE_START_FAILURES" ]; then
  echo "Application could not be started, or no application associated with the specified file." >&2
  echo "ShellExecuteEx failed: Internal error." >&2
  exit 1
fi
echo "ran $*"
echo "its own complaint" >&2
exit "$FAKE_STATUS"
FAKE
chmod +x "$work/fake-wine"

# run START_FAILURES STATUS: the wrapper's exit status, stdout in $work/out, calls in $work/calls.
run() {
  rm -f "$work/calls"
  local status=0
  FAKE_CALLS="$work/calls" FAKE_START_FAILURES=$1 FAKE_STATUS=$2 SLIDEPACK_WINE="$work/fake-wine" \
    WINEPREFIX="$work/prefix" TMPDIR="$work" "$source/scripts/wine-run.sh" prog.exe --flag \
    >"$work/out" 2>"$work/err" || status=$?
  echo "$status"
}

# expect CASE START_FAILURES STATUS WANTED_STATUS WANTED_CALLS
expect() {
  local status
  status=$(run "$2" "$3")
  [ "$status" = "$4" ] || fail "$1: exit $status, wanted $4 ($(tr '\n' ' ' <"$work/err"))"
  [ "$(cat "$work/calls")" = "$5" ] || fail "$1: wine called $(cat "$work/calls") times, wanted $5"
}

expect "started at once" 0 0 0 1
grep -qx "ran prog.exe --flag" "$work/out" || fail "started at once: the program's output is lost"
grep -qx "its own complaint" "$work/err" || fail "started at once: the program's stderr is lost"
expect "started on the second try" 1 0 0 2
grep -qx "ran prog.exe --flag" "$work/out" || fail "second try: the program's output is lost"
expect "the program's own failure" 0 3 3 1
expect "never started" 5 0 1 3
grep -q "could not start prog.exe in three attempts" "$work/err" || fail "never started: no word of it"
[ -z "$(find "$work" -maxdepth 1 -name 'wine-run-stderr.*')" ] || fail "left its stderr copies behind"
echo "wine-run starts a program again only when Wine could not start it"
