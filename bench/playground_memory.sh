#!/usr/bin/env bash
# The playground's memory and slider latency on large photographs, in Debian's headless Chromium
# on four CPUs (taskset): for each size, a browser of its own opens the test photograph, makes 20
# slider changes through the browser's own input (ten key presses, ten clicks on a track), and
# reports the largest renderer's resident set (and its high-water mark) and the time from each
# change to the frame that shows the full size (median and largest), first with the page isolated
# (one shared memory, the engine's threads) and then without (a memory per band worker). It is the
# browser test's 24-megapixel case run once per size; the last preview is still checked against
# the tool's, pixel for pixel. Prints one JSON line per size and mode; timings.json per size in
# OUT/WIDTHxHEIGHT. Needs the wasm build and a Linux build with the tool (scripts/test-web.sh makes
# both).
# Usage: bench/playground_memory.sh [--sizes 4000x3000,6000x4000,8000x5000] [--linux build/ci]
#        [--out build/wasm/playground-memory] [--cpus LIST] [--site DIR]
#   (--cpus: the four CPUs Chromium runs on, default the first four this script may use; --site:
#   another build of the page to serve, e.g. an older one, default build/wasm/web/site)
set -euo pipefail
cd "$(dirname "$0")/.."

sizes=4000x3000,6000x4000,8000x5000
linux=build/ci
out=build/wasm/playground-memory
cpus=""
site_env=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="$2"; shift 2 ;;
    --linux) linux="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --cpus) cpus="$2"; shift 2 ;;
    --site) site_env=(SLIDEPACK_SITE="$(realpath "$2")"); shift 2 ;;
    *) echo "playground_memory: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
for need in build/wasm/web/site/index.html "$linux/tools/slidepack" \
            "$linux/tests/web/slidepack_test_photograph" node_modules/puppeteer-core; do
  [ -e "$need" ] || { echo "playground_memory: $need missing (run scripts/test-web.sh first)" >&2
                      exit 1; }
done
cpu_env=()
[ -n "$cpus" ] && cpu_env=(SLIDEPACK_BROWSER_CPUS="$cpus")
mkdir -p "$out"
failed=0
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for size in ${sizes//,/ }; do
  dir="$out/$size"
  rc=0
  env SLIDEPACK_LINUX_BUILD="$linux" SLIDEPACK_WEB_OUT="$dir" SLIDEPACK_PLAYGROUND_SIZES="$size" \
    "${cpu_env[@]}" "${site_env[@]}" node --test --test-name-pattern='20 changes by key and mouse' \
    tests/web/playground.browser.test.mjs >"$dir.log" 2>&1 || rc=$?
  grep -o '{"picture".*}' "$dir.log" | grep '"changes"' || true
  # An older page has no way to hand its full-size pixels to the check that follows the figures.
  [ "$rc" = 0 ] || { echo "playground_memory: $size: the browser test failed (see $dir.log)" >&2
                     failed=1; }
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$failed"
