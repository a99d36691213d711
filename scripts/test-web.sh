#!/usr/bin/env bash
# The module as WebAssembly and the slider playground. Builds the wasm preset; runs slidepack.js
# under Node through its exports (the protocol, the golden packets, the engine against the module's
# packets); compares the descriptor corpus's packets and the rounded maths under Node with the
# Linux build's, byte for byte; then drives the page in Debian's headless Chromium from
# scripts/playground.sh (exact pixels against the tool's exact preview, the downloads against the
# tool and the Linux build, the warnings, the page's behaviour and layout, axe-core, no request
# beyond the local server; isolated with one shared memory, and from a server without isolation)
# and times the previews and the renderer's memory. Photographs, downloads, timings.json and
# screenshots (playground.png, playground-1280x800.png, playground-390x844.png) are left in
# build/wasm/browser-test. Installs what it needs first.
# Usage: scripts/test-web.sh [LINUX-BUILD-DIR] [--readme-screenshot]
#   (default build/ci, configured if missing; --readme-screenshot also rewrites the playground
#   page's picture, docs/pictures/playground.png)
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

# The same packets and maths as the Linux build, byte for byte: the descriptor corpus and the
# rounded maths over the stages' whole domain, run under Node (one more target of
# scripts/compare-targets.sh, which builds both programs on both sides).
if [ ! -f "$linux_dir/CMakeCache.txt" ]; then
  cmake --preset ci
fi
scripts/compare-targets.sh --reference "$linux_dir" wasm32

# The Linux side of the browser test: the tool (its exact preview, .cube and JSON are the
# references) and the test photographs.
cmake --build "$linux_dir" -j "$jobs" --target slidepack_tool slidepack_test_photograph

# puppeteer-core and what it needs, exactly as package-lock.json pins them, without running any
# package's install scripts; it drives the system's Chromium and downloads no browser.
npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
screenshot_env=()
if [ "$readme_screenshot" = 1 ]; then
  mkdir -p docs/pictures
  screenshot_env=(SLIDEPACK_README_SCREENSHOT="$out/readme-screenshot.png")
fi
env SLIDEPACK_LINUX_BUILD="$linux_dir" SLIDEPACK_WEB_OUT="$out" "${screenshot_env[@]}" \
  node --test tests/web/playground.browser.test.mjs
if [ "$readme_screenshot" = 1 ]; then
  # A palette of 256 colours keeps the picture small enough for the repository.
  pngquant --quality 70-95 --speed 1 --force --output docs/pictures/playground.png -- \
    "$out/readme-screenshot.png"
  echo "test-web: docs/pictures/playground.png rewritten ($(wc -c <docs/pictures/playground.png) bytes)"
fi
echo "test-web: screenshots $out/playground*.png, timings $out/timings.json"
