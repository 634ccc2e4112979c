// What scripts/gtest-run.sh runs in its own tests (judge_test.sh): five cases that pass in
// the order written, and one disabled case that fails if it is ever run. Not a test of the
// project by itself, so it is registered with CTest only through judge_test.sh.
#include <gtest/gtest.h>

namespace {

TEST(First, One) { SUCCEED(); }
TEST(First, Two) { SUCCEED(); }
TEST(First, Three) { SUCCEED(); }
TEST(Second, Four) { SUCCEED(); }
TEST(Second, Five) { SUCCEED(); }
TEST(Second, DISABLED_FailsWhenRun) { FAIL() << "a disabled case ran"; }

}  // namespace
