#!/usr/bin/env bash
# Ctrl+C to the Windows runner under Wine, which hands a program a SIGINT as Ctrl+C (no Win32
# call can send one here: Wine's sessions have no console to send it through). A Ctrl+C that
# reaches the worker too, as a terminal's reaches every program of its job, leaves it alone;
# the runner's stops the call in progress, reports the rows not run as SKIP "interrupted" in
# its table and its JUnit file, exits with 130, and leaves nothing it started alive (the
# worker, and the program the library started).
#
#   interrupt_win_test.sh WINE_RUN SESSION RUNNER.exe LIBRARY.dll FOLDER
set -euo pipefail

wine_run=$1
mkdir -p "$2"
session=$(cd "$2" && pwd)
runner=$3
library=$4
dir=$5
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

fail() {
    echo "FAIL: $*" >&2
    echo "--- standard output:" >&2
    cat out.txt >&2 || true
    echo "--- standard error:" >&2
    cat err.txt >&2 || true
    exit 1
}

account() { printf 'account %s\nlogin TEST\npassword x\nidentifier 1\nbranch 1\n' "$1"; }
{
    account A
    echo 'check spawn-child | any | any | any | any'
    echo 'check hang-marked | any | any | any | any'
    account B
    echo 'check 79060804378 | any | any | any | any'
} >list.txt

# The Wine processes of this run (wine-run.sh names a folder of its own in their
# environment) whose command line holds $1.
run_processes() {
    local e p
    for e in /proc/[0-9]*/environ; do
        p=${e#/proc/}
        p=${p%/environ}
        { tr '\0' '\n' <"$e"; } 2>/dev/null | grep -qxF "KALMORO_CRASH_MARKS=$marks" || continue
        { tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null | grep -qF -- "$1" && echo "$p"
    done
    return 0
}

"$wine_run" "$session" "$runner" --timeout 300 --junit report.xml --library "Z:${library//\//\\}" list.txt \
    >out.txt 2>err.txt &
run=$!
marks="Z:${session//\//\\}\\crash-marks\\$run"
for _ in $(seq 1200); do
    [ -e hanging.txt ] && break
    kill -0 "$run" 2>/dev/null || fail "the run ended before its call hung"
    sleep 0.1
done
[ -e hanging.txt ] || fail "the call did not start within 120 s"
worker_pid=$(run_processes --worker)
runner_pid=$(run_processes Kalmoro_Scenarios | grep -vxF "$worker_pid" || true)
[ -n "$runner_pid" ] && [ -n "$worker_pid" ] || fail "no runner ($runner_pid) or worker ($worker_pid) found"

kill -INT $worker_pid
sleep 1
kill -0 $worker_pid 2>/dev/null || fail "the worker ended on Ctrl+C"
kill -INT $runner_pid
status=0
wait "$run" || status=$?
[ "$status" -eq 130 ] || fail "exit status $status, not 130"

grep -Eq '^SKIP  A check hang-marked +line 7  interrupted' out.txt || fail "the call in progress is not SKIP interrupted"
grep -Eq '^SKIP  B check 79060804378 +line 13  interrupted' out.txt || fail "the row not run is not SKIP interrupted"
grep -q '^PASS  A check spawn-child' out.txt || fail "the row before the interrupt did not pass"
[ "$(grep -c "<skipped message=\"interrupted\"" report.xml)" -eq 3 ] || fail "report.xml: $(cat report.xml)"
tail -c 20 report.xml | grep -q '</testsuites>' || fail "report.xml is not whole: $(cat report.xml)"

# Wine ends a process's Unix side shortly after the process itself.
for _ in $(seq 50); do
    left=$( (run_processes Kalmoro_Scenarios; run_processes ping; run_processes cmd.exe) | sort -u)
    [ -z "$left" ] && break
    sleep 0.1
done
[ -z "$left" ] || fail "still alive: $(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)"
echo "interrupted with 130, reports whole, nothing left"
