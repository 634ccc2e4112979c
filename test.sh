#!/usr/bin/env bash
# Builds and runs every test: a g++ build, a clang build under AddressSanitizer and
# UndefinedBehaviorSanitizer (with the fuzz target), then the two Windows builds, each
# tested under Wine: the i686 build as 32-bit code (through qemu where the machine runs
# no 32-bit code), the x86_64 build as 64-bit code. Each build's tests run while the next
# build compiles, the last build's beside the tests of the one before. Each phase's wall and
# CPU time is printed as "phase NAME: ..." (bench/test_time.sh collects them).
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
# An object not in the cache costs its compile alone: its headers are taken from the
# compiler's own dependency file (-MD), rather than from running the preprocessor once more.
export CCACHE_DEPEND=1
cache=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache

phase() {
    local name=$1
    shift
    TIMEFORMAT="phase $name: wall %R s, cpu %U+%S s"
    time "$@"
}

# Each build's tests spend much of their time waiting (on Xvfb, on the runner's workers and
# timeouts, on Wine), so they run while the next build compiles: "later NAME CMD..." starts
# phase NAME in the background with its output kept in LOG, and "settle" waits for those
# phases, prints each one's output whole with its phase line, and stops at the first that
# failed.
pending=()
trap 'wait || true' EXIT
later() {
    local name=$1 log=$2
    shift 2
    (TIMEFORMAT="phase $name: wall %R s, cpu %U+%S s"; time "$@") >"$log" 2>&1 &
    pending+=("$!" "$log" "$name")
}
settle() {
    local i status
    for ((i = 0; i < ${#pending[@]}; i += 3)); do
        status=0
        wait "${pending[i]}" || status=$?
        cat "${pending[i + 1]}"
        if [ $status -ne 0 ]; then
            echo "test.sh: ${pending[i + 2]} failed (exit status $status)" >&2
            exit $status
        fi
    done
    pending=()
}

# build DIR CMAKE_ARGS...: configures DIR with Ninja and the cache, and builds it.
build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$cache" "$@" && cmake --build "$dir"
}

phase "g++ build" build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++
# Each Linux test has its own folders and its own Xvfb, so two run at once.
later "g++ tests" build/tests.log ctest --test-dir build --output-on-failure --timeout 300 -j2

# The benchmarks are left out: nothing tests them under the sanitizers. A sanitizer's report
# needs the lines of its stack alone, not the variables and types of full debug information.
phase "sanitizer build" build build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DKALMORO_SANITIZE=ON -DKALMORO_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only"
settle
later "sanitizer tests" build-sanitize/tests.log env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp" \
    ctest --test-dir build-sanitize --output-on-failure --timeout 900 -j2

# The builds' Wine sessions (wineserver, Xvfb) end with this script. Both are made while the
# Windows builds compile: making a prefix (on a fresh machine, first the template it is
# copied from) waits on Wine and the disk more than it computes.
scripts/wine-run.sh build-win32/wine --env >/dev/null &
scripts/wine-run.sh build-win64/wine --env >/dev/null &
trap 'wait || true; scripts/wine-run.sh build-win32/wine --stop; scripts/wine-run.sh build-win64/wine --stop' EXIT
# Release at -O2 (CMake's own Release is -O3, slower to build): the zips' programs are
# stripped, so debug information would be made for nothing.
windows=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
phase "i686 build" build build-win32 "${windows[@]}" \
    --toolchain cmake/toolchain-mingw-i686.cmake
settle
# Windows tests spend their time waiting on Wine (its start, its server, its prefix), so
# four run at once; a session's first program makes its prefix under a lock.
later "i686 tests (32-bit)" build-win32/tests.log \
    ctest --test-dir build-win32 --output-on-failure --timeout 900 -j4

phase "x86_64 build" build build-win64 "${windows[@]}" \
    --toolchain cmake/toolchain-mingw-x86_64.cmake
status=0
phase "x86_64 tests" ctest --test-dir build-win64 --output-on-failure --timeout 900 -j4 || status=$?
settle
[ $status -eq 0 ] || exit $status
echo "All tests passed in all four builds."
