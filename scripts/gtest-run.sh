#!/usr/bin/env bash
# Runs a GoogleTest executable once and judges it by what it reports itself, never by its
# exit status alone: under qemu a 32-bit Wine process can die and still leave status 0.
# Passes when the XML report exists, names exactly the tests that --gtest_list_tests lists,
# has no failure or error, and the output closes with "[  PASSED  ] N tests" for the tests
# that ran. Every case is printed with its result; the XML stays at REPORT.
#
#   gtest-run.sh REPORT.xml COMMAND... [GTEST ARGS...]
#   (COMMAND: the executable, after its emulator if any)
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 REPORT.xml COMMAND..." >&2; exit 2; }
report=$1
shift
fail() { echo "gtest-run.sh: $*" >&2; exit 1; }

rm -f "$report" "$report.log"
mkdir -p "$(dirname "$report")"
listing=$("$@" --gtest_list_tests 2>&1 | tr -d '\r') || fail "listing the tests failed: $listing"
# Cases are indented under their suite; a parameterised one carries a comment.
expected=$(printf '%s\n' "$listing" | grep -c '^  [^ ]')
[ "$expected" -gt 0 ] || fail "no tests listed: $listing"

# Relative: a Windows program takes /work/... for a path on its current drive.
"$@" --gtest_output="xml:$(realpath -m --relative-to=. "$report")" >"$report.log" 2>&1
status=$?
tr -d '\r' <"$report.log"
[ -s "$report" ] || fail "no report written (exit status $status): the program died before its end"
header=$(grep -m1 -o '<testsuites [^>]*>' "$report") || fail "no <testsuites> in $report"
attr() { printf '%s\n' "$header" | grep -o " $1=\"[0-9]*\"" | grep -o '[0-9]*'; }
tests=$(attr tests) failures=$(attr failures) errors=$(attr errors) disabled=$(attr disabled)
skipped=$(grep -c '<testcase [^>]*result="skipped"' "$report")
echo "--- $tests tests reported ($expected listed): $failures failed, $errors errors," \
     "$disabled disabled, $skipped skipped"
grep -o '<testcase name="[^"]*"[^>]*classname="[^"]*"' "$report" |
    sed 's/<testcase name="\([^"]*\)".*classname="\([^"]*\)"/  \2.\1/'
[ "$tests" = "$expected" ] || fail "$expected tests listed, $tests reported"
[ "$failures" = 0 ] && [ "$errors" = 0 ] || fail "$failures failures, $errors errors"
ran=$((tests - disabled - skipped))
tr -d '\r' <"$report.log" | grep -Eq "^\[  PASSED  \] $ran tests?\.$" ||
    fail "no closing \"[  PASSED  ] $ran tests.\" line"
[ "$status" = 0 ] || fail "exit status $status"
exit 0
