#!/usr/bin/env bash
# The Debian source tarball's file list, from a copy of the tree that lies inside another git
# checkout (as a release root or TMPDIR may): the copy's own files, not the outer checkout's
# list, and not an empty one.
# Usage: build_debs_lists_files_anywhere.sh SOURCE_DIR WORK_DIR   (WORK_DIR inside a checkout)
set -euo pipefail
source=$1
work=$2
fail() {
  echo "build_debs_lists_files_anywhere: $*" >&2
  exit 1
}
git -C "$source" rev-parse --show-toplevel >/dev/null 2>&1 || {
  echo "not a git checkout: nothing to compare with"
  exit 0
}
mkdir -p "$work"
git -C "$work" rev-parse --is-inside-work-tree >/dev/null 2>&1 || fail "$work is not inside a checkout"
rm -rf "$work/copy"
mkdir -p "$work/copy"
git -C "$source" ls-files -z --cached | (cd "$source" && tar --null -T - -cf -) | tar -C "$work/copy" -xf -
git -C "$source" ls-files --cached | grep -v '^debian/' | LC_ALL=C sort >"$work/expected"
"$work/copy/scripts/build-debs.sh" --list-files >"$work/listed" || fail "--list-files failed in the copy"
diff -u "$work/expected" "$work/listed" >"$work/difference" ||
  fail "the copy's list is not its own files ($(wc -l <"$work/listed") listed, $(wc -l <"$work/expected") in the tree; $work/difference)"
rm -rf "$work/copy"
echo "the copy inside a checkout lists its own $(wc -l <"$work/listed") files"
