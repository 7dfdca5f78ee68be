#!/usr/bin/env bash
# Regenerates the contact sheets under docs/images/ that the README shows. The
# renders use the demo clip and the demo clock, so the same code gives the same
# pictures; a change in the effect shows up as a change in these files.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
mkdir -p docs/images
render() {
    local name="$1"
    shift
    ./build/ffgl-render -y --plugin build/Vire_Quillorine.so --quiet --frames 120 --size 480x270 \
        --contact-sheet "docs/images/$name.png" --sheet-frames 8 --sheet-cols 4 --sheet-width 640 "$@"
    echo "docs/images/$name.png"
}
render demo
render person-debris --set Scope=Person --set Material=Sparks --set Debris=1
render motion-reveal --set Motion_Mode=Motion --set Motion=1
render studio-3d --set Studio_3D=1 --set Volume_3D=0.6
