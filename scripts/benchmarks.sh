#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all: the per-pass table on
# llvmpipe (out/pass-table.txt and .json), the plugin's CPU side per frame
# under Mesa's no-op driver and instantiation (out/frame-benchmarks.json),
# then redraws docs/images/pass-split.png when python3-matplotlib is there,
# and rewrites the shader cost table and the GPU estimate of docs/benchmarks.md
# (scripts/shader-costs.py, with Debian's glslang-tools and spirv-tools; it
# reads the plugin's parameters through ffgl-render).
# Sizes for the table may be given: scripts/benchmarks.sh 640x360 1920x1080
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
command -v glslangValidator >/dev/null && command -v spirv-opt >/dev/null ||
    { apt-get update -qq && apt-get install -y -qq glslang-tools spirv-tools; }
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_BENCHMARKS=ON -DVQ_BUILD_TESTS=OFF
cmake --build build-bench -j"$(nproc)" --target frame_benchmarks pass_table program_texts \
    ffgl-render Vire_Quillorine
mkdir -p out
sizes=()
for size in "$@"; do sizes+=(--size "$size"); done
build-bench/pass_table "${sizes[@]}" --json out/pass-table.json | tee out/pass-table.txt
GALLIUM_NOOP=1 build-bench/frame_benchmarks --benchmark_filter=FrameCpu \
    --benchmark_out=out/frame-cpu.json --benchmark_out_format=json
build-bench/frame_benchmarks --benchmark_filter=Instantiate \
    --benchmark_out=out/instantiate.json --benchmark_out_format=json
if /usr/bin/python3 -c 'import matplotlib' 2>/dev/null; then
    /usr/bin/python3 scripts/benchmark-chart.py out/pass-table.json docs/images/pass-split.png
else
    echo "python3-matplotlib is not installed: docs/images/pass-split.png not redrawn"
fi
python3 scripts/shader-costs.py --program-texts build-bench/program_texts
