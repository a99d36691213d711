#!/usr/bin/env bash
# Compares the tool's text dump of each golden job with the dump kept in tests/sliders/golden.
# A golden file's first line holds the job's options ("# args: ..."), the rest is the dump.
# With --update, rewrites the golden files from the current build instead.
set -uo pipefail
tool="$1"
dir="$2"
update="${3:-}"
failures=0
for golden in "$dir"/*.txt; do
  args=$(head -n 1 "$golden" | sed -n 's/^# args: //p')
  if [ -z "$args" ]; then
    echo "FAIL: $golden has no '# args:' line"
    failures=$((failures + 1))
    continue
  fi
  # shellcheck disable=SC2086 # the options are words
  actual=$("$tool" dump $args) || {
    echo "FAIL: slidepack dump $args exited $?"
    failures=$((failures + 1))
    continue
  }
  if [ "$update" = "--update" ]; then
    { echo "# args: $args"; echo "$actual"; } >"$golden"
    echo "updated $(basename "$golden")"
  elif ! diff -u <(tail -n +2 "$golden") <(echo "$actual") >/tmp/golden-diff.$$ 2>&1; then
    echo "FAIL: $(basename "$golden") ($args) differs:"
    head -n 40 /tmp/golden-diff.$$
    failures=$((failures + 1))
  fi
  rm -f /tmp/golden-diff.$$
done
[ "$failures" -eq 0 ] || exit 1
echo "golden dumps: all match"
