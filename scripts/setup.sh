#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
set -euo pipefail
packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
    qt6-base-dev qt6-qpa-plugins qt6-translations-l10n fonts-liberation
    xvfb xauth xdotool x11-utils x11-xkb-utils libx11-dev
    # Windows builds: MinGW-w64 (-posix: std::thread and std::mutex), GoogleTest's
    # sources for the cross build, and 64-bit Wine only (never wine32 or i386).
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64 googletest
    wine64 fonts-wine xclip zip locales
    # X extensions Wine's display driver loads when present (recommended, not required).
    libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1 libxfixes3
    libxxf86vm1
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
