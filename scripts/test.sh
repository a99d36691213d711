#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build (warnings are errors), then the suites
# that need more than it. Installs what it needs first (see bootstrap.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh linux

jobs=$(nproc)
cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
