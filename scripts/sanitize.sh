#!/usr/bin/env bash
# Builds the plugin, the headless host and the tests with the address,
# undefined-behaviour and leak sanitizers into ./build-sanitize and runs the
# everyday suite there (everything but the stress label). Any finding fails
# the run. Test hosts keep plugins loaded until exit, so a leak inside the
# plugin is reported with its function names.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_SANITIZE=ON -DVQ_BUILD_HOST=ON -DVQ_BUILD_TESTS=ON
cmake --build build-sanitize -j"$(nproc)"

export FFGLHOST_KEEP_LOADED=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan-driver.supp:print_suppressions=1"
ctest --test-dir build-sanitize --output-on-failure -j2 -LE stress
# Library reloads need real unloads; what the plugin loses on each one is
# then reported as a leak, without names.
ctest --test-dir build-sanitize --output-on-failure -L stress -R LibraryLoadUnloadCycles
