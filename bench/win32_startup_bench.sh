#!/usr/bin/env bash
# Start-up cost of the Windows program under Wine against its floor: the same controls as
# a static Win32 form with no logic and no library. Runs alternate between the two in one
# Xvfb and one Wine prefix whose server stays up for the whole run; prints the medians of
# the time until the window is mapped and of the peak resident memory of the Wine
# process, and their ratios.
# usage: bench/win32_startup_bench.sh [Linux build dir] [Windows x86_64 build dir] [runs]
#        (defaults: build, build-win64, 15; the Linux build gives x11_helper)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
winbuild=${2:-build-win64}
runs=${3:-15}
# Exit 77 (the tests' "skipped"): the X helper comes from a Linux build.
[ -f "$build/CMakeCache.txt" ] || { echo "no Linux build in $build for the X helper" >&2; exit 77; }
build=$(cd "$build" && pwd)
winbuild=$(cd "$winbuild" && pwd)
cmake --build "$build" --target x11_helper >/dev/null
cmake --build "$winbuild" --target windows_zip win32_static_form >/dev/null
helper=$build/tests/x11/x11_helper
# What the zip ships: the program and the stand-in, without debug information. The floor
# is stripped the same way.
program=$winbuild/packaging/zip/symulator/Kalmoro_Tester.exe
library=$winbuild/packaging/zip/symulator/Kalmoro.dll
floor=$winbuild/bench/win32_static_form.exe
for file in "$program" "$library" "$floor"; do
    [ -f "$file" ] || { echo "$file is missing" >&2; exit 1; }
done

work=$(mktemp -d)
wine_run=scripts/wine-run.sh
session=$winbuild/bench-wine
trap '"$wine_run" "$session" --stop; rm -rf "$work"' EXIT
mkdir "$work/app"
cp "$program" "$library" "$work/app/"
x86_64-w64-mingw32-strip -o "$work/win32_static_form.exe" "$floor"

# A Wine session of the benchmark's own (prefix, wineserver, Xvfb); the programs are
# started straight by the loader, so that the process measured is the Wine process.
eval "$("$wine_run" "$session" --env)"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=(/usr/bin/env LC_ALL=pl_PL.UTF-8 /usr/lib/wine/wine64)

declare -A programs=(
    [program]="$work/app/Kalmoro_Tester.exe"
    [static_form]="$work/win32_static_form.exe"
)
order=(program static_form)
# Two warm-up runs each: the first one starts Wine's own desktop process.
for _ in 1 2; do
    for name in "${order[@]}"; do "$helper" launch "${wine[@]}" "${programs[$name]}" >/dev/null; done
done
for _ in $(seq "$runs"); do
    for name in "${order[@]}"; do
        "$helper" launch "${wine[@]}" "${programs[$name]}" >>"$work/$name.txt"
    done
done

source bench/medians.sh
print_medians "$work" "${order[@]}"
echo "program / static form: $(ratios program static_form)  (goal: at most 1.05 each)"
