#!/usr/bin/env bash
# Byte-identity check for changes that must not move a pixel: renders a fixed
# set of settings through the built plugin and ffgl-render (demo clip, demo
# clock, so the same code gives the same frames), then compares every frame
# with a reference set rendered before the change.
#
#   scripts/picture-check.sh record DIR   render the reference frames into DIR
#   scripts/picture-check.sh compare DIR  render again and compare with DIR
#
# BUILD (default: build) names the build folder holding ffgl-render and the
# plugin. Frames are compared by their decoded pixels when ffmpeg is at hand
# (an encoder change then does not count, and frames that differ say by how
# much: the largest step of one channel), else by their files.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-}"
ref="${2:-}"
if [[ ( "$mode" != record && "$mode" != compare ) || -z "$ref" ]]; then
    echo "usage: $0 record|compare DIR" >&2
    exit 2
fi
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

if [[ "$mode" == record ]]; then
    out="$ref"
else
    out="$(mktemp -d)"
    decoded="$(mktemp -d)"
    trap 'rm -rf "$out" "$decoded"' EXIT
fi
mkdir -p "$out"

pixels() { ffmpeg -v error -i "$1" -f rawvideo -pix_fmt rgba -; }

# The largest difference of one channel between two decoded frames, in steps
# of 1/255 (255 when their sizes differ).
largest_step() {
    python3 -c '
import sys
a = open(sys.argv[1], "rb").read()
b = open(sys.argv[2], "rb").read()
print(255 if len(a) != len(b) else max(map(lambda x, y: abs(x - y), a, b), default=0))' "$1" "$2"
}

failed=0
for entry in "${settings[@]}"; do
    IFS='|' read -r name size frames sets <<<"$entry"
    args=()
    for s in $sets; do args+=(--set "$s"); done
    rm -rf "${out:?}/$name"
    "$build/ffgl-render" --plugin "$plugin" --quiet --size "$size" --frames "$frames" \
        ${args[@]+"${args[@]}"} --out "$out/$name"
    if [[ "$mode" == compare ]]; then
        differ=0 largest=0
        for frame in "$ref/$name"/*.png; do
            other="$out/$name/$(basename "$frame")"
            if [[ ! -f "$other" ]]; then
                differ=$((differ + 1)) largest=255
            elif ! command -v ffmpeg >/dev/null; then
                cmp -s "$frame" "$other" || { differ=$((differ + 1)) largest="?"; }
            else
                pixels "$frame" > "$decoded/ref" && pixels "$other" > "$decoded/new"
                if ! cmp -s "$decoded/ref" "$decoded/new"; then
                    differ=$((differ + 1))
                    step=$(largest_step "$decoded/ref" "$decoded/new")
                    ((step > largest)) && largest=$step
                fi
            fi
        done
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
