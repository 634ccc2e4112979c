#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Printable.h"

namespace kalmoro {
namespace {

struct Shown {
    const char* name;
    std::string text;
    std::string printed;
};

void PrintTo(const Shown& s, std::ostream* os) { *os << s.name; }

class Printable : public ::testing::TestWithParam<Shown> {};

// Library text in a terminal's table: nothing in it may move the cursor, clear the screen,
// split a row or turn the line around.
TEST_P(Printable, ShowsTextSafely) { EXPECT_EQ(printable(GetParam().text, 20), GetParam().printed); }

const Shown kShown[] = {
    {"Polish", "Zażółć gęślą", "Zażółć gęślą"},
    {"Escape", "\x1b[2Jclear", "\\x1B[2Jclear"},
    {"LineBreaks", "a\r\nb\tc\\", "a\\r\\nb\\tc\\\\"},
    {"NotUtf8", "Imi\xEA", "Imi\\xEA"},
    {"C1AndOverride", "a\xC2\x9B" "b\xE2\x80\xAE" "c", "a\\u009Bb\\u202Ec"},
    {"Long", std::string(50, 'x'), std::string(20, 'x') + "…"},
    {"Nul", std::string("a\0b", 3), "a\\x00b"},
};

INSTANTIATE_TEST_SUITE_P(Text, Printable, ::testing::ValuesIn(kShown),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalmoro
