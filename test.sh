#!/usr/bin/env bash
# Builds and runs every test: a g++ build, a clang build under AddressSanitizer and
# UndefinedBehaviorSanitizer (with the fuzz target), then the two Windows builds, each
# tested under Wine: the i686 build as 32-bit code (through qemu where the machine runs
# no 32-bit code), the x86_64 build as 64-bit code. Each phase's wall and CPU time is
# printed as "phase NAME: ..." (bench/test_time.sh collects them).
set -euo pipefail
cd "$(dirname "$0")"
TIMEFORMAT="phase setup: wall %R s, cpu %U+%S s"
time scripts/setup.sh

# ccache keeps each object by its compiler, flags and sources: a clean clone compiles in
# full once, and a later run on the same machine recompiles only what changed.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# Precompiled headers: the build makes them just before the sources that use them, and their
# macros and times are theirs (what ccache checks in a header otherwise).
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime,pch_external_checksum
cache=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache

phase() {
    local name=$1
    shift
    TIMEFORMAT="phase $name: wall %R s, cpu %U+%S s"
    time "$@"
}

# build DIR CMAKE_ARGS...: configures DIR with Ninja and the cache, and builds it.
build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$cache" "$@" && cmake --build "$dir"
}

phase "g++ build" build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++
# Each Linux test has its own folders and its own Xvfb, so two run at once.
phase "g++ tests" ctest --test-dir build --output-on-failure --timeout 300 -j2

# The benchmarks are left out: nothing tests them under the sanitizers.
phase "sanitizer build" build build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DKALMORO_SANITIZE=ON -DKALMORO_BUILD_BENCH=OFF
phase "sanitizer tests" env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp" \
    ctest --test-dir build-sanitize --output-on-failure --timeout 900 -j2

# The builds' Wine sessions (wineserver, Xvfb) end with this script. The first one is made
# while its build compiles: making its prefix (on a fresh machine, first the template it is
# copied from) waits on Wine more than it computes.
scripts/wine-run.sh build-win32/wine --env >/dev/null &
trap 'wait || true; scripts/wine-run.sh build-win32/wine --stop; scripts/wine-run.sh build-win64/wine --stop' EXIT
# Release at -O2 (CMake's own Release is -O3, slower to build): the zips' programs are
# stripped, so debug information would be made for nothing.
windows=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
phase "i686 build" build build-win32 "${windows[@]}" \
    --toolchain cmake/toolchain-mingw-i686.cmake
# Windows tests spend their time waiting on Wine (its start, its server, its prefix), so
# four run at once; a session's first program makes its prefix under a lock.
phase "i686 tests (32-bit)" ctest --test-dir build-win32 --output-on-failure --timeout 900 -j4

phase "x86_64 build" build build-win64 "${windows[@]}" \
    --toolchain cmake/toolchain-mingw-x86_64.cmake
phase "x86_64 tests" ctest --test-dir build-win64 --output-on-failure --timeout 900 -j4
echo "All tests passed in all four builds."
