#include "AnsiText.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace kalmoro {
namespace {

struct Case {
    const char* name;
    std::string utf8;
    std::string ansi;
};

TEST(ToAnsi, ConvertsToCp1250WithClosestMatch)
{
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii", "TEST1 qwerty!@#", "TEST1 qwerty!@#"},
        {"polish", "ąćęłńóśźżĄĆĘŁŃÓŚŹŻ",
         "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF"},
        {"euro and quotes", "€ „x” –", "\x80 \x84x\x94 \x96"},
        {"closest match", "ñ", "n"},
        {"no match", "日本", "??"},
        {"invalid utf-8 keeps the rest", "a\xFF" "b\xC3", "a?b?"},
    };
    for (const Case& c : cases) EXPECT_EQ(toAnsi(c.utf8), c.ansi) << c.name;
}

TEST(ToAnsi, SameResultWhateverTheUserLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    const std::string inC = toAnsi("ñą");
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::string inUtf8 = toAnsi("ñą");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(inC, "n\xB9");
    EXPECT_EQ(inUtf8, "n\xB9");
}

TEST(ToAnsi, LongTextGrowsWithoutLoss)
{
    std::string utf8;
    std::string ansi;
    for (int i = 0; i < 2000; ++i) {
        utf8 += "½ż";  // ½ transliterates to several characters
        ansi += toAnsi("½") + "\xBF";
    }
    EXPECT_GT(toAnsi("½").size(), 1u);
    EXPECT_EQ(toAnsi(utf8), ansi);
}

TEST(FromAnsi, EveryByteDecodes)
{
    const Case cases[] = {
        {"empty", "", ""},
        {"polish", "ąćęłńóśźżĄĆĘŁŃÓŚŹŻ",
         "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF"},
        {"undefined bytes are C1 controls", "\u0081\u0083\u0088\u0090\u0098",
         "\x81\x83\x88\x90\x98"},
        {"odd byte keeps the rest", "Imię\u0081Nazwisko", "Imi\xEA\x81Nazwisko"},
    };
    for (const Case& c : cases) EXPECT_EQ(fromAnsi(c.ansi), c.utf8) << c.name;

    for (int b = 1; b < 256; ++b) {
        const std::string decoded = fromAnsi(std::string(1, static_cast<char>(b)));
        EXPECT_FALSE(decoded.empty()) << b;
        if (b < 0x80) {
            EXPECT_EQ(decoded, std::string(1, static_cast<char>(b)));
        }
    }
}

TEST(FromAnsiField, StopsAtNulOrTheFieldsEnd)
{
    const char withNul[8] = {'a', 'b', '\0', 'c', 'd', 'e', 'f', 'g'};
    EXPECT_EQ(fromAnsiField(withNul, sizeof withNul), "ab");
    const char full[4] = {'\xA3', 'o', 'd', 'z'};  // no NUL: the whole field, nothing beyond
    EXPECT_EQ(fromAnsiField(full, sizeof full), "Łodz");
}

}  // namespace
}  // namespace kalmoro
