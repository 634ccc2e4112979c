// UTF-8 one character at a time: what counts as well-formed, and that one bad byte costs
// one character, never the rest of the text.
#include <gtest/gtest.h>

#include <string>

#include "Utf8.h"

namespace kalmoro {
namespace {

// The malformed rows each reach a different refusal: no lead byte, too few bytes, a wrong
// continuation byte, or a decoded value out of bounds.
TEST(Utf8, FirstCharacterIsReadOnlyWhenWellFormed)
{
    const struct {
        const char* name;
        std::string text;
        char32_t code;
        std::size_t length;  // 0: not well-formed
    } cases[] = {
        {"ASCII", "a", U'a', 1},
        {"NUL", std::string(1, '\0'), 0, 1},
        {"two bytes", "\xC4\x85", U'ą', 2},
        {"three bytes", "\xE2\x82\xAC", U'€', 3},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
        {"highest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"empty", "", 0, 0},
        {"continuation byte first", "\x80", 0, 0},
        {"cut short", "\xE2\x82", 0, 0},
        {"continuation missing", "\xC4" "a", 0, 0},
        {"overlong slash", "\xC0\xAF", 0, 0},
        {"overlong three bytes", "\xE0\x80\xAF", 0, 0},
        {"surrogate", "\xED\xA0\x80", 0, 0},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", 0, 0},
        {"code page 1250 byte", "\xB9", 0, 0},
    };
    for (const auto& c : cases) {
        const Utf8Char got = firstUtf8Char(c.text);
        EXPECT_EQ(got.length, c.length) << c.name;
        // On failure only the length carries meaning, so the code is compared for well-formed rows
        // alone.
        if (c.length != 0) {
            EXPECT_EQ(got.code, c.code) << c.name;
        }
    }
}

TEST(Utf8, ABadByteBecomesOneReplacementCharacter)
{
    // B9 has no lead byte, and E2 82 lacks its third byte because b follows. E2 fails first, then
    // 82 fails on its own, hence two replacements there. The literal is split before b, which
    // would otherwise be read as another hex digit of the escape.
    const std::string text = "a\xB9\xC5\x82\xE2\x82" "b";
    std::u32string read;
    for (std::size_t at = 0; at < text.size();) read += takeUtf8Char(text, at);
    EXPECT_EQ(read, (std::u32string{U'a', 0xFFFD, U'ł', 0xFFFD, 0xFFFD, U'b'}));
}

TEST(Utf8, AppendingReadsBackTheSameCodePoints)
{
    // The values sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800,
    // 0xFFFD and 0x10000.
    for (const char32_t code : {U'\0', U'a', char32_t{0x7F}, char32_t{0x80}, U'ż', char32_t{0x7FF},
                                char32_t{0x800}, U'€', char32_t{0xFFFD}, char32_t{0x10000},
                                char32_t{0x10FFFF}}) {
        std::string text;
        appendUtf8(text, code);
        const Utf8Char back = firstUtf8Char(text);
        EXPECT_EQ(back.code, code) << std::hex << static_cast<unsigned long>(code);
        // Equal to the whole size, so appendUtf8 wrote one character and nothing after it.
        EXPECT_EQ(back.length, text.size()) << std::hex << static_cast<unsigned long>(code);
    }
}

TEST(Utf16le, EncodesEveryPlaneWithoutAByteOrderMark)
{
    using namespace std::string_literals;
    EXPECT_EQ(utf16le(""), "");
    // The s suffix keeps the zero byte; as a plain C string the expected value would end after one
    // byte.
    EXPECT_EQ(utf16le("<"), "<\0"s);
    EXPECT_EQ(utf16le("ąŻ"), "\x05\x01\x7B\x01"s);
    EXPECT_EQ(utf16le("\xEF\xBF\xBD"), "\xFD\xFF"s);
    EXPECT_EQ(utf16le("\xF0\x9F\x98\x80"), "\x3D\xD8\x00\xDE"s) << "a surrogate pair";
    // The same bytes as for a genuine U+FFFD above: the output does not tell the two apart.
    EXPECT_EQ(utf16le("\xFF"), "\xFD\xFF"s) << "no UTF-8";
}

}  // namespace
}  // namespace kalmoro
