#!/usr/bin/env bash
# The module as WebAssembly and the slider playground. Builds the wasm preset; runs slidepack.js
# under Node through its exports (the protocol, the golden packets, the engine against the module's
# packets); compares the descriptor corpus's packets under Node with the Linux build's, byte for
# byte; then drives the page in Debian's headless Chromium from scripts/playground.sh (exact pixels
# against the tool's exact preview, the downloads against the tool and the Linux build, the
# warnings, no request beyond the local server) and times the previews. Photographs, downloads, timings.json and a
# screenshot (playground.png) are left in build/wasm/browser-test. Installs what it needs first.
# Usage: scripts/test-web.sh [LINUX-BUILD-DIR] [--readme-screenshot]
#   (default build/ci, configured if missing; --readme-screenshot also rewrites docs/playground.png)
set -euo pipefail
cd "$(dirname "$0")/.."

linux_dir=build/ci
readme_screenshot=0
for arg in "$@"; do
  case "$arg" in
    --readme-screenshot) readme_screenshot=1 ;;
    -*) echo "test-web: unknown option '$arg'" >&2; exit 2 ;;
    *) linux_dir="$arg" ;;
  esac
done

scripts/bootstrap.sh web
command -v npm >/dev/null || { echo "test-web: npm not found (it comes with Node.js)" >&2; exit 1; }
jobs=$(nproc)
out=build/wasm/browser-test

cmake --preset wasm
cmake --build --preset wasm -j "$jobs"
ctest --preset wasm

# The Linux side: the corpus program, the tool (its exact preview, .cube and JSON are the browser
# test's references) and the test photographs.
if [ ! -f "$linux_dir/CMakeCache.txt" ]; then
  cmake --preset ci
fi
cmake --build "$linux_dir" -j "$jobs" --target slidepack_packet_corpus slidepack_tool \
  slidepack_test_photograph

compare="$(mktemp -d "${TMPDIR:-/tmp}/slidepack-wasm.XXXXXX")"
trap 'rm -rf "$compare"' EXIT
node --no-experimental-fetch build/wasm/tests/slidepack_packet_corpus.js >"$compare/packets.wasm" &
wasm_packets=$!
"$linux_dir/tests/slidepack_packet_corpus" >"$compare/packets.linux"
wait "$wasm_packets"
if ! cmp -s "$compare/packets.linux" "$compare/packets.wasm"; then
  echo "test-web: packets differ between Linux and WebAssembly (< Linux, > WebAssembly):" >&2
  diff "$compare/packets.linux" "$compare/packets.wasm" | head -20 >&2 || true
  exit 1
elif [ ! -s "$compare/packets.linux" ]; then
  echo "test-web: no packets output" >&2
  exit 1
fi
echo "test-web: packets identical on Linux and WebAssembly ($(wc -l <"$compare/packets.linux") lines)"

# puppeteer-core and what it needs, exactly as package-lock.json pins them, without running any
# package's install scripts; it drives the system's Chromium and downloads no browser.
npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
screenshot_env=()
if [ "$readme_screenshot" = 1 ]; then
  mkdir -p docs
  screenshot_env=(SLIDEPACK_README_SCREENSHOT="$out/readme-screenshot.png")
fi
env SLIDEPACK_LINUX_BUILD="$linux_dir" SLIDEPACK_WEB_OUT="$out" "${screenshot_env[@]}" \
  node --test --test-reporter=spec tests/web/playground.browser.test.mjs
if [ "$readme_screenshot" = 1 ]; then
  # A palette of 256 colours keeps the picture small enough for the repository.
  pngquant --quality 70-95 --speed 1 --force --output docs/playground.png -- \
    "$out/readme-screenshot.png"
  echo "test-web: docs/playground.png rewritten ($(wc -c <docs/playground.png) bytes)"
fi
echo "test-web: screenshot $out/playground.png, timings $out/timings.json"
