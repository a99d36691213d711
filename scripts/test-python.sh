#!/usr/bin/env bash
# Builds the Python wheel with Debian's Python, checks its tags and the libraries it needs,
# installs it in a fresh virtual environment and runs its tests there, against the tool, the
# descriptor corpus and the docs' walk-through.
# Usage: scripts/test-python.sh [BUILD-DIR]   a ci build holding the tool (default build/ci,
#                                             configured and built when it has no tool yet)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build/ci}")

scripts/bootstrap.sh python
# Debian's own Python, whatever python3 comes first on PATH: its numpy, pytest and pybind11.
python=/usr/bin/python3

if [ ! -x "$build/tools/slidepack" ] || [ ! -x "$build/tests/slidepack_packet_corpus" ]; then
  cmake --preset ci
  cmake --build --preset ci -j "${SLIDEPACK_BUILD_JOBS:-4}" --target slidepack_tool slidepack_packet_corpus
  build=$root/build/ci
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/slidepack-python.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "test-python: $*" >&2; exit 1; }

echo "test-python: building the wheel"
"$python" -m venv --system-site-packages "$work/build-env"
SLIDEPACK_CMAKE_ARGS="-DSLIDEPACK_WARNINGS_AS_ERRORS=ON" \
  "$work/build-env/bin/pip" wheel "$root" --no-build-isolation --no-deps --no-index -q -w "$work/dist"
wheel=$(echo "$work"/dist/slidepack-*.whl)
[ -f "$wheel" ] || fail "no wheel was built"
tag=$("$python" -c 'import sys, sysconfig; v = "cp%d%d" % sys.version_info[:2]; print(v + "-" + v + "-" + sysconfig.get_platform().replace("-", "_"))')
[ "$(basename "$wheel")" = "slidepack-1.0.0-$tag.whl" ] || fail "$(basename "$wheel"): not the tag $tag"
echo "test-python: $(basename "$wheel"), $(stat -c %s "$wheel") bytes"

# What every shared object in the wheel needs: the C and C++ runtimes, or a library the wheel
# carries itself (auditwheel's check, which Debian does not package).
allowed=" libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 ld-linux-x86-64.so.2 libpthread.so.0 libdl.so.2 librt.so.1 "
"$python" -m zipfile -e "$wheel" "$work/unpacked"
objects=$(find "$work/unpacked" -name '*.so*' -type f)
[ -n "$objects" ] || fail "the wheel holds no extension"
newest=""
for object in $objects; do
  here=$(dirname "$object")
  for needed in $(readelf -d "$object" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    if [[ "$allowed" == *" $needed "* ]]; then
      continue
    fi
    [ -f "$here/$needed" ] || fail "${object#"$work/unpacked/"} needs $needed, which is neither a runtime nor in the wheel"
    case "$(readelf -d "$object" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')" in
      '$ORIGIN') ;;
      *) fail "${object#"$work/unpacked/"} needs $needed beside it but has no RUNPATH \$ORIGIN" ;;
    esac
  done
  newest=$( (echo "$newest"; objdump -T "$object" | grep -o 'GLIBC_[0-9.]*') | sort -V | tail -1)
  echo "test-python: ${object#"$work/unpacked/"} needs $(readelf -d "$object" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
done
echo "test-python: newest glibc symbol version used: $newest"

echo "test-python: installing it in a fresh virtual environment"
"$python" -m venv --system-site-packages "$work/test-env"
"$work/test-env/bin/pip" install --no-deps --no-index -q "$wheel"
cd "$work"
"$work/test-env/bin/python" - "$work/test-env" <<'PY'
import sys, slidepack, slidepack._slidepack as ext
assert slidepack.__file__.startswith(sys.argv[1]), slidepack.__file__
# Only the runtimes, numpy's own libraries and the wheel's are mapped once it is imported.
maps = {line.split()[-1] for line in open("/proc/self/maps") if ".so" in line}
ours = [m for m in maps if "/slidepack/" in m]
print("test-python: imported from", slidepack.__file__, "with", ", ".join(sorted(m.rsplit("/", 1)[1] for m in ours)))
PY

echo "test-python: pytest"
SLIDEPACK_TOOL="$build/tools/slidepack" SLIDEPACK_CORPUS="$build/tests/slidepack_packet_corpus" \
  SLIDEPACK_SOURCE="$root" "$work/test-env/bin/python" -m pytest -p no:cacheprovider -ra \
  "$root/python/tests"
