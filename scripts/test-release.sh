#!/usr/bin/env bash
# The release as CI checks it:
#   1. scripts/release.sh refuses a missing, unreadable or mismatched key or certificate with one
#      line naming the file, and leaves no dist/; so does a release root another user made (as
#      root: one of nobody's), one holding a .lock link (whose target must stay untouched), one
#      others can write in or rename, and an --out folder holding what no release made (which
#      must keep it);
#   2. a throwaway self-signed code-signing certificate (openssl), and scripts/release.sh with it,
#      over an older release in dist/ (replaced): every target built, signed, packed, linted, and
#      checked on its target (see release.sh);
#   3. the signed DLLs verified again from the zips: osslsigncode finds the signature intact and
#      made by that certificate (trusted here only because it is its own root; without it the chain
#      is untrusted, as a self-signed one should be);
#   4. scripts/check-reproducible.sh: the 32-bit Windows zip and the amd64 packages rebuilt from a
#      clone in another folder (so built in another folder too), later, with the same key, as
#      another user in another time zone, locale and umask (and the packages once more by
#      dpkg-buildpackage alone): the same bytes. Those two cover every
#      way an artefact carries a date or a path (PE time stamp, PDB, Authenticode signing time, zip
#      entries, .deb members, changelog, man page); win64 and arm64 are made by the same steps.
# Usage: scripts/test-release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

fail() {
  echo "test-release: FAILED: $*" >&2
  exit 1
}
step() { echo "== test-release: $*"; }

scripts/bootstrap.sh linux windows win64 arm64 release
work=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-test-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

step "a throwaway code-signing certificate"
openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=slidepack CI throwaway signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=critical,codeSigning" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/openssl.log" ||
  { cat "$work/openssl.log" >&2; fail "openssl req"; }
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=another" \
  -keyout "$work/other-key.pem" -out "$work/other-cert.pem" 2>/dev/null
echo "not a key" >"$work/garbage.pem"

step "bad signing files stop the release with one line naming the file"
# expect_refusal WHAT FILE-IN-MESSAGE ARGS...: with SLIDEPACK_RELEASE_ROOT=$refusal_root if set.
refusal_root=
expect_refusal() {
  local what=$1 named=$2
  shift 2
  rm -rf "$work/refused"
  if (if [ -n "$refusal_root" ]; then export SLIDEPACK_RELEASE_ROOT="$refusal_root"; fi
    scripts/release.sh --out "$work/refused" "$@" >"$work/out.log" 2>"$work/err.log"); then
    fail "release.sh accepted $what"
  fi
  [ "$(wc -l <"$work/err.log")" -eq 1 ] || { cat "$work/err.log" >&2; fail "$what: not one line"; }
  grep -qF "$named" "$work/err.log" || { cat "$work/err.log" >&2; fail "$what: $named not named"; }
  [ ! -e "$work/refused" ] || fail "$what: left $work/refused behind"
  echo "  $what: $(cat "$work/err.log")"
}
expect_refusal "a missing key" "$work/missing.pem" --sign-cert "$work/cert.pem" --sign-key "$work/missing.pem"
expect_refusal "a missing certificate" "$work/missing.pem" --sign-cert "$work/missing.pem" --sign-key "$work/key.pem"
expect_refusal "an unreadable key" "$work/garbage.pem" --sign-cert "$work/cert.pem" --sign-key "$work/garbage.pem"
expect_refusal "a key of another certificate" "$work/other-key.pem" --sign-cert "$work/cert.pem" --sign-key "$work/other-key.pem"
expect_refusal "a key without a certificate" "$work/key.pem" --sign-key "$work/key.pem"
# A step alone works on what earlier steps left in a release root: none given, none is guessed.
expect_refusal "a step without a release root" "SLIDEPACK_RELEASE_ROOT" step clients win32

step "a release root someone else could write in is refused, its lock's target untouched"
# Each root's .lock points at a file of ours: a release that opened it would truncate or write it.
echo "precious" >"$work/victim"
# hostile_root NAME: a fresh root holding a .lock link to the victim.
hostile_root() {
  refusal_root="$work/roots/$1"
  mkdir -p "$refusal_root"
  ln -s "$work/victim" "$refusal_root/.lock"
}
victim_intact() {
  [ "$(cat "$work/victim")" = precious ] || fail "$1: the release wrote through the planted .lock"
}
mkdir -p "$work/roots"
if [ "$(id -u)" = 0 ]; then
  hostile_root nobody
  chown -h nobody "$refusal_root" "$refusal_root/.lock"
  chown nobody "$refusal_root"
  expect_refusal "a root made by another user" "belongs to user $(id -u nobody)"
  victim_intact "a root made by another user"
else
  echo "  (not root: the root of another user is not tried)"
fi
hostile_root lock-link
expect_refusal "a root holding a symlinked .lock" "$refusal_root/.lock"
victim_intact "a root holding a symlinked .lock"
hostile_root writable
rm "$refusal_root/.lock"
chmod 0777 "$refusal_root"
expect_refusal "a root others can write in" "others can write in the release root $refusal_root"
mkdir -p "$work/roots/real"
ln -s "$work/roots/real" "$work/roots/linked"
refusal_root="$work/roots/linked"
expect_refusal "a root that is a symlink" "$refusal_root is a symbolic link"
mkdir -p "$work/roots/open"
chmod 0777 "$work/roots/open"
refusal_root="$work/roots/open/root"
expect_refusal "a root in a folder others can write in" "others can write in $work/roots/open"
[ ! -e "$refusal_root" ] || fail "a root in a folder others can write in: it was made"
refusal_root=

step "--out: a folder holding what no release made is refused, and keeps it"
mkdir -p "$work/occupied/old-release"
echo "notes" >"$work/occupied/notes.txt"
echo "old" >"$work/occupied/old-release/slidepack.dll"
# The refused folder is the one given last.
expect_refusal "an --out folder with a file and a folder" "$work/occupied" --out "$work/occupied"
[ "$(cat "$work/occupied/notes.txt")" = notes ] && [ -f "$work/occupied/old-release/slidepack.dll" ] ||
  fail "--out $work/occupied: its contents were touched"
echo "a file" >"$work/plain-file"
expect_refusal "an --out that is a file" "$work/plain-file" --out "$work/plain-file"
[ "$(cat "$work/plain-file")" = "a file" ] || fail "--out $work/plain-file: the file was touched"
# A release folder with one more file is no release folder.
mkdir -p "$work/extra"
echo "zip" >"$work/extra/slidepack-0.9.0-win32.zip"
(cd "$work/extra" && sha256sum -- * >SHA256SUMS)
echo "mine" >"$work/extra/README.txt"
expect_refusal "an --out release folder with a foreign file" "README.txt" --out "$work/extra"
[ -f "$work/extra/README.txt" ] || fail "--out $work/extra: README.txt was removed"

step "scripts/release.sh, signed, over an older release in dist/"
# An older release (its SHA256SUMS and exactly what it lists) is replaced whole.
rm -rf dist
mkdir -p dist
echo "older" >dist/slidepack-0.9.0-win32.zip
(cd dist && sha256sum -- * >SHA256SUMS)
export SLIDEPACK_SIGN_CERT="$work/cert.pem" SLIDEPACK_SIGN_KEY="$work/key.pem"
scripts/release.sh
[ ! -e dist/slidepack-0.9.0-win32.zip ] || fail "the older release's artefact survived in dist/"

step "the signed DLLs, from the zips"
for zip in dist/slidepack-*-win32.zip dist/slidepack-*-win64.zip; do
  rm -rf "$work/unzipped"
  mkdir -p "$work/unzipped"
  (cd "$work/unzipped" && unzip -q "$root/$zip")
  dll=$(find "$work/unzipped" -name slidepack.dll -print -quit)
  osslsigncode verify -CAfile "$work/cert.pem" -in "$dll" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log" >&2; fail "$zip: the signature does not verify"; }
  current=$(sed -n 's/^Current message digest *: *//p' "$work/verify.log" | tr -d ' ')
  calculated=$(sed -n 's/^Calculated message digest *: *//p' "$work/verify.log" | tr -d ' ')
  [ -n "$current" ] && [ "$current" = "$calculated" ] || fail "$zip: message digests differ"
  # Without the certificate as a root the chain must not be trusted.
  if osslsigncode verify -in "$dll" >"$work/untrusted.log" 2>&1; then
    fail "$zip: a self-signed signature passed as trusted"
  fi
  echo "  $zip: signature intact, by $(openssl x509 -in "$work/cert.pem" -noout -subject)"
  # The zip's self-test beside the signed DLL: every job as the Linux module gives it.
  WINEPREFIX="$work/wine" scripts/wine-run.sh "$(dirname "$dll")/slidepack-selftest.exe" \
    >"$work/selftest.log" 2>&1 || { cat "$work/selftest.log" >&2; fail "$zip: the self-test fails"; }
  echo "  $zip: $(tail -n 1 "$work/selftest.log" | tr -d '\r')"
done

step "the self-test refuses a DLL with one stage changed"
# One white point of the white point stage's table moved, in a copy of the tracked files; the
# 32-bit DLL alone built from it, and the released self-test run beside it.
mutant="$work/mutant"
mkdir -p "$mutant/src" "$mutant/run"
git ls-files -z | tar --null -T - -cf - | tar -C "$mutant/src" -xf -
sed -i 's/^\(    {0\.9656, 1\.0, \)0\.9203\(}, *\/\/ +25\)$/\10.9303\2/' "$mutant/src/color/white_point_table.h"
! cmp -s color/white_point_table.h "$mutant/src/color/white_point_table.h" ||
  fail "the mutation changed nothing in color/white_point_table.h"
(cmake --preset win32-clang -S "$mutant/src" -B "$mutant/build" -DSLIDEPACK_BUILD_TESTS=OFF &&
  cmake --build "$mutant/build" --target slidepack -j4) >"$mutant/build.log" 2>&1 ||
  { cat "$mutant/build.log" >&2; fail "building the mutant DLL"; }
unzip -q -j -d "$mutant/run" dist/slidepack-*-win32.zip '*/bin/slidepack-selftest.exe'
cp "$mutant/build/slidepack.dll" "$mutant/run/"
status=0
WINEPREFIX="$work/wine" scripts/wine-run.sh "$mutant/run/slidepack-selftest.exe" >"$work/selftest.log" 2>&1 ||
  status=$?
# 1: packets differ (2 would be a self-test that could not run at all).
[ "$status" = 1 ] && grep -q '^FAIL job ' "$work/selftest.log" ||
  { cat "$work/selftest.log" >&2; fail "the self-test exited $status on a DLL with its white point stage changed, naming no failing job"; }
sed 's/\r$//; s/^/  /' "$work/selftest.log"
WINEPREFIX="$work/wine" wineserver -k >/dev/null 2>&1 || true

step "reproducible: win32 and amd64 again, from another clone"
scripts/check-reproducible.sh --only win32,amd64 --first dist
echo "test-release: all passed"
