#!/usr/bin/env bash
# Holds the zip's README.txt to what the zip's own Kalmoro_Scenarios does under Wine: beside
# a Kalmoro.dll of the other width it ends with exit status 2 and the message that the
# README quotes, and the README's example of a scenario file passes in full against the
# stand-in. The DLL of the other width is the stand-in with its file header's machine
# changed, which is all the runner reads of a library it refuses.
# usage: check_readme.sh WINE_RUN SESSION STAGE BITS WORK
set -euo pipefail
wine_run=$1 session=$2 stage=$3 bits=$4 work=$5
fail() {
    echo "check_readme.sh: $*" >&2
    exit 1
}
readme=$(tr -d '\r' <"$stage/README.txt")

rm -rf "$work"
mkdir -p "$work/other"
cp "$stage/Kalmoro_Scenarios.exe" "$stage/nfz_test.txt" "$work/other/"
cp "$stage/symulator/Kalmoro.dll" "$work/other/Kalmoro.dll"
case $bits in
64) machine='\x4c\x01' ;;  # IMAGE_FILE_MACHINE_I386
32) machine='\x64\x86' ;;  # IMAGE_FILE_MACHINE_AMD64
*) fail "BITS is 32 or 64, not $bits" ;;
esac
# The file header follows "PE\0\0" at e_lfanew; its machine is its first field.
pe=$(od -An -tu4 -j60 -N4 "$work/other/Kalmoro.dll" | tr -d ' ')
printf "$machine" | dd of="$work/other/Kalmoro.dll" bs=1 seek=$((pe + 4)) conv=notrunc status=none
status=0
"$wine_run" "$session" "$work/other/Kalmoro_Scenarios.exe" >"$work/other.out" 2>"$work/other.err" || status=$?
said=$(tr -d '\r' <"$work/other.err" | grep '^Kalmoro_Scenarios: ' || true)
[ "$status" -eq 2 ] || fail "beside a DLL of the other width the runner ended with $status, not 2: $said"
[[ $said == 'Kalmoro_Scenarios: the library '*'\Kalmoro.dll is a '* ]] ||
    fail "the runner said \"$said\" of a DLL of the other width"
# The README shows the folder as C:\...\ .
quoted='Kalmoro_Scenarios: the library C:\...\Kalmoro.dll is a '"${said#*'\Kalmoro.dll is a '}"
grep -qxF -- "    $quoted" <<<"$readme" || fail "README.txt does not quote what the runner says: $quoted"
echo "README.txt quotes the runner: $quoted"

# The example: the indented lines after "For example:".
awk '/For example:$/ { on = 1; next } on && /^[^ ]/ { exit } on { print }' <<<"$readme" >"$work/example.txt"
grep -q '^  account ' "$work/example.txt" || fail "README.txt shows no example of a scenario file"
status=0
"$wine_run" "$session" "$stage/symulator/Kalmoro_Scenarios.exe" "$work/example.txt" \
    --out "$work/confirmations" >"$work/example.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "README.txt's example ends with $status against the stand-in, not 0:
$(cat "$work/example.out")"
echo "README.txt's example passes against the stand-in:"
tr -d '\r' <"$work/example.out"
