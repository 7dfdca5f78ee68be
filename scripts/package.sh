#!/usr/bin/env bash
# Installs and packs a Linux build the way scripts/windows/test-windows.sh packs
# the Windows ZIP, and checks both: `cmake --install` puts the plugin and its
# read-me straight into the prefix, and the .tar.gz holds them with the
# plugin exporting exactly plugMain and SetLogCallback.
# usage: scripts/package.sh [BUILD_DIR]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/vq-package.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/plugins" >/dev/null
for f in Vire_Quillorine.so README-VJ.txt; do
    [ -f "$scratch/plugins/$f" ] || fail "cmake --install did not put $f into the prefix"
done

rm -rf "$build/package"
(cd "$build" && cpack -G TGZ >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack"; }
archive="$(find "$build/package" -maxdepth 1 -name 'Vire_Quillorine-*.tar.gz' | head -1)"
[ -n "$archive" ] || fail "cpack made no Vire_Quillorine-*.tar.gz"
mkdir "$scratch/unpacked"
tar -xzf "$archive" -C "$scratch/unpacked"
plugin="$(find "$scratch/unpacked" -name Vire_Quillorine.so)"
[ -n "$plugin" ] || fail "$archive holds no Vire_Quillorine.so"
[ -f "$(dirname "$plugin")/README-VJ.txt" ] || fail "$archive holds no README-VJ.txt beside the plugin"
exports="$(nm -D --defined-only "$plugin" | awk '$2 ~ /^[TW]$/ { print $3 }' | sort | tr '\n' ' ')"
[ "$exports" = "SetLogCallback plugMain " ] || fail "the packed plugin exports: $exports"
echo "package: $archive ($(du -k "$archive" | cut -f1) KB): Vire_Quillorine.so (exports $exports), README-VJ.txt"
