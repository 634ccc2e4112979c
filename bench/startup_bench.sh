#!/usr/bin/env bash
# Start-up cost of the program against its floor: the same controls as a static form with
# no logic and no library, and, for reference, a bare Qt window of the same size. Runs
# alternate between them in one Xvfb that stays up for the whole run; prints the medians
# of the time until the window is mapped and of the peak resident memory, and the ratios.
# usage: bench/startup_bench.sh [build dir] [runs]   (defaults: build, 15)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-15}
cmake --build "$build" --target Kalmoro_Tester kalmoro_simulator static_form bare_window x11_helper >/dev/null

work=$(mktemp -d)
xvfb_pid=
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/app"
cp "$build/bin/Kalmoro_Tester" "$build/bin/libKalmoro.so" "$work/app/"

source tests/x11/xvfb.sh
start_xvfb "$work" || { echo "Xvfb did not start" >&2; exit 1; }

declare -A programs=(
    [program]="$work/app/Kalmoro_Tester"
    [static_form]="$build/bench/static_form"
    [bare_window]="$build/bench/bare_window"
)
order=(program static_form bare_window)
# One warm-up run each, so the first measured run does not pay for cold caches.
for name in "${order[@]}"; do "$build/tests/x11/x11_helper" launch "${programs[$name]}" >/dev/null; done
for _ in $(seq "$runs"); do
    for name in "${order[@]}"; do
        "$build/tests/x11/x11_helper" launch "${programs[$name]}" >>"$work/$name.txt"
    done
done

source bench/medians.sh
print_medians "$work" "${order[@]}"
echo "program / static form: $(ratios program static_form)  (goal: at most 1.05 each)"
echo "static form / bare window: $(ratios static_form bare_window)"
