// XML text: every character either escaped, kept, or replaced, so that a conforming parser
// reads back what was meant.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "XmlText.h"

namespace kalmoro {
namespace {

// The name also becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct EscapeCase {
    const char* name;
    std::string in;
    std::string out;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of EscapeCase.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class Escaping : public ::testing::TestWithParam<EscapeCase> {};

// No parser runs here: the exact escaped bytes are compared.
TEST_P(Escaping, LeavesTextThatParsesBackToTheSame)
{
    EXPECT_EQ(escapeXml(GetParam().in), GetParam().out);
}

// A malformed sequence costs one U+FFFD per byte, so ED A0 80 gives three. The explicit length 7
// keeps the text beyond its zero byte. C2 A0 is U+00A0, just past the last C1 control, and stays
// as it is.
const EscapeCase kEscapeCases[] = {
    {"Plain", "ImięTAK", "ImięTAK"},
    {"Empty", "", ""},
    {"MarkupCharacters", R"(a&b<c>d"e'f)", "a&amp;b&lt;c&gt;d&quot;e'f"},
    {"AlreadyEscaped", "&amp;&#x41;", "&amp;amp;&amp;#x41;"},
    {"CdataEnd", "]]>", "]]&gt;"},
    {"WhitespaceControls", "a\tb\nc\rd", "a&#x9;b&#xA;c&#xD;d"},
    {"ControlsXmlCannotCarry", std::string("a\0b\x01\x1F\x0B\x0C", 7),
     "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"DeleteAndC1Controls", "\x7F\xC2\x80\xC2\x9F\xC2\xA0", "&#x7F;&#x80;&#x9F;\xC2\xA0"},
    {"NonCharacters", "\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"OutsideTheBasicPlane", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"LoneContinuationByte", "a\x80z", "a\xEF\xBF\xBDz"},
    {"Overlong", "\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"EncodedSurrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"BeyondUnicode", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"CutShortAtTheEnd", "a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"CodePageByte", "\xB9", "\xEF\xBF\xBD"},
};

// The lambda names each case after its row instead of its index.
INSTANTIATE_TEST_SUITE_P(Text, Escaping, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalmoro
