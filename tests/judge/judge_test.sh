#!/usr/bin/env bash
# A test of scripts/gtest-run.sh, the judge of the Windows builds' GoogleTest programs,
# over small GoogleTest programs of its own (sample_test.cpp, skip_test.cpp).
#
#   judge_test.sh CASE GTEST_RUN WORK_DIR COMMAND...
#   (COMMAND: the sample program, after its emulator if any; skip_test's for SkipIsNoPass)
#
# CASE is the environment the judge runs in. Under each of GoogleTest's variables the
# judge must still pass the sample and run each of its five cases once, in their written
# order, with the disabled one reported and not run, just as in a clean environment;
# SkipIsNoPass: the judge must fail a program whose only trouble is a case that skips.
# DeathAfterPassing*: a program that dies of a signal after its cases passed is run once
# more, and passes only if that run is clean (tests/judge/exit_crash_test.cpp; Linux only).
set -uo pipefail
case=$1 judge=$2 work=$3
shift 3
fail() { echo "FAIL ($case): $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
report=$work/report.xml
vars=()
case $case in
    CleanRun) ;;
    GTEST_FILTER) vars=(GTEST_FILTER=First.One) ;;
    GTEST_REPEAT) vars=(GTEST_REPEAT=3) ;;
    # This seed puts Second before First.
    GTEST_SHUFFLE) vars=(GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=3) ;;
    GTEST_ALSO_RUN_DISABLED_TESTS) vars=(GTEST_ALSO_RUN_DISABLED_TESTS=1) ;;
    GTEST_SHARDS) vars=(GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1) ;;
    GTEST_BRIEF) vars=(GTEST_BRIEF=1) ;;
    # Bazel's filter, which GoogleTest reads too.
    TESTBRIDGE_TEST_ONLY) vars=(TESTBRIDGE_TEST_ONLY=First.One) ;;
    SkipIsNoPass) ;;
    DeathAfterPassingOnceIsRunAgain) vars=(KALMORO_EXIT_CRASH="$work/died-once") ;;
    DeathAfterPassingTwiceFails) vars=(KALMORO_EXIT_CRASH=always) ;;
    *) fail "unknown case" ;;
esac

status=0
env "${vars[@]}" bash "$judge" "$report" "$@" >"$work/judge.log" 2>&1 || status=$?
sed 's/^/judge: /' "$work/judge.log"

case $case in
    DeathAfterPassingOnceIsRunAgain)
        [ "$status" -eq 0 ] || fail "the judge failed a program that died once, then passed"
        [ -e "$work/died-once" ] || fail "the program never died"
        grep -q 'running it once more' "$work/judge.log" || fail "the judge did not run it again"
        echo "PASS: run once more after its death, and passed"
        exit 0 ;;
    DeathAfterPassingTwiceFails)
        [ "$status" -ne 0 ] || fail "the judge passed a program that died on every run"
        grep -q 'exit status 139' "$work/judge.log" || fail "the judge failed it for another reason"
        echo "PASS: the judge failed it (exit status $status)"
        exit 0 ;;
esac

if [ "$case" = SkipIsNoPass ]; then
    # Under qemu the skip's exception ends a 32-bit process, so the report may be missing;
    # either way the judge fails.
    [ "$status" -ne 0 ] || fail "the judge passed a program with a skipped case"
    echo "PASS: the judge failed it (exit status $status)"
    exit 0
fi

[ "$status" -eq 0 ] || fail "the judge failed (exit status $status)"
ran=$(grep -o '^\[ RUN      \] [^ ]*' "$work/judge.log" | cut -c14- | tr '\n' ' ')
[ "$ran" = "First.One First.Two First.Three Second.Four Second.Five " ] ||
    fail "the cases ran as: $ran"
cases=$(grep -c '<testcase ' "$report")
[ "$cases" -eq 6 ] || fail "the report holds $cases cases, not 6"
grep -q '<testcase name="DISABLED_FailsWhenRun"[^>]* status="notrun"' "$report" ||
    fail "the disabled case is not reported as not run"
echo "PASS: five cases ran once each, in order, and the disabled one did not"
