// For judge_test.sh: three cases, the second of which skips itself. Every check passes, and
// yet the judge must not pass it: a skipped case is not a passed one.
#include <gtest/gtest.h>

namespace {

TEST(Skipping, Before) { SUCCEED(); }
TEST(Skipping, SkipsItself) { GTEST_SKIP() << "skipped on purpose"; }
TEST(Skipping, After) { SUCCEED(); }

}  // namespace
