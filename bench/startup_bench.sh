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

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
declare -A ms kb
printf '%-12s %14s %16s\n' "" "ms to mapped" "peak RSS (KiB)"
for name in "${order[@]}"; do
    ms[$name]=$(awk '{print $1}' "$work/$name.txt" | median)
    kb[$name]=$(awk '{print $2}' "$work/$name.txt" | median)
    printf '%-12s %14s %16s\n' "$name" "${ms[$name]}" "${kb[$name]}"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
echo "program / static form: time $(ratio "${ms[program]}" "${ms[static_form]}"), memory $(ratio "${kb[program]}" "${kb[static_form]}")  (goal: at most 1.05 each)"
echo "static form / bare window: time $(ratio "${ms[static_form]}" "${ms[bare_window]}"), memory $(ratio "${kb[static_form]}" "${kb[bare_window]}")"
