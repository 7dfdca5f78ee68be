#!/usr/bin/env bash
# Builds the plugin, the headless host and the tests with ThreadSanitizer into
# ./build-tsan and runs the tests that drive the plugin from several threads
# at once: two render threads with contexts of their own, and identity
# questions from several threads before the plugin is initialised. Any report
# fails the run; only the GL driver's own reports are suppressed
# (tests/tsan-driver.supp says why). Hosts keep the plugin loaded, so reports
# name its functions.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Optimised a little: ThreadSanitizer slows the plugin's own code five to
# fifteen times, and the GL driver (not instrumented) does most of the work.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_SANITIZE_THREAD=ON -DVQ_BUILD_HOST=ON \
    -DVQ_BUILD_TESTS=ON -DVQ_HOST_SELF_TESTS=OFF
cmake --build build-tsan -j"$(nproc)" --target stress_tests

export FFGLHOST_KEEP_LOADED=1
# Pass timing on (it is read when the plugin loads), so its shared sums are
# used from both render threads as well.
export FX_PASS_TIMES=1
export TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1 report_signal_unsafe=0 suppressions=$PWD/tests/tsan-driver.supp"
start=$(date +%s)
ctest --test-dir build-tsan --output-on-failure -L stress -R 'Threads|SeveralThreads|AnotherThread'
echo "[tsan] the thread tests ran clean under ThreadSanitizer in $(( $(date +%s) - start )) s"
