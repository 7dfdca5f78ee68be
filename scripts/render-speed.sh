#!/usr/bin/env bash
# ffgl-render against FFmpeg's command line doing the same conversion: a
# 10-second H.264 clip (testsrc2) made with FFmpeg, then for each size and
# codec `ffgl-render --input-only` and the equivalent `ffmpeg` command, run
# one after the other, interleaved, three times; prints the medians (with
# their spread) and the ratio. Then the plugin on Mesa's no-op driver, where
# the effect costs nothing, against --input-only at the first size: how much
# of each frame's wall time is the tool's own.
#
#   scripts/render-speed.sh [--frames N] [--runs N] [--cores N[,N...]] [SIZE ...]
#
# --cores pins every command to the first N CPUs this script may use
# (taskset; start it under `taskset -c LIST` to choose them) with
# LP_NUM_THREADS=N for llvmpipe, and each count runs inside the same
# interleaving, so the counts meet the same load. Without it nothing is
# pinned. Defaults: 300 frames, 3 runs, 1920x1080 3840x2160. Needs a Release build of
# ffgl-render and the plugin in BUILD (default build-bench; built here).
# Not a test: figures go to docs/benchmarks.md with the machine they ran on.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=300
runs=3
sizes=()
cores=()
while [ $# -gt 0 ]; do
    case "$1" in
        --frames) frames="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --cores) IFS=, read -r -a counts <<<"$2"; cores+=("${counts[@]}"); shift 2 ;;
        *x*) sizes+=("$1"); shift ;;
        *) echo "usage: $0 [--frames N] [--runs N] [--cores N[,N...]] [WxH ...]" >&2; exit 2 ;;
    esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(1920x1080 3840x2160)
# The CPUs this script may use, in order ("0-3,8" becomes 0 1 2 3 8).
cpus=()
for part in $(taskset -cp $$ | sed 's/.*: //; s/,/ /g'); do
    mapfile -t -O "${#cpus[@]}" cpus < <(seq "${part%-*}" "${part#*-}")
done
for count in "${cores[@]}"; do
    [[ "$count" =~ ^[1-9][0-9]*$ ]] && [ "$count" -le ${#cpus[@]} ] ||
        { echo "--cores $count: this script may use ${#cpus[@]} CPUs" >&2; exit 2; }
done
# "" stands for unpinned.
[ ${#cores[@]} -gt 0 ] || cores=("")
build="${BUILD:-build-bench}"
if [ -z "${BUILD:-}" ]; then
    bash scripts/install-deps.sh
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_BENCHMARKS=ON -DVQ_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j"$(nproc)" --target ffgl-render Vire_Quillorine >/dev/null
fi
render="$build/ffgl-render"
plugin="$build/Vire_Quillorine.so"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | ffgl-render's arguments | ffmpeg's video arguments | extension
codecs=(
    "HAP|--codec hap|-c:v hap -format hap|mov"
    "HAP Q|--codec hap_q|-c:v hap -format hap_q|mov"
    "ProRes 4444|--codec prores_4444|-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le|mov"
    "H.264|--codec h264|-c:v libx264 -preset fast -crf 18 -pix_fmt yuv420p|mp4"
)

pinned=()  # set by pin
pin() {  # pin COUNT: what runs a command on COUNT CPUs, or nothing
    pinned=()
    [ -z "$1" ] || pinned=(taskset -c "$(IFS=,; echo "${cpus[*]:0:$1}")" env LP_NUM_THREADS="$1")
}

seconds() {  # wall seconds of a command, pinned as pin last said
    local start end
    start=$(date +%s.%N)
    "${pinned[@]}" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN {print b - a}' 
}

# median and spread (max - min) of the numbers given
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%.2f ±%.2f", v[int((NR+1)/2)], (v[NR]-v[1])/2}'; }
value() { echo "${1%% *}"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {print a / b}'; }

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "machine: $(nproc --all) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(load)"
echo "FFmpeg $(ffmpeg -version | head -1 | cut -d' ' -f3); $frames frames; medians of $runs, ± half the spread"
echo
printf '| cores | size | output | ffgl-render --input-only (s) | ffmpeg (s) | ratio |\n|---|---|---|---|---|---|\n'
for size in "${sizes[@]}"; do
    clip="$work/clip-$size.mp4"
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=30" -frames:v "$frames" -c:v libx264 -preset veryfast \
        -crf 18 -pix_fmt yuv420p "$clip"
    for entry in "${codecs[@]}"; do
        IFS='|' read -r name ours theirs extension <<<"$entry"
        declare -A mine=() reference=()
        for ((run = 0; run < runs; run++)); do
            for count in "${cores[@]}"; do
                pin "$count"
                # shellcheck disable=SC2086
                mine[${count:-all}]+=" $(seconds "$render" --input-only --input "$clip" $ours -q -y --out "$work/ours.$extension")"
                # shellcheck disable=SC2086
                reference[${count:-all}]+=" $(seconds ffmpeg -v error -y -i "$clip" $theirs "$work/theirs.$extension")"
            done
        done
        for count in "${cores[@]}"; do
            # shellcheck disable=SC2086
            a=$(median ${mine[${count:-all}]}) b=$(median ${reference[${count:-all}]})
            printf '| %s | %s | %s | %s | %s | %.2f × |\n' "${count:-all}" "$size" "$name" "$a" "$b" \
                "$(ratio "$(value "$a")" "$(value "$b")")"
        done
        unset mine reference
    done
done

size="${sizes[0]}"
clip="$work/clip-$size.mp4"
pin "${cores[0]}"
echo
echo "The plugin on the no-op driver (GALLIUM_NOOP=1) against --input-only, $size, HAP, ${cores[0]:-all} cores:"
alone=() with=()
for ((run = 0; run < runs; run++)); do
    alone+=("$(seconds "$render" --input-only --input "$clip" --codec hap -q -y --out "$work/alone.mov")")
    with+=("$(GALLIUM_NOOP=1 seconds "$render" --plugin "$plugin" --input "$clip" --codec hap -q -y --out "$work/with.mov")")
done
a=$(median "${alone[@]}") b=$(median "${with[@]}")
printf '| --input-only | %s s | %.1f fps |\n' "$a" "$(ratio "$frames" "$(value "$a")")"
printf '| with the plugin | %s s | %.1f fps |\n' "$b" "$(ratio "$frames" "$(value "$b")")"
printf 'ratio %.2f ×: the tool'"'"'s own share of a frame with the plugin is everything but the effect, which costs nothing here\n' \
    "$(ratio "$(value "$b")" "$(value "$a")")"
echo "load at the end $(load)"
