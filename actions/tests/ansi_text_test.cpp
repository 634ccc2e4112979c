/*
 * Compares UTF-8 to ANSI conversion, and the way back, with byte strings written out by hand in
 * tables. The fixture checks the code page before each of its tests, since the expected bytes hold
 * for 1250. One table runs through toAnsi and the other through fromAnsi, and a loop joins both by
 * sending single bytes there and back. The field variant is tested apart, for where it stops
 * reading.
 */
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

// The expected bytes are CP1250's: Linux's stand-in, and Windows' ANSI code page where
// these tests run (Wine with LC_ALL=pl_PL.UTF-8).
class Cp1250 : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so a wrong code page gives
    // one clear message instead of many mismatched bytes.
    void SetUp() override { ASSERT_EQ(ansiCodePage(), 1250u) << "run with a Polish locale"; }
};

TEST_F(Cp1250, ToAnsiGivesOneByteForEachCharacter)
{
    // Bad input costs one '?' per byte: ED A0 80 gives three, while the valid four-byte character
    // in "a?b" gives one. "\xFF" stands apart from "b" because a hex escape would take the b as a
    // further digit.
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii", "TEST1 qwerty!@#", "TEST1 qwerty!@#"},
        {"polish", "ąćęłńóśźżĄĆĘŁŃÓŚŹŻ",
         "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF"},
        {"euro and quotes", "€ „x” –", "\x80 \x84x\x94 \x96"},
        {"closest match", "ñ", "n"},
        {"no match", "日本", "??"},
        {"beyond the basic plane", "a\U0001F600b", "a?b"},
        {"undefined bytes' code points", "\u0081\u0083\u0088\u0090\u0098",
         "\x81\x83\x88\x90\x98"},
        {"zero-width space", "a\u200Bb", "a?b"},
        {"invalid utf-8 keeps the rest", "a\xFF" "b\xC3", "a?b?"},
        {"overlong form", "\xC0\xAF", "??"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"cut short", "x\xE2\x82", "x??"},
    };
    for (const Case& c : cases) EXPECT_EQ(toAnsi(c.utf8), c.ansi) << c.name;
}

// Linux's transliteration would give " 1/2" and "ae"; Windows' best fit gives single
// characters where its tables have one.
TEST_F(Cp1250, ToAnsiNeverGivesSeveralBytesForOneCharacter)
{
    EXPECT_EQ(toAnsi("½æßﬁ").size(), 4u);
    EXPECT_EQ(toAnsi("x½").substr(0, 1), "x");
}

TEST_F(Cp1250, ToAnsiSameResultWhateverTheUserLocale)
{
    // Copied into a string because later setlocale calls may overwrite the buffer the returned
    // pointer leads to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    const std::string inC = toAnsi("ñą");
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::string inUtf8 = toAnsi("ñą");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(inC, "n\xB9");
    EXPECT_EQ(inUtf8, "n\xB9");
}

TEST_F(Cp1250, ToAnsiKeepsLongTextWhole)
{
    std::string utf8;
    std::string ansi;
    for (int i = 0; i < 3000; ++i) {
        // Five bytes in and two out per round, so 15000 bytes become 6000.
        utf8 += "日ż";
        ansi += "?\xBF";
    }
    EXPECT_EQ(toAnsi(utf8), ansi);
}

// What the library sends back goes back to it unchanged, whatever the byte.
TEST_F(Cp1250, EveryByteSurvivesARoundTrip)
{
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string decoded = fromAnsi(byte);
        EXPECT_FALSE(decoded.empty()) << b;
        EXPECT_EQ(toAnsi(decoded), byte) << b;
        if (b < 0x80) {
            EXPECT_EQ(decoded, byte) << b;
        }
    }
}

TEST_F(Cp1250, FromAnsiDecodesEveryByte)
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
