#!/usr/bin/env bash
# The command-line tool as a user runs it: good jobs produce whole files, bad input a one-line
# error, a non-zero exit and no output file.
set -uo pipefail
tool="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# play: answers, size and a SHA-256 that matches the file it wrote.
out=$("$tool" play --device 3 --tone 20 --white-point -10 -o "$work/packet.bin") || fail "play exited $?"
[ "$(stat -c %s "$work/packet.bin" 2>/dev/null)" = 4964 ] || fail "play wrote no 4964-byte packet"
sum=$(sha256sum "$work/packet.bin" | cut -d' ' -f1)
grep -q "sha256 *$sum" <<<"$out" || fail "printed SHA-256 is not the file's"
grep -q "ResMgrDownloadSliders *1" <<<"$out" || fail "download answer missing"
grep -q "ResMgrGetSliderPacketSize *4964" <<<"$out" || fail "size answer missing"

# play reports the corrections AllocatePackager writes into the record.
out=$("$tool" play --range-mode 9 --aux-index 40) || fail "play without output exited $?"
grep -q "rangeMode corrected *9 -> 0" <<<"$out" || fail "rangeMode correction not shown"
grep -q "auxIndex corrected *40 -> 0" <<<"$out" || fail "auxIndex correction not shown"

# A 36-byte record from a file gives the same packet as the same options.
"$tool" play --device 7 -o "$work/a.bin" >/dev/null || fail "play --device 7"
printf '\x24\0\0\0\x07\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >"$work/job.bin"
"$tool" play --job "$work/job.bin" -o "$work/b.bin" >/dev/null || fail "play --job"
cmp -s "$work/a.bin" "$work/b.bin" || fail "--job record and options disagree"

# dump: a header of two lines, then one line per node.
"$tool" dump --device 7 -o "$work/dump.txt" || fail "dump exited $?"
[ "$(wc -l <"$work/dump.txt")" = $((2 + 4913)) ] || fail "grid dump does not list 4913 nodes"
[ "$("$tool" dump | wc -l)" = $((2 + 1241)) ] || fail "interleaved dump does not list 1241 nodes"
"$tool" dump | tail -n 1 | grep -q "^fine     7  7  7    239 239 239    239 239 239$" ||
  fail "last node of the identity packet"

# preview: a PNG file.
"$tool" preview --tone 30 -o "$work/p.png" >/dev/null || fail "preview exited $?"
[ "$(head -c 8 "$work/p.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "not a PNG"

# Bad input: one line on stderr, exit status 2, no file.
expect_error() {
  local expected="$1"
  shift
  local err status
  err=$("$tool" "$@" -o "$work/bad.out" 2>&1 >/dev/null)
  status=$?
  [ "$status" -ne 0 ] || fail "'$*' succeeded"
  [ "$(wc -l <<<"$err")" = 1 ] || fail "'$*' printed more than one line: $err"
  grep -q -- "$expected" <<<"$err" || fail "'$*' said '$err', expected '$expected'"
  [ ! -e "$work/bad.out" ] || fail "'$*' left an output file"
}
expect_error "takes a whole number from -128 to 127" play --tone 300
expect_error "takes a whole number" dump --device 12x
expect_error "unknown option" play --frobnicate 1
expect_error "unknown command" frob
printf abc >"$work/short.bin"
expect_error "has 3 bytes, not 36" play --job "$work/short.bin"
expect_error "cannot read job record" play --job "$work/missing.bin"
err=$("$tool" play --tone 2>&1 >/dev/null) && fail "a missing value was accepted"
grep -q "needs a value" <<<"$err" || fail "missing value error: $err"
err=$("$tool" dump -o "$work/no/such/dir/x.txt" 2>&1 >/dev/null) && fail "dump into a missing folder succeeded"
grep -q "cannot write" <<<"$err" || fail "missing folder error: $err"
ls -A "$work" | grep -q '\.tmp' && fail "a temporary file was left behind"

"$tool" --version | grep -qE '^slidepack [0-9]+\.[0-9]+\.[0-9]+$' || fail "--version"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "slidepack tool: all checks passed"
