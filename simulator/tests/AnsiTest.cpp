// The simulator's texts as ANSI text: CP1250 here, the system's code page on Windows,
// where the tests run with code page 1250 (LC_ALL=pl_PL.UTF-8 under Wine).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Ansi.h"

namespace kalmoro::sim::test {
namespace {

struct AnsiCase {
    const char* name;
    std::string utf8;
    std::string ansi;
};

void PrintTo(const AnsiCase& c, std::ostream* os) { *os << c.name; }

class AnsiText : public ::testing::TestWithParam<AnsiCase> {};

TEST_P(AnsiText, IsCodePage1250) { EXPECT_EQ(sim::toAnsi(GetParam().utf8), GetParam().ansi); }

const AnsiCase kAnsiCases[] = {
    {"Empty", "", ""},
    {"Ascii", "Brak identyfikacji operatora.", "Brak identyfikacji operatora."},
    {"PolishSmall", "ąćęłńóśźż", "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF"},
    {"PolishCapital", "ĄĆĘŁŃÓŚŹŻ", "\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF"},
    {"Name", "ImięTAK", "Imi\xEATAK"},
    {"PunctuationOfThePage", "€„”–", "\x80\x84\x94\x96"},
    {"NotInThePage", "a日b", "a?b"},
};

INSTANTIATE_TEST_SUITE_P(Simulator, AnsiText, ::testing::ValuesIn(kAnsiCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalmoro::sim::test
