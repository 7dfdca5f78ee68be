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
#   scripts/picture-check.sh strict       render the settings on llvmpipe held
#                                         to OpenGL 4.1 and GLSL 4.10, without
#                                         line continuations, in a forward-
#                                         compatible debug context, and compare
#                                         them with plain llvmpipe's
#   scripts/picture-check.sh softpipe     render the first frames of the
#                                         settings at 320 x 180 on llvmpipe and
#                                         on softpipe and compare them
#
# BUILD (default: build) names the build folder holding ffgl-render and the
# plugin. Frames are compared by their decoded pixels when ffmpeg is at hand
# (an encoder change then does not count, and frames that differ say by how
# much: the largest step of one channel), else by their files.
#
# The last three render each setting twice, once on plain llvmpipe, and the
# renderer each run reports must be the driver asked for. Two drivers round
# differently, so zink may be off by a little: 2 steps of 1/255 in a channel
# (one setting 3, below), and softpipe by what each setting measured (below).
# Settings whose point is their size are left out of those two, as at
# 320 x 180 they draw the defaults again; the small size keeps two software
# drivers within a few minutes. A machine where zink or softpipe gives no
# context (no Vulkan driver; a Mesa without softpipe) prints a "skipped: ..."
# line and passes. The strict run must match llvmpipe's byte for byte, and
# any GL debug message of medium or high severity in a plugin call, a
# compiler warning among them, fails it.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-}"
ref="${2:-}"
case "$mode" in
    record | compare) [[ -n "$ref" ]] ;;
    zink | strict | softpipe) true ;;
    *) false ;;
esac || { echo "usage: $0 record|compare DIR, or $0 zink|strict|softpipe" >&2; exit 2; }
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

# render DIR NAME SIZE FRAMES SETTINGS [environment...] [-- switches...]: the
# frames into DIR/NAME; what ffgl-render prints goes to $work/render.log.
render() {
    local dir=$1 name=$2 size=$3 frames=$4 sets=$5 s
    shift 5
    local environment=() args=()
    while (($#)) && [[ "$1" != -- ]]; do environment+=("$1"); shift; done
    (($#)) && shift
    for s in $sets; do args+=(--set "$s"); done
    rm -rf "${dir:?}/$name"
    env ${environment[@]+"${environment[@]}"} "$build/ffgl-render" --plugin "$plugin" ${quiet[@]+"${quiet[@]}"} "$@" \
        --size "$size" --frames "$frames" ${args[@]+"${args[@]}"} --out "$dir/$name" > "$work/render.log"
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
quiet=(--quiet)

# The modes that hold a second run to llvmpipe's, one setting at a time:
# each says how its run is made, what its renderer line must say, which
# frames it draws and how far they may be from llvmpipe's.
if [[ "$mode" != record && "$mode" != compare ]]; then
    command -v ffmpeg >/dev/null || { echo "the $mode comparison needs ffmpeg to decode the frames" >&2; exit 1; }
    llvmpipe=(-u MESA_LOADER_DRIVER_OVERRIDE -u GALLIUM_DRIVER LIBGL_ALWAYS_SOFTWARE=1)
    flags=()        # ffgl-render switches of the second run
    small=320x180   # the size of both runs; empty: each setting's own
    first=""        # frames of each setting; empty: all of them
    first_carried=""  # the same for settings that carry a difference on (debris, motion reveal)
    declare -A allowed=()
    case "$mode" in
        zink)
            # The 3D studio came out 3 steps apart in one frame of 30, on a
            # single row of the red channel (5 values); every other frame and
            # setting within 2.
            allowed=([studio-3d]=3)
            tolerance=2
            # zink complains on every run without an XDG_RUNTIME_DIR: a folder
            # of our own, gone with the run.
            mkdir -m 700 "$work/runtime"
            other=(LIBGL_ALWAYS_SOFTWARE=1 MESA_LOADER_DRIVER_OVERRIDE=zink XDG_RUNTIME_DIR="$work/runtime")
            wanted="zink*"
            reason_lines="ZINK"
            ;;
        strict)
            # What a plugin may lean on, and no more: OpenGL 4.1 and GLSL 4.10
            # (where llvmpipe would give 4.5), no line continuations (Mesa reads
            # driconf options from variables of their name), a debug context.
            # Tried here: a backslash-newline planted in the blit text failed
            # to compile under this, and compiled without the option. Mesa's
            # shader cache stays off: a program it has built before is taken
            # from the cache, and its compiler's warnings are not given again
            # (a planted warning failed the first strict run and passed the
            # second). MESA_DEBUG=silent would hide the line that shows Mesa
            # took the option.
            other=(-u MESA_LOADER_DRIVER_OVERRIDE -u GALLIUM_DRIVER -u MESA_DEBUG LIBGL_ALWAYS_SOFTWARE=1
                   MESA_GL_VERSION_OVERRIDE=4.1 MESA_GLSL_VERSION_OVERRIDE=410
                   disable_glsl_line_continuations=true MESA_SHADER_CACHE_DISABLE=true)
            # Every medium or high GL debug message in a plugin call fails the
            # run, a compiler warning too (Mesa gives those high severity).
            flags=(--gl-debug)
            wanted="llvmpipe*, 4.1 (Core Profile)*"
            # The same driver, so the same pixels. Every setting at its own
            # size, the large ones too (the low-pass at 2880 x 1620 takes its
            # own path): the whole list takes well under a minute here.
            tolerance=0
            small=""
            ;;
        softpipe)
            # Mesa's other software rasteriser, without LLVM: it offers 3.3,
            # and 4.1 only when told to. It draws on one thread and slowly, so
            # only the first frames: the debris simulation and the motion
            # reveal's history carry a small difference on from frame to
            # frame, which no fixed tolerance holds for long. Measured here
            # (Mesa 22.3.6), the largest step of one channel in each of the
            # first 8 frames:
            #   defaults               2 2 2 2 2 2 3 5
            #   person-reveal          0 0 2 2 2 3 3 14
            #   debris-* (all four)    2 2 2 2 2 3 6 17
            #   studio-3d              3 3 3 3 3 2 3 9
            #   scale50-inertia2       4 4 4 4 4 4 5 5
            #   inertia0               2 2 2 2 2 2 2 2
            #   person-reveal-scale50  4 4 4 18 8 45 7 83
            # So 8 frames of each setting and 4 of those with debris or the
            # motion reveal, each held to the largest step it measured over
            # them: 2, or its own figure below.
            allowed=([defaults]=5 [studio-3d]=9 [scale50-inertia2]=5 [person-reveal-scale50]=18)
            tolerance=2
            other=(-u MESA_LOADER_DRIVER_OVERRIDE LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=softpipe
                   MESA_GL_VERSION_OVERRIDE=4.1 MESA_GLSL_VERSION_OVERRIDE=410)
            wanted="softpipe*"
            reason_lines="softpipe"
            first=8
            first_carried=4
            ;;
    esac
    # A driver Mesa cannot give (no Vulkan driver under zink, a GALLIUM_DRIVER
    # it was built without) refuses the context rather than falling back to
    # another, and ffgl-render says "no OpenGL context".
    if ! env "${other[@]}" "$build/ffgl-render" --plugin "$plugin" ${flags[@]+"${flags[@]}"} --list \
        > "$work/probe.log" 2> "$work/probe.err"; then
        if [[ "$mode" != strict ]] && grep -q "no OpenGL context" "$work/probe.err"; then
            echo "skipped: $mode gives no OpenGL context here: $(grep -E "$reason_lines|no OpenGL context" "$work/probe.err" | awk 'NR > 1 { printf "; " } { printf "%s", $0 }')"
            exit 0
        fi
        echo "the $mode run's first call (--list) failed:" >&2
        grep -v "overridden by environment" "$work/probe.err" >&2 || true
        exit 1
    fi
    if [[ "$mode" == strict ]] &&
        ! grep -q "option disable_glsl_line_continuations overridden by environment" "$work/probe.err"; then
        echo "Mesa did not take disable_glsl_line_continuations from the environment" >&2
        exit 1
    fi
    # The renderer line is what proves which driver drew.
    quiet=()
    declare -A renderers=()
    failed=0
    for entry in "${settings[@]}"; do
        IFS='|' read -r name size frames sets <<<"$entry"
        # At 320 x 180 the settings whose point is their size draw the
        # defaults again.
        [[ -n "$small" && "$size_only" == *" $name "* ]] && continue
        if [[ "$sets" == *Debris=1* || "$sets" == *Motion_Mode=Motion* ]]; then
            frames="${first_carried:-$frames}"
        else
            frames="${first:-$frames}"
        fi
        for driver in llvmpipe "$mode"; do
            if [[ "$driver" == llvmpipe ]]; then
                driver_env=("${llvmpipe[@]}") driver_flags=() driver_wanted="llvmpipe*"
            else
                driver_env=("${other[@]}") driver_flags=(${flags[@]+"${flags[@]}"}) driver_wanted="$wanted"
            fi
            mkdir -p "$work/$driver"
            if ! render "$work/$driver" "$name" "${small:-$size}" "$frames" "$sets" "${driver_env[@]}" \
                -- ${driver_flags[@]+"${driver_flags[@]}"} 2> "$work/render.err"; then
                echo "$name: the $driver run failed:"
                grep -v "overridden by environment" "$work/render.err" || true
                failed=1
                continue 2
            fi
            renderer="$(sed -n 's/^  GL: //p' "$work/render.log")"
            if [[ "$renderer" != $driver_wanted ]]; then
                echo "$name: asked for $driver, but the renderer was \"${renderer:-none}\""
                exit 1
            fi
            renderers[$driver]="$renderer"
        done
        compare_frames "$work/llvmpipe/$name" "$work/$mode/$name"
        limit="${allowed[$name]:-$tolerance}"
        if ((largest > limit)); then
            echo "$name: $differ of $frames frames differ, by at most $largest/255 in a channel (allowed: $limit)"
            failed=1
        elif ((limit == 0)); then
            echo "$name: identical ($frames frames)"
        else
            echo "$name: $mode within $largest/255 of llvmpipe, $limit allowed ($differ of $frames frames differ)"
        fi
    done
    echo "renderers: ${renderers[llvmpipe]:-none}; ${renderers[$mode]:-none}"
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
