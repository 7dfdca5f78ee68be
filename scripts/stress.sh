#!/usr/bin/env bash
# Builds, then runs the stress suite (ctest label "stress"): instance and
# library cycles, outputs that change size every frame, a long soak with
# random parameter changes, the bad-host-input table and the GL fault sweep
# over every call site. Each test prints its figures (cycles, frames, heap,
# resident memory and GL objects before and after) as "[stress]" lines, and
# the sweep its cases as "[faults]" lines, in the verbose log. A few minutes
# on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir build -L stress -j2 --verbose
