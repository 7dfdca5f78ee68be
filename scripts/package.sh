#!/usr/bin/env bash
# Installs and packs a Linux build the way scripts/windows/test-windows.sh packs
# the Windows ZIP, and checks both. `cmake --install` puts the plugin, its
# read-me and LICENSE straight into the prefix, and with the host built
# bin/ffgl-render, which must run from there against the installed plugin.
# The plugin is stripped, exports exactly plugMain and SetLogCallback and
# needs no GLEW at run time; the .tar.gz holds the same files.
# usage: scripts/package.sh [BUILD_DIR]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/vq-package.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

host_built=0
grep -q '^VQ_BUILD_HOST:BOOL=ON$' "$build/CMakeCache.txt" && host_built=1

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
