/*
 * Checks the rules of a number field whose range is 1 to 16, as plain functions over UTF-16 text
 * with no window involved. Typed or committed characters are filtered first, the text is read as a
 * number, and stepping or losing the focus brings that number into the range. Reading itself does
 * not clamp, so each table states its own result for text that is out of range or no number at
 * all.
 */
#include "OddzialRules.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace kalmoro::oddzial {
namespace {

// Makes UTF-16 text printable in a failure message: ASCII units pass through and each other unit
// becomes one '?', so a full-width digit shows as "?". The quotes keep the spaces of " 5" and "5 "
// visible.
std::string shown(std::u16string_view text)
{
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return "\"" + out + "\"";
}

// What a text reads as, and what losing the focus makes of it.
TEST(OddzialRules, TextReadAndPulledIntoTheRange)
{
    // An empty optional means the text is not rewritten, which differs from rewriting it to the
    // number it reads as: "05" reads as 5 and still stays "05".
    constexpr std::optional<std::int32_t> stays;
    const struct {
        std::u16string text;
        std::int32_t number;
        std::optional<std::int32_t> afterFocusLost;
    } cases[] = {
        {u"1", 1, stays},
        {u"12", 12, stays},
        {u"16", 16, stays},
        {u"+5", 5, stays},
        {u"05", 5, stays},
        {u"20", 20, 16},
        {u"17", 17, 16},
        {u"0", 0, 1},
        {u"-0", 0, 1},
        {u"-7", -7, 1},
        {u"2147483647", INT32_MAX, 16},
        {u"-2147483648", INT32_MIN, 1},
        // No whole number: read as 1 and left as it stands.
        {u"99999999999", 1, stays},
        {u"2147483648", 1, stays},
        {u"2.5", 1, stays},
        {u"2,5", 1, stays},
        {u"-", 1, stays},
        {u"+", 1, stays},
        {u"+-5", 1, stays},
        {u"", 1, stays},
        {u"abc", 1, stays},
        {u" 5", 1, stays},
        {u"5 ", 1, stays},
        {u"0x10", 1, stays},
        {u"\uFF11", 1, stays},  // a full-width digit
        {u"\u0663", 1, stays},  // an Arabic-Indic digit
    };
    // The two results part outside the range: "20" reads as 20, and only losing the focus turns it
    // into 16.
    for (const auto& c : cases) {
        EXPECT_EQ(number(c.text), c.number) << shown(c.text);
        EXPECT_EQ(afterFocusLost(c.text), c.afterFocusLost) << shown(c.text);
    }
}

// A character is judged alone, against the separator passed in. An accepted one need not lead to a
// number: the separator goes in although "2.5" and "2,5" both read as 1.
TEST(OddzialRules, TypedCharacters)
{
    const struct {
        char16_t typed;
        std::u16string separator;
        bool accepted;
    } cases[] = {
        {u'0', u".", true},      {u'9', u".", true},      {u'+', u".", true},
        {u'-', u".", true},      {u'.', u".", true},      {u',', u",", true},
        {u',', u".", false},     {u'.', u",", false},     {u'a', u".", false},
        {u' ', u".", false},     {u'\u0105', u".", false},  // ą
        {u'\u066B', u"\u066B", true},  // Arabic decimal separator, where it is the user's
        {u'\uFF11', u".", false},      // full-width 1
        {u'\r', u".", false},    {u'\n', u".", false},    // Enter
        {u'\b', u".", true},     {u'\t', u".", true},     {u'\x16', u".", true},  // Ctrl+V
        {u'\x1B', u".", true},   {u'\x7F', u".", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepts(c.typed, c.separator), c.accepted)
            << "U+" << std::hex << int(c.typed) << " with " << shown(c.separator);
}

// One refused character refuses the whole text, so "1é" does not go in as "1". Empty text has
// nothing to refuse and passes.
TEST(OddzialRules, CommittedTextGoesInOnlyWhole)
{
    EXPECT_TRUE(acceptsAll(u"7", u","));
    EXPECT_TRUE(acceptsAll(u"-1,5", u","));
    EXPECT_TRUE(acceptsAll(u"", u","));
    EXPECT_FALSE(acceptsAll(u"1\u00E9", u","));  // 1é
    EXPECT_FALSE(acceptsAll(u"\u00E9", u","));
    EXPECT_FALSE(acceptsAll(u"1\r", u","));
}

TEST(OddzialRules, StepsStayInTheRange)
{
    const struct {
        std::u16string text;
        int steps;
        std::int32_t after;
    } cases[] = {
        {u"5", 1, 6},
        {u"5", -1, 4},
        {u"15", 1, 16},
        {u"16", 1, 16},
        {u"2", -1, 1},
        {u"1", -1, 1},
        {u"40", -1, 16},  // from outside the range a step lands on the nearer bound
        {u"-40", 1, 1},
        {u"abc", 1, 2},   // a text that is no number steps from 1
        {u"abc", -1, 1},
        {u"2147483647", INT_MAX, 16},
        {u"-2147483648", INT_MIN, 1},
        {u"5", 0, 5},
    };
    // The step is added before the clamp: "40" by -1 gives 39, then 16. The INT_MAX case sums to
    // 4294967294, which a 32-bit sum could not hold, so the addition needs a wider type or a check
    // beforehand.
    for (const auto& c : cases)
        EXPECT_EQ(stepped(c.text, c.steps), c.after) << shown(c.text) << " by " << c.steps;
}

}  // namespace
}  // namespace kalmoro::oddzial
