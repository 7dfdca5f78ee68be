#!/usr/bin/env bash
# The effect in a minute or two: installs what is missing, builds the plugin
# and ffgl-render only (no tests), renders the built-in demo clip through the
# plugin into out/demo/*.png with a contact sheet, out/demo-contact-sheet.png,
# and prints where the plugin is and the line that runs it over your own clip.
# Extra arguments go to ffgl-render (e.g. --set Amp=1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The same build folder as scripts/build.sh: a later scripts/test.sh adds the
# tests and builds only what is new.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_BUILD_HOST=ON -DVQ_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target Vire_Quillorine ffgl-render
./build/ffgl-render -y --plugin build/Vire_Quillorine.so --frames 60 --size 640x360 --out out/demo \
    --contact-sheet out/demo-contact-sheet.png "$@"
root="$(pwd)"
cat <<DONE

frames:        $root/out/demo/ (frame_0000.png, ...)
contact sheet: $root/out/demo-contact-sheet.png
the plugin:    $root/build/Vire_Quillorine.so (copy it into your VJ host's FFGL plugin folder)
your own clip: $root/build/ffgl-render --plugin $root/build/Vire_Quillorine.so --input YOUR-CLIP.mov --out preview.mp4
DONE
