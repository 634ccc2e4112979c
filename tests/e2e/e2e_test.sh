#!/usr/bin/env bash
# Runs the program from a temporary copy of its folder with the stand-in library, in its
# own Xvfb, and drives it with xdotool: log in with a simulated account, check an insured
# patient, close the window. The copy's folder is named in CP1250, not valid UTF-8 (as a
# zip made on Windows unpacks), and the program is started from another folder. Passes
# when the program exits 0, the confirmation beside the copy is that patient's document,
# and the message named that folder. Before that, the program must refuse to start
# without any libKalmoro.so and with each library in INCOMPLETE_DIR..., a folder named
# without_<function> whose libKalmoro.so lacks that function.
# usage: e2e_test.sh PROGRAM LIBRARY X11_HELPER [INCOMPLETE_DIR...]
set -euo pipefail
program=$1 library=$2 x11_helper=$3
shift 3
source "$(dirname "$0")/../x11/xvfb.sh"
source "$(dirname "$0")/program_end.sh"

work=$(mktemp -d)
xvfb_pid= app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -s "$work/app.log" ] && sed 's/^/program: /' "$work/app.log" >&2; exit 1; }

app="$work/Zaz"$'\xbf\xf3\xb3\xe6'
mkdir "$app" "$work/started"
cp "$program" "$app/Kalmoro_Tester"
# Bound at load time: without any libKalmoro.so the program must not start at all.
if LD_LIBRARY_PATH= "$app/Kalmoro_Tester" >"$work/app.log" 2>&1; then
    fail "the program started without libKalmoro.so"
fi
grep -q 'libKalmoro.so' "$work/app.log" || fail "the loader did not name the missing library"
# Every function is bound at load too: a library lacking one stops the start in the loader.
# Were it bound at first call, the program would run on (offscreen) until the timeout.
for dir in "$@"; do
    missing=${dir##*/without_}
    cp "$dir/libKalmoro.so" "$app/libKalmoro.so"
    status=0
    LD_LIBRARY_PATH= QT_QPA_PLATFORM=offscreen timeout 10 "$app/Kalmoro_Tester" \
        >"$work/app.log" 2>&1 || status=$?
    [ "$status" -eq 127 ] || fail "without $missing the program exited with $status, not the loader's 127"
    grep -q "undefined symbol: $missing\b" "$work/app.log" ||
        fail "the loader did not name the missing $missing"
done
cp "$library" "$app/libKalmoro.so"

start_xvfb "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

(cd "$work/started" && exec "$app/Kalmoro_Tester") >"$work/app.log" 2>&1 &
app_pid=$!

find_window() { timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n1; }
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.2; }
box_text=
confirm_box() {
    local box
    box=$(find_window Kalmoro_tester) || fail "no message box after $1"
    # The text copied as a user would: click it, select all, copy. It starts further right
    # beside an error box's icon; a click beside a short text leaves the focus in it.
    xdotool windowfocus --sync "$box"
    xdotool mousemove --window "$box" 40 24 click 1 key ctrl+a key ctrl+c
    xdotool mousemove --window "$box" 120 24 click 1 key ctrl+a key ctrl+c
    local previous=$box_text
    for _ in $(seq 30); do
        box_text=$(timeout 5 xclip -selection clipboard -o 2>/dev/null) || box_text=
        [ -n "$box_text" ] && [ "$box_text" != "$previous" ] && break
        sleep 0.1
    done
    xdotool windowfocus --sync "$box" key Return
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name '^Kalmoro_tester$' >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the message box after $1 did not close"
}

window=$(find_window MainForm) || fail "the window did not appear"
xdotool windowfocus --sync "$window"
# Task bars name the window by its class (matched with the desktop entry's StartupWMClass)
# and its icon name: both are the title.
xprop -id "$window" WM_CLASS | grep -q ', "Kalmoro_tester"$' ||
    fail "the window's class is not the title: $(xprop -id "$window" WM_CLASS)"
[ "$(xprop -id "$window" _NET_WM_ICON_NAME)" = '_NET_WM_ICON_NAME(UTF8_STRING) = "Kalmoro_tester"' ] ||
    fail "the window's icon name is not the title: $(xprop -id "$window" _NET_WM_ICON_NAME)"

# Field centres in the window: group box origin + field origin + half its size.
click 236 66;  xdotool type --delay 20 'TEST'        # eLogin
click 236 90;  xdotool type --delay 20 'qwerty!@#'   # eHaslo
click 236 138; xdotool type --delay 20 '123456789'   # eSW (branch stays 1, Lekarz unticked)
click 400 116                                         # "Zaloguj"
confirm_box "Zaloguj"

click 236 218; xdotool type --delay 20 '79060804378' # ePesel
click 400 268                                         # "Sprawdź"
confirm_box "Sprawdź"
# Qt shows each byte that is not UTF-8 as U+FFFD.
grep -qE "Potwierdzenie zaostało zapisane w pliku \"$work/Zaz(�)+/Potwierdzenie_eWUS.xml\"\." <<<"$box_text" ||
    fail "the message did not name the program's folder: $box_text"

"$x11_helper" close "$window"
await_exit
[ -z "$(ls -A "$work/started")" ] || fail "a file was saved in the folder the program was started from"
check_confirmation "$app/Potwierdzenie_eWUS.xml" \
    '<ns2:numer_pesel>79060804378</ns2:numer_pesel>' '<ns2:status_cwu>1</ns2:status_cwu>' \
    '<ns2:imie>ImięTAK</ns2:imie>' '<ns2:nazwisko>NazwiskoTAK</ns2:nazwisko>'
echo "PASS: logged in, checked 79060804378, saved its confirmation beside the program in a CP1250-named folder, exited 0"
