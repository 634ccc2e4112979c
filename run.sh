#!/usr/bin/env bash
# Builds the program with the stand-in library and opens its window.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++
cmake --build build --target Kalmoro_Tester kalmoro_simulator
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display to open the window on (DISPLAY is not set)." >&2
    exit 1
fi
exec build/bin/Kalmoro_Tester
