#!/usr/bin/env bash
# Runs crash_on_purpose.exe, a program that writes through a null pointer, through the
# build's Wine session (scripts/wine-run.sh), and passes only when it ended at once: with
# a failure status, with Wine's line on where it failed, which shows the address as BITS-bit
# code does, and with the session's crash debugger's report of the exception, c0000005
# (access violation). The timeout guards a hang only: a crash debugger that waits for
# someone used to leave the program there for good.
#   crash_test.sh WINE_RUN SESSION_DIR crash_on_purpose.exe BITS
set -uo pipefail
wine_run=$1 session=$2 program=$3 bits=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(mktemp)
trap 'rm -f "$out"' EXIT
start=$SECONDS
status=0
timeout 300 "$wine_run" "$session" "$program" >"$out" 2>&1 || status=$?
sed 's/^/program: /' "$out"
echo "ended after $((SECONDS - start)) s with exit status $status"

[ "$status" -ne 124 ] || fail "the program did not end within 300 s"
[ "$status" -ne 0 ] || fail "the program ended with status 0"
grep -q '^writing through a null pointer' "$out" || fail "the program did not start"
! grep -q 'still running' "$out" || fail "the program went on after the write"
digits=$((bits / 4))
grep -Eq "^wine: Unhandled page fault on write access to 0{$digits} at address [0-9A-F]{$digits} " "$out" ||
    fail "no line from Wine on a write fault at 0 by $bits-bit code"
grep -q "^crash_report: crash_on_purpose.exe (process [0-9a-f]*) ended on an unhandled exception c0000005 (access violation)$" "$out" ||
    fail "no report of exception c0000005"
echo "PASS: ended at once on its access violation, as $bits-bit code"
