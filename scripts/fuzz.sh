#!/usr/bin/env bash
# Builds plugmain_fuzzer (tests/fuzz/) with clang, libFuzzer, ASan and UBSan
# into ./build-fuzz and runs it for SECONDS (default 180), starting from the
# seed corpus in tests/fuzz/corpus; inputs it finds go to build-fuzz/corpus,
# the seeds in the repository stay as they are. A finding (crash, sanitizer
# report, GL error or host state left changed, GL name left behind) fails
# the run and leaves its input as build-fuzz/crash-*. Leaks allocated inside
# the GL driver are not findings (tests/lsan-driver.supp says why).
#   bash scripts/fuzz.sh 600
set -euo pipefail
seconds="${1:-180}"
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# clang and its runtimes (libFuzzer among them) are needed here only.
fuzz_packages=(clang-14 libclang-rt-14-dev)
missing=()
for p in "${fuzz_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update
    "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DVQ_BUILD_FUZZER=ON -DVQ_BUILD_HOST=OFF -DVQ_BUILD_TESTS=OFF "${launcher[@]}"
cmake --build build-fuzz -j"$(nproc)" --target plugmain_fuzzer

mkdir -p build-fuzz/corpus
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan-driver.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build-fuzz/plugmain_fuzzer build-fuzz/corpus tests/fuzz/corpus -max_total_time="$seconds" -max_len=512 \
    -timeout=120 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/ 2>&1 |
    tee build-fuzz/fuzz.log | grep -v '^#[0-9]*.*\(NEW\|REDUCE\|pulse\)' || true
# The pipe hides the fuzzer's own status; its last lines tell.
if ! grep -q '^Done [0-9]* runs' build-fuzz/fuzz.log; then
    echo "[fuzz] the fuzzer stopped with a finding: see build-fuzz/fuzz.log and build-fuzz/crash-*" >&2
    exit 1
fi
echo "[fuzz] $(grep -o 'stat::number_of_executed_units: [0-9]*' build-fuzz/fuzz.log | tail -1)," \
    "$(grep -o '[0-9]* plugMain calls' build-fuzz/fuzz.log | tail -1) in ${seconds} s, no finding"
