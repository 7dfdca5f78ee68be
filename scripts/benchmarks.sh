#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs every one docs/benchmarks.md
# quotes, then writes the document's tables and README.md's speed line again
# from their output (scripts/benchmark-figures.py): the per-pass table,
# the plugin's CPU side under Mesa's no-op driver, what adding the effect
# costs, the picture conversions, ffgl-render against FFmpeg's command line
# and beside a pass-through effect (scripts/render-speed.sh), the demo clip
# through the effect, the shader cost tables (scripts/shader-costs.py, with
# Debian's glslang-tools and spirv-tools) and the chart
# docs/images/pass-split.png (python3-matplotlib). Outputs go to
# out/benchmarks/.
#
#   scripts/benchmarks.sh [--quick] [--cores N]
#
# --quick runs everything briefly to check the machinery (a few minutes);
# --cores N pins the GPU benchmarks to cores 0 to N-1 with LP_NUM_THREADS=N
# (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
missing=()
command -v glslangValidator >/dev/null || missing+=(glslang-tools)
command -v spirv-opt >/dev/null || missing+=(spirv-tools)
/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || missing+=(python3-matplotlib)
[ ${#missing[@]} -eq 0 ] || { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; }
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_BENCHMARKS=ON -DVQ_BUILD_TESTS=OFF
cmake --build build-bench -j"$(nproc)" --target frame_benchmarks pass_table program_texts conversion_benchmarks \
    ffgl-render Vire_Quillorine ffglhost_pass_through_plugin
python3 scripts/benchmark-figures.py --build build-bench "$@"
