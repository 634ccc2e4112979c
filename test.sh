#!/usr/bin/env bash
# Builds and runs every test: a g++ build, a clang build under AddressSanitizer and
# UndefinedBehaviorSanitizer (with the fuzz target), then the two Windows builds:
# 32-bit (built and its binaries checked; nothing 32-bit runs here) and 64-bit (tested
# under Wine).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++
cmake --build build
ctest --test-dir build --output-on-failure --timeout 300

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
      -DKALMORO_SANITIZE=ON
cmake --build build-sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp" \
    ctest --test-dir build-sanitize --output-on-failure --timeout 600

cmake -S . -B build-win32 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      --toolchain cmake/toolchain-mingw-i686.cmake
cmake --build build-win32
ctest --test-dir build-win32 --output-on-failure --timeout 300

# The build's Wine session (wineserver, Xvfb) ends with this script.
trap 'scripts/wine-run.sh build-win64/wine --stop' EXIT
cmake -S . -B build-win64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      --toolchain cmake/toolchain-mingw-x86_64.cmake
cmake --build build-win64
ctest --test-dir build-win64 --output-on-failure --timeout 300
echo "All tests passed in all four builds."
