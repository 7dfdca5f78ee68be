#!/usr/bin/env bash
# Builds, then runs every test on a headless GL context (Mesa llvmpipe, EGL)
# except the stress suite, which scripts/stress.sh runs; then installs and
# packs the plugin and checks the archive.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j2 -LE stress
bash scripts/package.sh build
