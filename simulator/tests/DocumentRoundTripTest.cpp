// What the simulator writes, read back by a real XML parser.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <ostream>
#include <string>

#include "Confirmation.h"

namespace kalmoro::sim::test {
namespace {

using namespace std::string_literals;

struct NameCase {
    const char* name;
    std::string written;  // UTF-8
    std::string read;     // what a parser gives back
};

// GoogleTest finds this by argument-dependent lookup, so a failing case shows its name instead of
// raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<NameCase> {};

TEST_P(RoundTrip, NamesAndNotesComeBackAsWritten)
{
    const NameCase& c = GetParam();
    sim::Confirmation content;
    content.statusCwu = 1;
    // One text goes into element and attribute fields alike, so both kinds of escaping meet the
    // same characters. It need not look like a real number or name.
    content.pesel = c.written;
    content.provider = {c.written, c.written, c.written};
    content.patient = sim::PatientPart{true, true, c.written, c.written, {{c.written, c.written, c.written}}};
    const auto bytes = sim::buildConfirmation(
        content, {"2026-12-15T10:31:06.756+01:00", "2026-12-15+01:00"}, "L1712M01200000001");
    ASSERT_TRUE(bytes);

    pugi::xml_document doc;
    // The encoding is named so that pugixml does not guess it. parse_default also normalises line
    // ends and turns white space in attributes into blanks, so a carriage return or tab survives
    // only if it was written as a character reference.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes->data(), bytes->size(), pugi::parse_default | pugi::parse_declaration,
                        pugi::encoding_utf16_le);
    ASSERT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
    // pugixml does not resolve namespaces, so the prefix is part of the name. A missing child
    // gives a null node with empty text, which fails the comparison below instead of crashing.
    const pugi::xml_node root = doc.child("ns2:status_cwu_odp");
    const pugi::xml_node pacjent = root.child("ns2:pacjent");
    const pugi::xml_node swiad = root.child("ns2:swiad");
    const pugi::xml_node info = pacjent.child("ns2:informacje_dodatkowe").child("ns2:informacja");
    // Each value is a C string and ends at its first NUL, so the expected texts must hold none.
    for (const char* text : {root.child("ns2:numer_pesel").text().get(),
                             swiad.child("ns2:id_swiad").text().get(),
                             swiad.child("ns2:id_ow").text().get(),
                             swiad.child("ns2:id_operatora").text().get(),
                             pacjent.child("ns2:imie").text().get(),
                             pacjent.child("ns2:nazwisko").text().get(),
                             info.attribute("kod").value(), info.attribute("poziom").value(),
                             info.attribute("wartosc").value()})
        EXPECT_EQ(text, c.read);
    EXPECT_STREQ(pacjent.child("ns2:status_ubezp").attribute("ozn_rec").value(), "DN");
}

// U+FFFD, the replacement character, in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// Characters that XML 1.0 forbids come back as one replacement each: four controls give four.
// Bytes that are not UTF-8 do so byte by byte. The s suffix keeps the NUL inside its string, and
// the split literal stops \x1F from taking the b as a third hex digit.
const NameCase kNameCases[] = {
    {"Polish", "Zażółć Gęślą Jaźń", "Zażółć Gęślą Jaźń"},
    {"Markup", R"(<Jan> & "Anna" 'O'Brien')", R"(<Jan> & "Anna" 'O'Brien')"},
    {"LooksLikeMarkup", "</ns2:imie><ns2:imie>x", "</ns2:imie><ns2:imie>x"},
    {"EntitiesAsText", "&amp;&lt;&#60;&#x3C;", "&amp;&lt;&#60;&#x3C;"},
    {"CdataAndComments", "<![CDATA[x]]><!-- y -->", "<![CDATA[x]]><!-- y -->"},
    {"Whitespace", "\ta\r\nb\rc\n ", "\ta\r\nb\rc\n "},
    {"OnlyMarkup", "&<>\"'&<>\"'", "&<>\"'&<>\"'"},
    {"ControlsXmlCannotCarry", "a\x01\x02\x1B\x1F" "b",
     "a" + kReplacement + kReplacement + kReplacement + kReplacement + "b"},
    {"NulInside", "a\0b"s, "a" + kReplacement + "b"},
    {"DeleteAndC1", "\x7F\xC2\x85\xC2\x9F", "\x7F\xC2\x85\xC2\x9F"},
    {"NotUtf8", "\xB9\xE6\xEA", kReplacement + kReplacement + kReplacement},
    {"Emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
};

INSTANTIATE_TEST_SUITE_P(Simulator, RoundTrip, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalmoro::sim::test
