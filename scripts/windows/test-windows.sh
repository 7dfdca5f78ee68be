#!/usr/bin/env bash
# Builds the shipping Windows DLL with MinGW-w64 on this Linux machine and
# tests it for real under Wine:
#   1. installs the cross compiler, Wine and Xvfb (and the Linux build's deps);
#   2. builds GLEW for MinGW from Debian's source package (nothing third-party
#      is kept in the repository);
#   3. cross-builds Vire_Quillorine.dll and the Windows host ffgl-winhost.exe;
#   4. checks the DLL's export table (SetLogCallback @1, plugMain @2, nothing
#      else) and that it imports only DLLs that ship with Windows; packs the
#      ZIP for VJs with CPack (the DLL, README-VJ.txt, LICENSE), unzips it and
#      checks the DLL in it the same way;
#   5. builds the Linux tree, checks with its GLVersion test that every GL
#      function the DLL calls is in OpenGL 4.1 core, and renders reference
#      frames (ffgl-reference-pack);
#   6. runs ffgl-winhost.exe under Wine on a virtual X display, with an
#      OpenGL 4.1 core context, against those frames.
#
# usage: scripts/windows/test-windows.sh [--native-build DIR] [--keep-prefix]
#   --native-build DIR  reuse this Linux build tree for the unit tests and the
#                       reference frames (default: its own tree under the
#                       output folder); its tests are turned on
#   --keep-prefix       leave the Wine prefix behind for a look afterwards
# Output goes to $VQ_WIN_BUILD (default build-win/).
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${VQ_WIN_BUILD:-$root/build-win}"
native=""
keep_prefix=0
while [ $# -gt 0 ]; do
    case "$1" in
        --native-build) native="$(cd "$2" && pwd)"; shift 2 ;;
        --keep-prefix) keep_prefix=1; shift ;;
        *) echo "usage: $0 [--native-build DIR] [--keep-prefix]" >&2; exit 2 ;;
    esac
done
native="${native:-$out/native}"
mkdir -p "$out"
started=$SECONDS
say() { printf '[windows %3ds] %s\n' "$((SECONDS - started))" "$*"; }

triple=x86_64-w64-mingw32
# Every Wine call is bounded, so a crash dialog or a hung DLL fails the run
# instead of blocking it.
wine_timeout=300

# ---- 1. packages ---------------------------------------------------------------
install_packages() {
    local packages=(g++-mingw-w64-x86-64 mingw-w64-tools wine wine64 xvfb dpkg-dev xz-utils unzip)
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    bash "$root/scripts/install-deps.sh"
    [ ${#missing[@]} -eq 0 ] && return
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    say "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# ---- 2. GLEW for MinGW -----------------------------------------------------------
# Debian ships no MinGW GLEW, so compile glew.c from the source package of the
# archive the system already uses. The deb-src entry lives in its own sources
# file inside the build folder and is used only for these two apt calls.
build_glew() {
    local dir="$out/glew"
    local lib="$dir/install/lib/libglew32.a"
    if [ -f "$lib" ] && [ -f "$dir/install/include/GL/glew.h" ]; then
        say "GLEW for MinGW: already built"
        return
    fi
    mkdir -p "$dir/source" "$dir/install/lib" "$dir/install/include/GL"
    local uri suite
    read -r uri suite < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
        awk '$2 !~ /-/ { print; exit }') || true
    if [ -z "${uri:-}" ]; then
        echo "cannot tell which Debian archive apt uses" >&2
        exit 1
    fi
    {
        echo "Types: deb-src"
        echo "URIs: $uri"
        echo "Suites: $suite"
        echo "Components: main"
        [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] &&
            echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
    } > "$dir/glew-src.sources"
    local apt_src=(-o "Dir::Etc::SourceList=$dir/glew-src.sources" -o Dir::Etc::SourceParts=/dev/null
        -o APT::Get::List-Cleanup=0 -o APT::Sandbox::User=root)
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    say "GLEW: source package from $uri $suite"
    "${as_root[@]}" apt-get "${apt_src[@]}" update -qq
    (cd "$dir/source" && apt-get "${apt_src[@]}" source -qq glew >/dev/null)
    local src
    src="$(find "$dir/source" -maxdepth 1 -type d -name 'glew-*' | head -1)"
    [ -f "$src/src/glew.c" ] || { echo "no src/glew.c in the glew source package" >&2; exit 1; }
    say "GLEW: compiling $(basename "$src")/src/glew.c"
    "$triple-gcc-posix" -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I"$src/include" -c "$src/src/glew.c" -o "$dir/glew.o"
    "$triple-ar" rcs "$lib.tmp" "$dir/glew.o"
    cp "$src"/include/GL/*.h "$dir/install/include/GL/"
    mv "$lib.tmp" "$lib"
}

# ---- 3. the cross build ------------------------------------------------------------
build_windows() {
    say "cross-building Vire_Quillorine.dll and ffgl-winhost.exe"
    cmake -S "$root" -B "$out/plugin" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DVQ_MINGW_GLEW_DIR="$out/glew/install" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$out/plugin" -j"$(nproc)" >"$out/plugin-build.log" 2>&1 || {
        cat "$out/plugin-build.log" >&2
        exit 1
    }
    grep -i 'warning' "$out/plugin-build.log" || true
}

# ---- 4. export and import tables -----------------------------------------------------
check_tables() {
    local dll="$1"
    local dump
    dump="$("$triple-objdump" -p "$dll")"
    # The name table pairs each name with its ordinal minus the base:
    # "[Ordinal/Name Pointer] Table" then lines like "<tab>[   0] SetLogCallback".
    local base exports
    base="$(printf '%s\n' "$dump" | sed -n 's/.*Ordinal Base \([0-9]*\).*/\1/p')"
    exports="$(printf '%s\n' "$dump" | awk -v base="${base:-0}" '
        /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
        names && /^[ \t]*\[ *[0-9]+\] / {
            index_text = $0; sub(/^[ \t]*\[ */, "", index_text); sub(/\].*/, "", index_text)
            name = $0; sub(/^[ \t]*\[ *[0-9]+\] /, "", name)
            print name "@" (index_text + base); next }
        names { names = 0 }' | sort -t@ -k2n)"
    echo "exports:"
    printf '  %s\n' $exports
    local address_count
    address_count="$(printf '%s\n' "$dump" | grep -c 'Export RVA' || true)"
    if [ "$(echo $exports)" != "SetLogCallback@1 plugMain@2" ] || [ "$address_count" != 2 ]; then
        echo "FAIL: the DLL must export exactly SetLogCallback @1 and plugMain @2" >&2
        printf '%s\n' "$dump" | sed -n '/Export Address Table --/,/^$/p' >&2
        exit 1
    fi
    local imports bad=()
    imports="$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)"
    echo "imports:"
    printf '  %s\n' $imports
    # DLLs every Windows has. shell32 is missing on purpose: the plugin looks
    # it up at run time only.
    for dll_name in $imports; do
        case "${dll_name,,}" in
            kernel32.dll | msvcrt.dll | opengl32.dll | user32.dll | gdi32.dll | advapi32.dll) ;;
            *) bad+=("$dll_name") ;;
        esac
    done
    if [ ${#bad[@]} -gt 0 ]; then
        echo "FAIL: the DLL imports ${bad[*]}, which Windows does not ship (or must not be imported)" >&2
        exit 1
    fi
}

# The ZIP a VJ downloads: the DLL, the read-me and the licence under one top
# folder, nothing else.
check_package() {
    say "packing the ZIP for VJs"
    rm -rf "$out/plugin/package" "$out/package-check"
    (cd "$out/plugin" && cpack -G ZIP >"$out/package.log" 2>&1) || {
        cat "$out/package.log" >&2
        exit 1
    }
    local zip
    zip="$(find "$out/plugin/package" -maxdepth 1 -name 'Vire_Quillorine-*-win64.zip' | head -1)"
    [ -n "$zip" ] || { echo "FAIL: cpack made no Vire_Quillorine-*-win64.zip" >&2; exit 1; }
    mkdir -p "$out/package-check"
    unzip -q "$zip" -d "$out/package-check"
    local dll files
    dll="$(find "$out/package-check" -name Vire_Quillorine.dll)"
    files="$([ -n "$dll" ] && cd "$(dirname "$dll")" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ' || true)"
    if [ -z "$dll" ] || [ "$files" != "LICENSE README-VJ.txt Vire_Quillorine.dll " ]; then
        echo "FAIL: $zip must hold Vire_Quillorine.dll, README-VJ.txt and LICENSE side by side, and nothing else" >&2
        unzip -l "$zip" >&2
        exit 1
    fi
    echo "package $(basename "$zip"): $(unzip -Z1 "$zip" | tr '\n' ' ')"
    check_tables "$dll"
}

# ---- 5. the Linux build: the GL check and the reference frames ----------------------------
build_native() {
    say "Linux build for the GL check and the reference frames ($native)"
    if ! grep -qs '^VQ_BUILD_TESTS:BOOL=ON$' "$native/CMakeCache.txt"; then
        cmake -S "$root" -B "$native" -DVQ_BUILD_HOST=ON -DVQ_BUILD_TESTS=ON >/dev/null
    fi
    cmake --build "$native" -j"$(nproc)" --target Vire_Quillorine ffgl-reference-pack unit_tests \
        >"$out/native-build.log" 2>&1 || {
        cat "$out/native-build.log" >&2
        exit 1
    }
}

# The unit test reads the 4.1 list from the Linux headers and the DLL's calls
# with the Linux objdump, which reads PE files too. The DLL of the build tree,
# not the packed one: stripped, that one no longer names GLEW's pointers.
check_gl_version() {
    local dll="$1" report status=0
    say "GL functions the DLL calls, against OpenGL 4.1 core"
    report="$(VQ_WINDOWS_PLUGIN="$dll" "$native/tests/unit_tests" \
        --gtest_filter='GLVersion.EveryGLFunctionTheWindowsDLLCallsIsWithin41' 2>&1)" || status=$?
    printf '%s\n' "$report"
    # A skip, or a filter that no longer names the test, exits 0 as well: only
    # one test passed counts.
    if [ "$status" -ne 0 ] || ! printf '%s\n' "$report" | grep -q '^\[  PASSED  \] 1 test\.'; then
        echo "FAIL: $dll calls a GL function beyond OpenGL 4.1 core, or the check did not run" >&2
        exit 1
    fi
}

make_reference() {
    rm -rf "$out/reference"
    # Defaults and two parameters moved away from them, so values travel too.
    "$native/ffgl-reference-pack" --plugin "$native/Vire_Quillorine.so" --out "$out/reference" \
        --size 640x360 --frames 6 --fps 30 --set Amp=0.8 --set Freq=12
}

# ---- 6. under Wine -------------------------------------------------------------------------
xvfb_pid=""
wine_tmp=""
cleanup() {
    if [ -n "$wine_tmp" ]; then
        WINEPREFIX="$wine_tmp/prefix" timeout 30 wineserver -k 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    if [ -n "$wine_tmp" ] && [ "$keep_prefix" -eq 0 ]; then
        rm -rf "$wine_tmp"
    fi
}
trap cleanup EXIT

start_xvfb() {
    local fd_file="$wine_tmp/display"
    # Its own output goes to a file: a pipe held open by Xvfb would keep
    # anyone reading ours waiting.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$fd_file" >"$wine_tmp/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$fd_file" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || { cat "$wine_tmp/xvfb.log" >&2; exit 1; }
        sleep 0.1
    done
    [ -s "$fd_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -1 "$fd_file")"
}

run_wine() {
    wine_tmp="$(mktemp -d "${TMPDIR:-/tmp}/vq-wine.XXXXXX")"
    mkdir -p "$wine_tmp/home" "$wine_tmp/tmp"
    start_xvfb
    export WINEPREFIX="$wine_tmp/prefix" WINEARCH=win64 HOME="$wine_tmp/home" TMPDIR="$wine_tmp/tmp"
    export WINEDEBUG=-all LANG=C.UTF-8 WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
    export MESA_SHADER_CACHE_DISABLE=true
    # Exactly 4.1 core, as the plugin's hosts give it: anything newer fails.
    export MESA_GL_VERSION_OVERRIDE=4.1 MESA_GLSL_VERSION_OVERRIDE=410
    export FX_DEMO_CLOCK=1
    # A OneDrive folder whose name is not ASCII, for the candidate folders.
    export OneDrive='C:\users\Public\Zoë Ωmega OneDrive'
    unset FX_PERF FX_PASS_TIMES

    say "Wine prefix on $DISPLAY"
    timeout -k 10 120 wine wineboot --init >/dev/null 2>&1
    timeout -k 10 60 wineserver -w
    # A crash prints and exits instead of waiting for someone to close a dialog.
    timeout -k 10 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null

    local host_args=(--plugin "Z:$out/plugin/Vire_Quillorine.dll" --reference "Z:$out/reference"
        --out "Z:$out/windows-frames" --deadline $((wine_timeout - 20)))
    # The performance log is checked once the plugin has one.
    if grep -rqs --include='*.cpp' 'perf\.log' "$root/diagnostics"; then
        host_args+=(--perf-log)
    fi
    rm -rf "$out/windows-frames"
    mkdir -p "$out/windows-frames"
    say "running ffgl-winhost.exe under Wine"
    local status=0
    timeout -k 10 "$wine_timeout" wine "$out/plugin/ffgl-winhost.exe" "${host_args[@]}" || status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "FAIL: ffgl-winhost.exe did not finish within $wine_timeout s" >&2
    elif [ "$status" -ne 0 ]; then
        echo "FAIL: ffgl-winhost.exe exited with status $status" >&2
    fi
    [ "$status" -eq 0 ] || return "$status"

    # A process of its own: the plugin reads FX_DEMO_CLOCK once, and this run
    # is about the clock VJs run.
    say "running ffgl-winhost.exe --real-clock under Wine"
    timeout -k 10 120 env -u FX_DEMO_CLOCK wine "$out/plugin/ffgl-winhost.exe" \
        --plugin "Z:$out/plugin/Vire_Quillorine.dll" --real-clock --deadline 100 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAIL: ffgl-winhost.exe --real-clock exited with status $status" >&2
    fi
    return "$status"
}

install_packages
build_glew
build_windows
check_tables "$out/plugin/Vire_Quillorine.dll"
check_package
build_native
check_gl_version "$out/plugin/Vire_Quillorine.dll"
make_reference
status=0
run_wine || status=$?
say "done, status $status"
exit "$status"
