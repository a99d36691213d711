#!/usr/bin/env bash
# Two release builds must give the same bytes: clones the last commit into two folders of
# different names and depths, runs scripts/release.sh in each, one after the other (so at different
# times, and each building in its own temporary folder), and compares their SHA256SUMS. The second
# build varies what Debian's reproducible-builds checks vary (as reprotest does): another user
# (as root: nobody, who owns the second clone), another time zone (TZ=Pacific/Kiritimati, UTC+14),
# another locale (LANG and LC_ALL fr_FR.UTF-8 where that locale exists, else C.UTF-8), another
# umask (002) and another temporary folder (TMPDIR, deeper). release.sh sets its own umask and
# LC_ALL, so the Debian packages are also built a third time by scripts/build-debs.sh
# (dpkg-buildpackage) straight under those variations, and compared with the release's; and
# reprotest builds the first build's source package twice more, varying the build path, time
# (faketime), environment, home, kernel, locales, time zone, umask, ASLR and number of CPUs, and
# compares those .debs (the user is varied above; file ordering needs FUSE and the host name a
# namespace, neither of which is at hand on every machine).
# On a difference it runs diffoscope on every artefact that differs and shows what differs, then
# fails.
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

# The second build's environment and user.
locale=C.UTF-8
if locale -a 2>/dev/null | grep -qix 'fr_FR.utf8'; then locale=fr_FR.UTF-8; fi
varied=(env "TZ=Pacific/Kiritimati" "LANG=$locale" "LC_ALL=$locale")
as_other=()
if [ "$(id -u)" = 0 ]; then
  as_other=(runuser -u nobody --)
  # nobody must reach the clones and the temporary folders.
  chmod 0755 "$work"
fi

# release_in DIR [VARIED]: a fresh clone of the last commit in DIR, released there; VARIED: by
# another user, in another time zone, locale, umask and temporary folder.
release_in() {
  local dir=$1 vary=${2:-} args=() run=()
  git clone -q --no-hardlinks "$root" "$dir"
  [ -n "$only" ] && args+=(--only "$only")
  if [ -n "$vary" ]; then
    mkdir -p "$work/tmp/of/the/second/build"
    if [ ${#as_other[@]} -gt 0 ]; then
      # The signing files, for the other user alone (the caller's may be in a folder of theirs).
      local var
      mkdir -p "$work/tmp/keys"
      for var in SLIDEPACK_SIGN_CERT SLIDEPACK_SIGN_KEY SLIDEPACK_SIGN_PASS_FILE; do
        if [ -n "${!var:-}" ]; then
          cp "${!var}" "$work/tmp/keys/$var"
          run+=("$var=$work/tmp/keys/$var")
        fi
      done
      chmod -R go-rwx "$work/tmp/keys"
      chown -R nobody:nogroup "$dir" "$work/tmp"
      # The clone's parents too, up to the work folder.
      chown nobody:nogroup "$(dirname "$dir")" "$(dirname "$(dirname "$dir")")"
    fi
    run=("${as_other[@]}" "${varied[@]}" "${run[@]}" "HOME=$work/tmp" "TMPDIR=$work/tmp/of/the/second/build"
         bash -c 'umask 002 && exec "$@"' umask)
    echo "== check-reproducible: release in $dir (user $("${as_other[@]}" id -un), ${varied[*]:1}, umask 002)"
  else
    echo "== check-reproducible: release in $dir"
  fi
  "${run[@]}" "$dir/scripts/release.sh" "${args[@]}" >"$work/release.log" 2>&1 ||
    { cat "$work/release.log" >&2; fail "scripts/release.sh failed in $dir"; }
}

if [ -n "$first" ]; then
  a=$first
else
  release_in "$work/a/slidepack"
  a="$work/a/slidepack/dist"
fi
release_in "$work/second-build/nested/slidepack" varied
b="$work/second-build/nested/slidepack/dist"

# dpkg-buildpackage itself under the variations, without release.sh's umask and locale: its amd64
# packages are compared below with the release's.
if [ -z "$only" ] || [[ ",$only," == *,amd64,* ]]; then
  echo "== check-reproducible: scripts/build-debs.sh under the same variations"
  debs="$work/tmp/debs"
  "${as_other[@]}" "${varied[@]}" "HOME=$work/tmp" "TMPDIR=$work/tmp/of/the/second/build" \
    "SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)" bash -c 'umask 002 && exec "$@"' umask \
    "$work/second-build/nested/slidepack/scripts/build-debs.sh" "$debs" >"$work/build-debs.log" 2>&1 ||
    { cat "$work/build-debs.log" >&2; fail "scripts/build-debs.sh failed under the variations"; }
  mkdir -p "$work/c"
  cp "$debs"/*_amd64.deb "$debs"/slidepack_*.dsc "$debs"/slidepack_*.tar.xz "$work/c/"
  (cd "$work/c" && sha256sum -- * >SHA256SUMS)
fi

# Every artefact of the second (and third) build against the first's line for it.
differ=()
compare() {
  local dir=$1 what=$2 sum name want
  while read -r sum name; do
    want=$(awk -v n="$name" '$2 == n { print $1 }' "$a/SHA256SUMS")
    [ -n "$want" ] || fail "the first build made no $name"
    if [ "$sum" = "$want" ]; then
      echo "  identical ($what): $name"
    else
      echo "  DIFFERENT ($what): $name"
      differ+=("$dir/$name")
    fi
  done <"$dir/SHA256SUMS"
}
compare "$b" release
[ ! -d "$work/c" ] || compare "$work/c" dpkg-buildpackage
if [ -z "$first" ]; then
  cmp -s "$a/SHA256SUMS" "$b/SHA256SUMS" || [ ${#differ[@]} -gt 0 ] ||
    fail "the two SHA256SUMS list different artefacts"
fi

if [ -z "$only" ] || [[ ",$only," == *,amd64,* ]]; then
  echo "== check-reproducible: reprotest on the source package"
  mkdir -p "$work/reprotest"
  cp "$a"/slidepack_*.dsc "$a"/slidepack_*.tar.xz "$work/reprotest/"
  (cd "$work/reprotest" && reprotest --min-cpus=4 --vary=-fileordering,-domain_host,-user_group \
    --store-dir="$work/reprotest/store" slidepack_*.dsc -- null) >"$work/reprotest.log" 2>&1 ||
    { tail -40 "$work/reprotest.log" >&2; fail "reprotest: the source package's two builds differ (above)"; }
  echo "  reprotest: $(grep -a '^Reproduction successful' "$work/reprotest.log")"
fi

if [ ${#differ[@]} -gt 0 ]; then
  for file in "${differ[@]}"; do
    echo "== diffoscope $file" >&2
    diffoscope --no-progress --text - "$a/$(basename "$file")" "$file" >&2 || true
  done
  fail "${#differ[@]} artefact(s) differ between the two builds: ${differ[*]}"
fi
echo "check-reproducible: $(wc -l <"$b/SHA256SUMS") artefacts identical"
