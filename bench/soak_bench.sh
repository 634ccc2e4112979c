#!/usr/bin/env bash
# Memory over many checks in a real window: the program with the stand-in library in its
# own Xvfb, logged in, then "Sprawdź" pressed N times for an insured patient, so each
# check saves a confirmation and shows its message box, which is then closed with Enter.
# Prints the resident size after the login, after 100 and every STEP checks, the growth
# per check over each step, and the growth per check after the first hundred (goal: none).
# usage: bench/soak_bench.sh [build dir] [checks] [step]   (defaults: build, 1000, 100)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
checks=${2:-1000}
step=${3:-100}
cmake --build "$build" --target Kalmoro_Tester kalmoro_simulator >/dev/null

work=$(mktemp -d)
xvfb_pid= app_pid=
trap '[ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/app"
cp "$build/bin/Kalmoro_Tester" "$build/bin/libKalmoro.so" "$work/app/"

source tests/x11/xvfb.sh
start_xvfb "$work" || { echo "Xvfb did not start" >&2; exit 1; }
"$work/app/Kalmoro_Tester" >"$work/app.log" 2>&1 &
app_pid=$!

die() { echo "$*" >&2; sed 's/^/program: /' "$work/app.log" >&2; exit 1; }
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^MainForm$' | head -n1) ||
    die "the window did not appear"
xdotool windowfocus --sync "$window"
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
# Waits for the message box, closes it with Enter, and waits until it is gone.
close_box() {
    local box
    box=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kalmoro_tester$' | head -n1) ||
        die "no message box"
    xdotool windowfocus --sync "$box" key Return
    for _ in $(seq 200); do
        xdotool search --onlyvisible --name '^Kalmoro_tester$' >/dev/null 2>&1 || return 0
        sleep 0.02
    done
    die "the message box did not close"
}
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status"; }

# Field and button centres as in the end-to-end test.
click 236 66;  xdotool type --delay 5 'TEST'
click 236 90;  xdotool type --delay 5 'qwerty!@#'
click 236 138; xdotool type --delay 5 '123456789'
click 400 116; close_box
click 236 218; xdotool type --delay 5 '79060804378'

printf '%8s %14s %22s\n' checks "RSS (KiB)" "growth/check (bytes)"
declare -A at
at[0]=$(rss)
printf '%8d %14d %22s\n' 0 "${at[0]}" -
previous=0
for ((n = 1; n <= checks; n++)); do
    click 400 268
    close_box
    if ((n % step == 0 || n == 100 || n == checks)); then
        at[$n]=$(rss)
        printf '%8d %14d %22.0f\n' "$n" "${at[$n]}" \
            "$(awk -v a="${at[$previous]}" -v b="${at[$n]}" -v c=$((n - previous)) 'BEGIN {print (b - a) * 1024 / c}')"
        previous=$n
    fi
done
grep -q 'ImięTAK' <(iconv -f UTF-16LE -t UTF-8 <(tail -c +3 "$work/app/Potwierdzenie_eWUS.xml")) ||
    die "the checks saved no confirmation"
if ((checks > 100)) && [ -n "${at[100]:-}" ]; then
    awk -v a="${at[100]}" -v b="${at[$checks]}" -v c=$((checks - 100)) \
        'BEGIN {printf "after the first 100 checks: %+.0f bytes per check over %d checks (goal: 0)\n", (b - a) * 1024 / c, c}'
fi
