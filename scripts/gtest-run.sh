#!/usr/bin/env bash
# Runs a GoogleTest executable once and judges it by what it reports itself, never by its
# exit status alone: under qemu a 32-bit Wine process can die and still leave status 0.
# Passes when the XML report exists, names exactly the tests that --gtest_list_tests lists,
# reports every one of them run to its end (result "completed") but for the DISABLED_
# ones, has no failure, error or skipped case, and the output closes with
# "[  PASSED  ] N tests" for the tests that ran. A skipped case counts as not passed: a skip
# would hide a case, and a case meant for a configuration of its own is left out of the run
# by its caller (kalmoro_add_gtest's RUNS_APART) rather than skipped. Every case is printed
# with its result; the XML stays at REPORT.
#
# Only the arguments choose what runs: GoogleTest's own environment variables (GTEST_FILTER,
# GTEST_REPEAT, GTEST_SHUFFLE, GTEST_ALSO_RUN_DISABLED_TESTS, GTEST_OUTPUT, sharding, ...
# every GTEST_ one) and the Bazel ones it also reads are cleared for the listing and the run.
#
#   gtest-run.sh REPORT.xml COMMAND... [GTEST ARGS...]
#   (COMMAND: the executable, after its emulator if any)
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 REPORT.xml COMMAND..." >&2; exit 2; }
report=$1
shift
fail() { echo "gtest-run.sh: $*" >&2; exit 1; }

while read -r name; do
    case $name in
        GTEST_* | TESTBRIDGE_TEST_ONLY | TESTBRIDGE_TEST_RUNNER_FAIL_FAST | XML_OUTPUT_FILE | \
        TEST_PREMATURE_EXIT_FILE) unset "$name" ;;
    esac
done < <(compgen -e)

rm -f "$report" "$report.log" "$report.died.log"
mkdir -p "$(dirname "$report")"
list() { listing=$("$@" --gtest_list_tests 2>&1 | tr -d '\r'); }
# A listing that dies of a signal (as a run may, below) is simply asked for again.
list "$@" || { [ $? -gt 128 ] && list "$@"; } || fail "listing the tests failed: $listing"
# Suites start a line (a typed one carries a comment); their cases are indented under them
# (a parameterised one carries a comment). One "Suite.Case" a line, sorted.
listed=$(printf '%s\n' "$listing" | awk '
    /^[^ ]/ { suite = $1; sub(/\.$/, "", suite); next }
    /^  [^ ]/ { print suite "." $1 }' | LC_ALL=C sort)
expected=$(printf '%s' "$listed" | grep -c .)
[ "$expected" -gt 0 ] || fail "no tests listed: $listing"

# Relative: a Windows program takes /work/... for a path on its current drive.
run() {
    rm -f "$report"
    "$@" --gtest_output="xml:$(realpath -m --relative-to=. "$report")" >"$report.log" 2>&1
    status=$?
}
run "$@"
# Wine 8.0's 32-bit loader, run natively, now and then dies of SIGSEGV in a thread that it
# is tearing down as the process ends (in pthread_sigmask, under a signal that came during a
# server call), after the program has written all it had to. Such a run, and only such a
# run, is made once more; a program that crashes twice fails.
if [ "$status" -gt 128 ] && [ -s "$report" ] &&
   tr -d '\r' <"$report.log" | grep -Eq '^\[  PASSED  \] [0-9]+ tests?\.$' &&
   ! tr -d '\r' <"$report.log" | grep -q '^\[  FAILED  \]'; then
    mv "$report.log" "$report.died.log"
    echo "gtest-run.sh: every case passed, then the process died (exit status $status;" \
         "its output: $report.died.log); running it once more"
    run "$@"
fi
tr -d '\r' <"$report.log"
[ -s "$report" ] || fail "no report written (exit status $status): the program died before its end"
header=$(grep -m1 -o '<testsuites [^>]*>' "$report") || fail "no <testsuites> in $report"
attr() { printf '%s\n' "$header" | grep -o " $1=\"[0-9]*\"" | grep -o '[0-9]*'; }
tests=$(attr tests) failures=$(attr failures) errors=$(attr errors) disabled=$(attr disabled)
# One line a case: its suite and name, then how it ran ("run completed", "run skipped",
# "notrun suppressed" for a DISABLED_ one).
cases=$(grep -o '<testcase [^>]*>' "$report" | sed -n \
    's/.* name="\([^"]*\)".* status="\([^"]*\)" result="\([^"]*\)".* classname="\([^"]*\)".*/\4.\1 \2 \3/p')
skipped=$(printf '%s\n' "$cases" | grep -c ' skipped$')
echo "--- $tests tests reported ($expected listed): $failures failed, $errors errors," \
     "$disabled disabled, $skipped skipped"
printf '%s\n' "$cases" | sed 's/^/  /'
[ "$tests" = "$expected" ] || fail "$expected tests listed, $tests reported"
[ "$(printf '%s\n' "$cases" | cut -d' ' -f1 | LC_ALL=C sort)" = "$listed" ] ||
    fail "the report does not name the tests listed"
[ "$failures" = 0 ] && [ "$errors" = 0 ] || fail "$failures failures, $errors errors"
[ "$skipped" = 0 ] || fail "$skipped skipped: $(printf '%s\n' "$cases" | grep ' skipped$' |
    cut -d' ' -f1 | tr '\n' ' ')(a skip does not pass)"
ran=$((tests - disabled))
[ "$(printf '%s\n' "$cases" | grep -c ' run completed$')" = "$ran" ] &&
    [ "$(printf '%s\n' "$cases" | grep -c ' notrun suppressed$')" = "$disabled" ] ||
    fail "not every case that is not disabled ran to its end"
tr -d '\r' <"$report.log" | grep -Eq "^\[  PASSED  \] $ran tests?\.$" ||
    fail "no closing \"[  PASSED  ] $ran tests.\" line"
[ "$(tr -d '\r' <"$report.log" | grep -c '^\[  SKIPPED \]')" = 0 ] ||
    fail "the output reports skipped tests"
[ "$status" = 0 ] || fail "exit status $status"
exit 0
