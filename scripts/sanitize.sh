#!/usr/bin/env bash
# Builds the plugin, the headless host and the tests with the address,
# undefined-behaviour and leak sanitizers into ./build-sanitize and runs the
# everyday suite there (everything but the stress label). Any finding fails
# the run. Test hosts keep plugins loaded until exit, so a leak inside the
# plugin is reported with its function names. No finding is suppressed: the
# GL driver (Mesa llvmpipe) reports none in these runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Unoptimised: the time goes into the GL driver, not our code, and the build
# is quicker.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVQ_SANITIZE=ON -DVQ_BUILD_HOST=ON -DVQ_BUILD_TESTS=ON
cmake --build build-sanitize -j"$(nproc)"

export FFGLHOST_KEEP_LOADED=1
# intercept_tls_get_addr=0: GCC 12's runtime guesses the bounds of each
# thread's dynamic TLS blocks from a glibc 2.19 header, and where a block
# happens to start 16 bytes into a page it reads a size and start from
# memory that holds no header, and the leak checker's tracer crashes
# scanning that range (google/sanitizers#1322). It depends on where blocks
# fall, so a machine can hit it on every run of a test. Without the
# interception the blocks are still scanned, as heap blocks the dynamic
# linker allocated.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# LeakSanitizer's own stop-the-world tracer can still crash at process exit
# ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal error")
# after the test itself passed: a fault of the runtime, not a finding. Tests
# that failed only that way run once more; any real report fails at once.
# Should the tracer crash again, those tests run a last time without the leak
# check, every other sanitizer still on, and the run names them.
only_tracer_crashed() {
    grep -q 'LeakSanitizer has encountered a fatal error' "$1" &&
        ! grep -Eq 'ERROR: (Leak|Address)Sanitizer|runtime error:|\[  FAILED  \]|\*\*\*Timeout' "$1"
}

run_ctest() {
    local log code=0
    log=$(mktemp)
    ctest --test-dir build-sanitize --output-on-failure "$@" 2>&1 | tee "$log" || code=$?
    if [ "$code" -ne 0 ] && only_tracer_crashed "$log"; then
        echo "sanitize: the leak checker's tracer crashed at exit; running those tests again"
        code=0
        ctest --test-dir build-sanitize --output-on-failure --rerun-failed 2>&1 | tee "$log" || code=$?
        if [ "$code" -ne 0 ] && only_tracer_crashed "$log"; then
            echo "sanitize: the tracer crashed again; these tests run without the leak check:"
            grep -E '^[[:space:]]+[0-9]+ - ' "$log" || true
            code=0
            ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" ctest --test-dir build-sanitize --output-on-failure \
                --rerun-failed || code=$?
        fi
    fi
    rm -f "$log"
    return "$code"
}

run_ctest -j2 -LE stress
# Library reloads need real unloads; what the plugin loses on each one is
# then reported as a leak, without names.
run_ctest -L stress -R LibraryLoadUnloadCycles
