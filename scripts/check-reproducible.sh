#!/usr/bin/env bash
# Two release builds must give the same bytes: clones the last commit into two folders of
# different names and depths, runs scripts/release.sh in each, one after the other (so at different
# times, and each building in its own temporary folder), and compares their SHA256SUMS. On a difference it runs diffoscope on every artefact that
# differs and shows what differs, then fails.
# Signing takes part when SLIDEPACK_SIGN_CERT and SLIDEPACK_SIGN_KEY are set: with the same key
# and the signing time fixed to SOURCE_DATE_EPOCH, the signed DLLs are the same bytes too.
# Usage: scripts/check-reproducible.sh [--only TARGET,...] [--first DIST]
#   --only      the targets both builds make (release.sh --only; default all)
#   --first     take DIST (made by release.sh from this checkout at its last commit, with nothing
#               uncommitted) as the first build and make only the second: what CI does, to build
#               once less. The second build compares only the artefacts it makes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export LC_ALL=C

fail() {
  echo "check-reproducible: $*" >&2
  exit 1
}
only=
first=
while [ $# -gt 0 ]; do
  case "$1" in
    --only) [ $# -ge 2 ] || fail "--only needs a value"; only=$2; shift 2 ;;
    --first) [ $# -ge 2 ] || fail "--first needs a value"; first=$(realpath "$2"); shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/{/^set/d; s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *) fail "unknown option '$1' (see --help)" ;;
  esac
done
[ -z "$first" ] || [ -f "$first/SHA256SUMS" ] || fail "$first holds no SHA256SUMS"

scripts/bootstrap.sh release
work=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

# release_in DIR: a fresh clone of the last commit in DIR, released there.
release_in() {
  local dir=$1 args=()
  git clone -q --no-hardlinks "$root" "$dir"
  [ -n "$only" ] && args+=(--only "$only")
  echo "== check-reproducible: release in $dir"
  "$dir/scripts/release.sh" "${args[@]}" >"$work/release.log" 2>&1 ||
    { cat "$work/release.log" >&2; fail "scripts/release.sh failed in $dir"; }
}

if [ -n "$first" ]; then
  a=$first
else
  release_in "$work/a/slidepack"
  a="$work/a/slidepack/dist"
fi
release_in "$work/second-build/nested/slidepack"
b="$work/second-build/nested/slidepack/dist"

# Every artefact of the second build against the first's line for it.
differ=()
while read -r sum name; do
  want=$(awk -v n="$name" '$2 == n { print $1 }' "$a/SHA256SUMS")
  [ -n "$want" ] || fail "the first build made no $name"
  if [ "$sum" = "$want" ]; then
    echo "  identical: $name"
  else
    echo "  DIFFERENT: $name"
    differ+=("$name")
  fi
done <"$b/SHA256SUMS"
if [ -z "$first" ]; then
  cmp -s "$a/SHA256SUMS" "$b/SHA256SUMS" || [ ${#differ[@]} -gt 0 ] ||
    fail "the two SHA256SUMS list different artefacts"
fi

if [ ${#differ[@]} -gt 0 ]; then
  for name in "${differ[@]}"; do
    echo "== diffoscope $name" >&2
    diffoscope --no-progress --text - "$a/$name" "$b/$name" >&2 || true
  done
  fail "${#differ[@]} artefact(s) differ between the two builds: ${differ[*]}"
fi
echo "check-reproducible: $(wc -l <"$b/SHA256SUMS") artefacts identical"
