#!/usr/bin/env bash
# Byte-identity check for changes that must not move a pixel: renders a fixed
# set of settings through the built plugin and ffgl-render (demo clip, demo
# clock, so the same code gives the same frames), then compares every frame
# with a reference set rendered before the change.
#
#   scripts/picture-check.sh record DIR   render the reference frames into DIR
#   scripts/picture-check.sh compare DIR  render again and compare with DIR
#   scripts/picture-check.sh zink         render the settings at 320 x 180 on
#                                         llvmpipe and on zink (OpenGL over
#                                         Vulkan, lavapipe) and compare them
#
# BUILD (default: build) names the build folder holding ffgl-render and the
# plugin. Frames are compared by their decoded pixels when ffmpeg is at hand
# (an encoder change then does not count, and frames that differ say by how
# much: the largest step of one channel), else by their files.
#
# Two drivers round differently, so zink may be off by a little: 2 steps of
# 1/255 in a channel (one setting 3, below). Settings whose point is their
# size are left out there, as at 320 x 180 they draw the defaults again; the
# small size keeps two software drivers within a few minutes. The renderer
# each run reports must be the driver asked for. A machine where zink gives no
# context (no Vulkan driver) prints a "skipped: ..." line and passes.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-}"
ref="${2:-}"
case "$mode" in
    record | compare) [[ -n "$ref" ]] ;;
    zink) true ;;
    *) false ;;
esac || { echo "usage: $0 record|compare DIR, or $0 zink" >&2; exit 2; }
build="${BUILD:-build}"
plugin="$build/Vire_Quillorine.so"
[[ -f "$plugin" ]] || plugin="$build/Vire_Quillorine.bundle"
for f in "$build/ffgl-render" "$plugin"; do
    [[ -e "$f" ]] || { echo "missing $f: build the ffgl-render and Vire_Quillorine targets first" >&2; exit 1; }
done

# name | size | frames | settings
settings=(
    "defaults|480x270|30|"
    "person-reveal|480x270|30|Scope=Person Motion_Mode=Motion Motion=1"
    "debris-sparks|480x270|30|Scope=Person Material=Sparks Debris=1"
    "debris-light|480x270|30|Scope=Person Material=Light Debris=1"
    "debris-solid|480x270|30|Scope=Person Material=Solid Debris=1"
    "debris-water|480x270|30|Scope=Person Material=Water Debris=1"
    "studio-3d|480x270|30|Studio_3D=1 Volume_3D=0.6"
    "scale50-inertia2|640x360|30|Render_Scale=50% Inertia=2"
    "hd-1080p|1920x1080|6|"
    "inertia-lowpass|2880x1620|6|"
    "inertia0|480x270|30|Inertia=0"
    "person-reveal-scale50|480x270|30|Scope=Person Motion_Mode=Motion Motion=1 Render_Scale=50%"
)
size_only=" hd-1080p inertia-lowpass "

# compare_frames REF NEW: sets differ (frames of REF that NEW does not match)
# and largest (their largest step of one channel in 1/255, 255 for a frame NEW
# lacks or has at another size; "?" when only the files could be compared).
# Each folder is decoded by one run of ffmpeg: a process a frame made the
# comparison cost as much as the renders.
compare_frames() {
    local frame name
    differ=0 largest=0
    if ! command -v ffmpeg >/dev/null; then
        for frame in "$1"/*.png; do
            name="$(basename "$frame")"
            cmp -s "$frame" "$2/$name" || { differ=$((differ + 1)) largest="?"; }
        done
        return 0
    fi
    local counts
    counts="$(python3 - "$1" "$2" <<'PY'
import os, subprocess, sys, tempfile

ref, new = sys.argv[1:3]
names = sorted(n for n in os.listdir(ref) if n.endswith(".png"))
shared = [n for n in names if os.path.isfile(os.path.join(new, n))]

def decoded(folder):
    if not shared:
        return b""
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as listing:
        for n in shared:
            listing.write("file '%s'\nduration 1\n" % os.path.abspath(os.path.join(folder, n)))
        listing.flush()
        return subprocess.run(["ffmpeg", "-v", "error", "-f", "concat", "-safe", "0", "-i", listing.name,
                               "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                              check=True, stdout=subprocess.PIPE).stdout

a, b = decoded(ref), decoded(new)
differ = len(names) - len(shared)
largest = 255 if differ else 0
if len(a) != len(b):
    differ, largest = len(names), 255
elif shared:
    size = len(a) // len(shared)
    for i in range(0, len(a), size):
        x, y = a[i:i + size], b[i:i + size]
        if x != y:
            differ += 1
            largest = max(largest, max(map(lambda p, q: abs(p - q), x, y)))
print(differ, largest)
PY
)"
    read -r differ largest <<<"$counts"
}

# render DIR NAME SIZE FRAMES SETTINGS [environment...]: the frames into
# DIR/NAME; what ffgl-render says goes to $work/render.log.
render() {
    local dir=$1 name=$2 size=$3 frames=$4 sets=$5 s
    shift 5
    local args=()
    for s in $sets; do args+=(--set "$s"); done
    rm -rf "${dir:?}/$name"
    env "$@" "$build/ffgl-render" --plugin "$plugin" ${quiet[@]+"${quiet[@]}"} --size "$size" \
        --frames "$frames" ${args[@]+"${args[@]}"} --out "$dir/$name" > "$work/render.log"
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
quiet=(--quiet)

if [[ "$mode" == zink ]]; then
    command -v ffmpeg >/dev/null || { echo "the zink comparison needs ffmpeg to decode the frames" >&2; exit 1; }
    # The 3D studio came out 3 steps apart in one frame of 30, on a single
    # row of the red channel (5 values); every other frame and setting within 2.
    declare -A allowed=([studio-3d]=3)
    # zink complains on every run without an XDG_RUNTIME_DIR: a folder of our
    # own, gone with the run.
    mkdir -m 700 "$work/runtime"
    llvmpipe=(-u MESA_LOADER_DRIVER_OVERRIDE LIBGL_ALWAYS_SOFTWARE=1)
    zink=(LIBGL_ALWAYS_SOFTWARE=1 MESA_LOADER_DRIVER_OVERRIDE=zink XDG_RUNTIME_DIR="$work/runtime")
    # Without a Vulkan driver Mesa refuses the context rather than falling
    # back to another driver, and ffgl-render says "no OpenGL context".
    if ! env "${zink[@]}" "$build/ffgl-render" --plugin "$plugin" --list > "$work/probe.log" 2>&1; then
        if grep -q "no OpenGL context" "$work/probe.log"; then
            echo "skipped: zink gives no OpenGL context here: $(grep -E 'ZINK|no OpenGL context' "$work/probe.log" | awk 'NR > 1 { printf "; " } { printf "%s", $0 }')"
            exit 0
        fi
        cat "$work/probe.log" >&2
        exit 1
    fi
    # The renderer line is what proves which driver drew.
    quiet=()
    declare -A renderers=()
    failed=0
    for entry in "${settings[@]}"; do
        IFS='|' read -r name size frames sets <<<"$entry"
        [[ "$size_only" == *" $name "* ]] && continue
        for driver in llvmpipe zink; do
            if [[ "$driver" == zink ]]; then driver_env=("${zink[@]}"); else driver_env=("${llvmpipe[@]}"); fi
            mkdir -p "$work/$driver"
            render "$work/$driver" "$name" 320x180 "$frames" "$sets" "${driver_env[@]}"
            renderer="$(sed -n 's/^  GL: //p' "$work/render.log")"
            if [[ "$renderer" != "$driver"* ]]; then
                echo "$name: asked for $driver, but the renderer was \"${renderer:-none}\""
                exit 1
            fi
            renderers[$driver]="$renderer"
        done
        compare_frames "$work/llvmpipe/$name" "$work/zink/$name"
        tolerance="${allowed[$name]:-2}"
        if ((largest > tolerance)); then
            echo "$name: $differ of $frames frames differ, by at most $largest/255 in a channel (allowed: $tolerance)"
            failed=1
        else
            echo "$name: zink within $largest/255 of llvmpipe, $tolerance allowed ($differ of $frames frames differ)"
        fi
    done
    echo "renderers: ${renderers[llvmpipe]}; ${renderers[zink]}"
    exit "$failed"
fi

out="$ref"
[[ "$mode" == compare ]] && out="$work/frames"
mkdir -p "$out"
failed=0
for entry in "${settings[@]}"; do
    IFS='|' read -r name size frames sets <<<"$entry"
    render "$out" "$name" "$size" "$frames" "$sets"
    if [[ "$mode" == compare ]]; then
        if ! compgen -G "$ref/$name/*.png" >/dev/null; then
            echo "$name: no reference frames in $ref/$name"
            failed=1
            continue
        fi
        compare_frames "$ref/$name" "$out/$name"
        if ((differ)); then
            echo "$name: $differ of $frames frames differ, by at most $largest/255 in a channel"
            failed=1
        else
            echo "$name: identical ($frames frames)"
        fi
    else
        echo "$name: recorded $frames frames"
    fi
done
exit "$failed"
