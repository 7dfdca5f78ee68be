#!/usr/bin/env bash
# ffgl-render around the effect, on the wall clock, in two parts:
# 1. against FFmpeg's command line doing the same conversion: a clip
#    (testsrc2, H.264) made with FFmpeg, then for each size and codec
#    `ffgl-render --input-only` and the equivalent `ffmpeg` command;
# 2. how much of the tool's own work (upload, the plugin call, readback)
#    hides beside the effect: at the first size, HAP and H.264, the tool
#    through a pass-through effect (it copies its input) against
#    --input-only, on each core count of --host-cores. The two outputs must
#    decode to the same pixels, or the run stops: both encoders get the same
#    picture. (Mesa's no-op driver cannot stand in for the effect: its black
#    frames encode faster than the picture would.)
# The two sides of a comparison run one after the other, taking turns to go
# first; a ratio is taken pair by pair. Prints medians with half their
# spread and, with --tsv FILE, every run's seconds for
# scripts/benchmark-figures.py.
#
#   scripts/render-speed.sh [--frames N] [--host-frames N] [--runs N] [--cores "2 4"]
#                           [--host-cores "2 4"] [--tsv FILE] [SIZE ...]
#
# Defaults: 300 frames (part 2: --host-frames, as many), 3 runs, every core
# for part 1, 2 and 4 cores for part 2, 1920x1080 3840x2160. Each core count
# N of --cores and --host-cores runs on cores 0 to N-1 (taskset) with
# LP_NUM_THREADS=N. Needs a Release build of
# ffgl-render and the pass-through effect in BUILD (default build-bench;
# built here). Not a test: figures go to docs/benchmarks.md with the machine
# they ran on.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=300
host_frames=
runs=3
cores=
host_cores="2 4"
tsv=
sizes=()
while [ $# -gt 0 ]; do
    case "$1" in
        --frames) frames="$2"; shift 2 ;;
        --host-frames) host_frames="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --cores) cores="$2"; shift 2 ;;
        --host-cores) host_cores="$2"; shift 2 ;;
        --tsv) tsv="$2"; shift 2 ;;
        *x*) sizes+=("$1"); shift ;;
        *) echo "usage: $0 [--frames N] [--host-frames N] [--runs N] [--cores \"N ...\"] [--host-cores \"N ...\"]" \
               "[--tsv FILE] [WxH ...]" >&2
           exit 2 ;;
    esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(1920x1080 3840x2160)
[ -n "$host_frames" ] || host_frames=$frames
build="${BUILD:-build-bench}"
if [ -z "${BUILD:-}" ]; then
    bash scripts/install-deps.sh
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_BENCHMARKS=ON -DVQ_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j"$(nproc)" --target ffgl-render ffglhost_pass_through_plugin >/dev/null
fi
render="$build/ffgl-render"
pass_through="$build/benchmarks/ffglhost_pass_through_plugin.so"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -z "$tsv" ] || : >"$tsv"

# name | ffgl-render's arguments | ffmpeg's video arguments | extension
codecs=(
    "HAP|--codec hap|-c:v hap -format hap|mov"
    "HAP Q|--codec hap_q|-c:v hap -format hap_q|mov"
    "ProRes 4444|--codec prores_4444|-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le|mov"
    "H.264|--codec h264|-c:v libx264 -preset fast -crf 18 -pix_fmt yuv420p|mp4"
)

# Runs a command on cores 0 to N-1 with as many rasteriser threads; N empty: as it is.
on_cores() {
    local n="$1"
    shift
    if [ -n "$n" ]; then taskset -c "0-$((n - 1))" env LP_NUM_THREADS="$n" "$@"; else "$@"; fi
}

seconds() {  # wall seconds of a command
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN {print b - a}'
}

# median and half the spread of the numbers given
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%.2f ±%.2f", v[int((NR+1)/2)], (v[NR]-v[1])/2}'; }
# the median of the ratios a[k] / b[k] of two lists of the same length, joined by "/"
pair_ratio() {
    # shellcheck disable=SC2086  # each list splits into its numbers
    paste -d' ' <(printf '%s\n' $1) <(printf '%s\n' $2) | awk '{print $1 / $2}' | sort -g |
        awk '{v[NR]=$1} END {printf "%.3f (%.3f to %.3f)", v[int((NR+1)/2)], v[1], v[NR]}'
}
record() { [ -z "$tsv" ] || printf '%s\n' "$(IFS=$'\t'; echo "$*")" >>"$tsv"; }

# Times two commands given as strings of words ($first, $second) in turns; sets a=() and b=().
# One untimed run of the second comes before: the first run after another
# codec's is slower for either program (H.264 after ProRes, 15 to 40 %), and
# the first timed run would carry that.
take_turns() {
    local part="$1" n="$2" size="$3" name="$4" first="$5" second="$6" run
    a=() b=()
    # shellcheck disable=SC2086
    seconds on_cores "$n" $second >/dev/null
    for ((run = 0; run < runs; run++)); do
        # shellcheck disable=SC2086
        if ((run % 2 == 0)); then
            a+=("$(seconds on_cores "$n" $first)")
            b+=("$(seconds on_cores "$n" $second)")
        else
            b+=("$(seconds on_cores "$n" $second)")
            a+=("$(seconds on_cores "$n" $first)")
        fi
        record "$part" "${n:-$(nproc)}" "$size" "$name" first "$run" "${a[-1]}"
        record "$part" "${n:-$(nproc)}" "$size" "$name" second "$run" "${b[-1]}"
    done
}

# The decoded pixels of a file's video, as one digest.
pixels() { ffmpeg -v error -i "$1" -map 0:v:0 -f md5 -; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "FFmpeg $(ffmpeg -version | head -1 | cut -d' ' -f3); $frames frames; medians of $runs, ± half the spread"
echo
echo "ffgl-render --input-only against ffmpeg:"
printf '| cores | size | output | ffgl-render --input-only (s) | ffmpeg (s) | ratio, pair by pair |\n'
printf '|---|---|---|---|---|---|\n'
clip() {  # a clip of $2 frames at size $1, made once
    local path="$work/clip-$1-$2.mp4"
    [ -e "$path" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=size=$1:rate=30" -frames:v "$2" -c:v libx264 \
        -preset veryfast -crf 18 -pix_fmt yuv420p "$path"
    echo "$path"
}

# An empty core count: every core, as the machine is.
counts=("")
[ -z "$cores" ] || read -ra counts <<<"$cores"
for n in "${counts[@]}"; do
    for size in "${sizes[@]}"; do
        clip=$(clip "$size" "$frames")
        for entry in "${codecs[@]}"; do
            IFS='|' read -r name ours theirs extension <<<"$entry"
            take_turns ffmpeg "$n" "$size" "$name" \
                "$render --input-only --input $clip $ours -q -y --out $work/ours.$extension" \
                "ffmpeg -v error -y -i $clip $theirs $work/theirs.$extension"
            printf '| %s | %s | %s | %s | %s | %s |\n' "${n:-$(nproc)}" "$size" "$name" "$(median "${a[@]}")" \
                "$(median "${b[@]}")" "$(pair_ratio "${a[*]}" "${b[*]}")"
        done
    done
done

size="${sizes[0]}"
clip=$(clip "$size" "$host_frames")
echo
echo "The tool through a pass-through effect against --input-only, $size, $host_frames frames:"
printf '| cores | output | --plugin pass-through (s) | --input-only (s) | ratio, pair by pair | pixels |\n'
printf '|---|---|---|---|---|---|\n'
for n in $host_cores; do
    for entry in "${codecs[0]}" "${codecs[3]}"; do
        IFS='|' read -r name ours _ extension <<<"$entry"
        take_turns host "$n" "$size" "$name" \
            "$render --plugin $pass_through --input $clip $ours -q -y --out $work/through.$extension" \
            "$render --input-only --input $clip $ours -q -y --out $work/alone.$extension"
        if [ "$(pixels "$work/through.$extension")" != "$(pixels "$work/alone.$extension")" ]; then
            echo "the pass-through effect's $name output decodes to other pixels than --input-only's" >&2
            exit 1
        fi
        record host "$n" "$size" "$name" same-pixels 0 1
        printf '| %s | %s | %s | %s | %s | the same |\n' "$n" "$name" "$(median "${a[@]}")" "$(median "${b[@]}")" \
            "$(pair_ratio "${a[*]}" "${b[*]}")"
    done
done
