#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need
# (mesa-vulkan-drivers: lavapipe, the Vulkan driver zink runs on, the second
# GL implementation the picture check compares with; python3 compares them;
# glslang-tools: the reference compiler every program text is held to).
# Skips apt entirely when everything is already there.
set -euo pipefail

packages=(
    cmake make g++ pkg-config binutils
    libglew-dev libgl-dev libopengl-dev libegl-dev
    libegl-mesa0 libgl1-mesa-dri libglx-mesa0
    libgtest-dev libbenchmark-dev libpng-dev
    libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libavutil-dev libcli11-dev
    nlohmann-json3-dev ffmpeg
    mesa-vulkan-drivers python3 glslang-tools
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
