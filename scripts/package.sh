#!/usr/bin/env bash
# Installs and packs a Linux build the way scripts/windows/test-windows.sh packs
# the Windows ZIP, and checks both. `cmake --install` puts the plugin, its
# read-me and LICENSE straight into the prefix, and with the host built
# bin/ffgl-render, which must run from there against the installed plugin.
# The plugin is stripped, exports exactly plugMain and SetLogCallback and
# needs no GLEW at run time; README-VJ.txt's apt line names the packages the
# installed ffgl-render loads libraries from; the .tar.gz holds the same files.
# usage: scripts/package.sh [BUILD_DIR]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/vq-package.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

host_built=0
grep -q '^VQ_BUILD_HOST:BOOL=ON$' "$build/CMakeCache.txt" && host_built=1

# Part of every Debian system (dpkg and apt need them): no VJ installs them.
base_packages=" libc6 libstdc++6 libgcc-s1 "

# The packages packaging/README-VJ.txt tells a VJ to install for ffgl-render:
# the words of its apt line, continued lines and all.
vj_packages() {
    awk '/apt install/ { on = 1 } on { print; if ($0 !~ /\\$/) on = 0 }' packaging/README-VJ.txt |
        tr -s ' \\' '\n\n' | grep -vx -e '' -e sudo -e apt -e install | sort -u
}

# The Debian package a library came from, whichever of /lib and /usr/lib the
# loader named it by; nothing for a file no package installed.
package_of() {
    local path="$1" candidate package
    for candidate in "$path" "$(readlink -f "$path")" "/usr${path#/usr}" "${path#/usr}"; do
        package="$(dpkg -S "$candidate" 2>/dev/null | awk -F: '!/^diversion/ { print $1; exit }' || true)"
        if [ -n "$package" ]; then
            echo "$package"
            return
        fi
    done
}

# The libraries the installed ffgl-render loads from the system: those it
# links, and the GL driver EGL picks as it renders (the EGL vendor library
# and the DRI driver), which no package it links depends on.
loaded_by_render() {
    local render="$1" plugin="$2" lib
    for lib in $(readelf -d "$render" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        ldd "$render" | awk -v lib="$lib" '$1 == lib { print $3 }'
    done
    LD_DEBUG=libs LD_DEBUG_OUTPUT="$scratch/loader" "$render" --plugin "$plugin" --frames 1 --size 16x16 --quiet -y \
        --out "$scratch/driver.png" || fail "the installed ffgl-render did not render with the loader's log on"
    sed -n 's/.*calling init: //p' "$scratch"/loader.* | grep -E '/libEGL_[^/]*$|/dri/[^/]*_dri\.so$' | sort -u
}

# README-VJ's apt line names exactly the packages ffgl-render needs beyond
# the base system: none missing, none stale.
check_vj_packages() {
    local listed needed package path
    listed="$(vj_packages)"
    needed="$(loaded_by_render "$@" | while read -r path; do package_of "$path"; done | sort -u)"
    for package in $needed; do
        case "$base_packages" in *" $package "*) continue ;; esac
        grep -qx "$package" <<<"$listed" ||
            fail "packaging/README-VJ.txt's apt line misses $package, which the installed ffgl-render loads"
    done
    for package in $listed; do
        grep -qx "$package" <<<"$needed" ||
            fail "packaging/README-VJ.txt's apt line names $package, which the installed ffgl-render does not load"
    done
}

# The plugin a VJ gets: stripped, the two entry points, no GLEW to install.
check_plugin() {
    local plugin="$1" exports needed
    exports="$(nm -D --defined-only "$plugin" | awk '$2 ~ /^[TW]$/ { print $3 }' | sort | tr '\n' ' ')"
    [ "$exports" = "SetLogCallback plugMain " ] || fail "$plugin exports: $exports"
    needed="$(readelf -d "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
    case "$needed" in *libGLEW*) fail "$plugin needs GLEW at run time: $needed" ;; esac
    if readelf -S --wide "$plugin" | grep -Eq '\.symtab|\.debug_'; then
        fail "$plugin is not stripped"
    fi
}

prefix="$scratch/plugins"
cmake --install "$build" --prefix "$prefix" >/dev/null
expected=(Vire_Quillorine.so README-VJ.txt LICENSE)
[ "$host_built" -eq 1 ] && expected+=(bin/ffgl-render)
for f in "${expected[@]}"; do
    [ -f "$prefix/$f" ] || fail "cmake --install did not put $f into the prefix"
done
installed="$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)"
[ "$installed" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
    fail "cmake --install put other files than ${expected[*]}: $(echo $installed)"
check_plugin "$prefix/Vire_Quillorine.so"

if [ "$host_built" -eq 1 ]; then
    render="$prefix/bin/ffgl-render"
    missing="$(ldd "$render" | grep 'not found' || true)"
    [ -z "$missing" ] || fail "the installed ffgl-render misses libraries: $missing"
    # A frame through the installed plugin: the stripped binary still works.
    "$render" --plugin "$prefix/Vire_Quillorine.so" --list >"$scratch/list.txt" ||
        fail "the installed ffgl-render --list failed"
    grep -q 'name "Vire Quillorine"' "$scratch/list.txt" || fail "ffgl-render --list: $(head -3 "$scratch/list.txt")"
    "$render" --plugin "$prefix/Vire_Quillorine.so" --frames 1 --size 64x36 --quiet --out "$scratch/frame.png" ||
        fail "the installed ffgl-render did not render a frame through the installed plugin"
    [ -s "$scratch/frame.png" ] || fail "the installed ffgl-render wrote no frame"
    check_vj_packages "$render" "$prefix/Vire_Quillorine.so"
fi

rm -rf "$build/package"
(cd "$build" && cpack -G TGZ >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack"; }
archive="$(find "$build/package" -maxdepth 1 -name 'Vire_Quillorine-*.tar.gz' | head -1)"
[ -n "$archive" ] || fail "cpack made no Vire_Quillorine-*.tar.gz"
mkdir "$scratch/unpacked"
tar -xzf "$archive" -C "$scratch/unpacked"
top="$(find "$scratch/unpacked" -mindepth 1 -maxdepth 1)"
[ "$(echo "$top" | wc -l)" -eq 1 ] && [ -d "$top" ] || fail "$archive does not hold one top folder"
packed="$(cd "$top" && find . -type f | sed 's|^\./||' | sort)"
[ "$packed" = "$installed" ] || fail "$archive holds $(echo $packed), the install $(echo $installed)"
check_plugin "$top/Vire_Quillorine.so"
echo "package: $archive ($(du -k "$archive" | cut -f1) KB): $(echo $packed);" \
    "plugin $(du -k "$top/Vire_Quillorine.so" | cut -f1) KB, stripped, exports plugMain and SetLogCallback, no GLEW"
