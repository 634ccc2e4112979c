#!/usr/bin/env bash
# Runs the Windows program from a temporary copy of its folder with the stand-in
# Kalmoro.dll, under Wine in its own Xvfb, and drives it as a user would: click into a
# field, paste its text from the X clipboard (typing through Wine loses Polish letters),
# press the buttons, answer the boxes, close the window with Alt+F4. Texts are read back
# with win_probe, in the same Wine prefix. Passes when the program exits 0 and the
# confirmation beside the copy starts with FF FE and holds the checked PESEL.
# usage: e2e_win_test.sh PROGRAM.exe Kalmoro.dll win_probe.exe WINE_RUN SESSION_DIR
#   WINE_RUN: the build's Wine wrapper (scripts/wine-run.sh); SESSION_DIR: this test's own
#   session of it, so that its display, clipboard and windows are nobody else's.
set -euo pipefail
program=$1 library=$2 probe_exe=$3 wine_run=$4 session=$5
source "$(dirname "$0")/../e2e/program_end.sh"

work=$(mktemp -d)
app_pid= clip_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null || true
    "$wine_run" "$session" --stop || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -s "$work/app.log" ] && sed 's/^/program: /' "$work/app.log" >&2; exit 1; }

# The session's display is the one to click on; its programs all run through the wrapper.
eval "$("$wine_run" "$session" --env)" || fail "no Wine session in $session"
run() { "$wine_run" "$session" "$@"; }

mkdir "$work/app"
cp "$probe_exe" "$work/win_probe.exe"
probe() { run "$work/win_probe.exe" "$@"; }
cp "$program" "$work/app/Kalmoro_Tester.exe"

# Bound at load time: without Kalmoro.dll the program must not start at all.
status=0
timeout 60 "$wine_run" "$session" "$work/app/Kalmoro_Tester.exe" >"$work/app.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the program started without Kalmoro.dll"
cp "$library" "$work/app/Kalmoro.dll"

run "$work/app/Kalmoro_Tester.exe" >"$work/app.log" 2>&1 &
app_pid=$!
probe wait MainForm 60 || fail "the window did not appear"
probe controls MainForm >"$work/controls.txt"

# The window's control ids, one shell variable per control of its table (eLogin, ...).
ids=$(probe ids) || fail "win_probe does not tell the control ids"
eval "$ids"
textOf() { probe controls "$1" | awk -F'\t' -v id="$2" '$1 == id { print $7 }'; }
# Waits up to 15 s for a control to show TEXT: on a busy machine a paste or an answer can
# take longer than any fixed pause.
awaitText() {
    local window=$1 id=$2 text=$3 what=$4 now start=$SECONDS
    while now=$(textOf "$window" "$id"); [ "$now" != "$text" ]; do
        [ $((SECONDS - start)) -lt 15 ] || fail "$what shows '$now', not '$text'"
        sleep 0.2
    done
}
centre() { awk -F'\t' -v id="$1" '$1 == id { print int(($3 + $5) / 2), int(($4 + $6) / 2) }' "$2"; }
click() { xdotool mousemove $(centre "$1" "$work/controls.txt") click 1; sleep 0.2; }
# Replaces a field's text with the clipboard's, and checks what the field then holds.
paste() {
    local id=$1 text=$2 shown=${3-$2}
    # xclip serves the text until it is replaced; -quiet keeps it here, so it can be ended.
    [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null || true
    printf '%s' "$text" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
    clip_pid=$!
    sleep 0.2
    click "$id"
    xdotool key End shift+Home ctrl+v
    awaitText MainForm "$id" "$shown" "field $id"
}
# Checks the open box's text and presses its OK button.
answer_box() {
    local after=$1 expected=$2 text
    probe wait Kalmoro_tester 30 || fail "no message box after $after"
    probe controls Kalmoro_tester >"$work/box.txt"
    text=$(awk -F'\t' '$1 == 65535 { print $7 }' "$work/box.txt")
    [ "$text" = "$expected" ] || fail "the box after $after says '$text', not '$expected'"
    xdotool mousemove $(centre 1 "$work/box.txt") click 1
    probe gone Kalmoro_tester 10 || fail "the box after $after did not close"
}

paste "$eLogin" 'TEST'
paste "$eHaslo" 'qwerty!@#'
paste "$eSW" '123456789'   # branch stays 1, Lekarz unticked
click "$BitBtn1"
answer_box "Zaloguj" "Zalogowany."

# Polish letters arrive as pasted; then the PESEL takes their place.
paste "$ePesel" 'Zażółć gęślą jaźń'
paste "$ePesel" '79060804378'
click "$BitBtn2"
awaitText MainForm "$mUpr" 'Pacjent ubezpieczony.\nImię:     ImięTAK\nNazwisko: NazwiskoTAK\n' "the memo"
folder=$(run winepath -w "$work/app" 2>/dev/null | tr -d '\r')
answer_box "Sprawdź" "Potwierdzenie zaostało zapisane w pliku \"$folder\\Potwierdzenie_eWUS.xml\"."

xdotool mousemove $(centre "$ePesel" "$work/controls.txt") click 1 key alt+F4
await_exit
check_confirmation "$work/app/Potwierdzenie_eWUS.xml" '79060804378'
echo "PASS: logged in, checked 79060804378, saved its confirmation, exited 0"
