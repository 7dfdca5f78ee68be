#!/usr/bin/env bash
# Builds, then renders the built-in demo clip through the plugin into PNG
# frames in out/demo/ and a contact sheet of them in out/demo-contact-sheet.png.
# Extra arguments go to ffgl-render (e.g. --set Amp=1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
./build/ffgl-render -y --plugin build/Vire_Quillorine.so --frames 60 --size 640x360 --out out/demo \
    --contact-sheet out/demo-contact-sheet.png "$@"
echo "frames written to $(pwd)/out/demo, contact sheet $(pwd)/out/demo-contact-sheet.png"
