// The simulator's own XML, the whole document byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "Confirmation.h"
#include "Utf8.h"
#include "XmlWriter.h"

namespace kalmoro::sim::test {
namespace {

// Covers both ways an element can end up without content: empty() gives the short form <c z=""/>,
// while open() followed at once by close() gives <d></d>. Attributes come out in the order they
// were passed, and an empty value is still written.
TEST(XmlWriter, NestsAndEscapesAttributes)
{
    sim::XmlWriter w("UTF-16");
    w.open("a", {{"x", "1<2"}, {"y", "\"q\""}});
    w.element("b", "t&t");
    w.empty("c", {{"z", ""}});
    w.open("d");
    w.close();
    w.close();
    w.close();  // one too many: nothing left to close
    EXPECT_EQ(w.text(), "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                        "<a x=\"1&lt;2\" y=\"&quot;q&quot;\"><b>t&amp;t</b><c z=\"\"/><d></d></a>");
}

// A fixed time keeps the expected bytes independent of the clock. The first text appears as
// data_czas_operacji, the second as data_waznosci_potwierdzenia.
sim::Stamp winterStamp() { return {"2026-12-15T10:31:06.756+01:00", "2026-12-15+01:00"}; }

// The base case that other tests copy and alter. Its patient is filled in, so they may reach
// through c.patient without a check.
sim::Confirmation insured()
{
    sim::Confirmation c;
    c.statusCwu = 1;
    c.pesel = "79060804378";
    c.provider = {"TEST3", "01", "3"};
    c.patient = sim::PatientPart{true, false, "ImięTAK", "NazwiskoTAK", {}};
    return c;
}

// Repeats the first text of winterStamp() and the operation id the test passes in, so these must
// be changed together.
constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
    "<ns2:status_cwu_odp xmlns:ns2=\"https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5\""
    " data_czas_operacji=\"2026-12-15T10:31:06.756+01:00\" id_operacji=\"L1712M01200000001\">";

TEST(ConfirmationDocument, IsShapedLikeTheServicesAnswer)
{
    const auto bytes = sim::buildConfirmation(insured(), winterStamp(), "L1712M01200000001");
    ASSERT_TRUE(bytes);
    const std::string expected =
        std::string(kHead) +
        "<ns2:status_cwu>1</ns2:status_cwu>"
        "<ns2:numer_pesel>79060804378</ns2:numer_pesel>"
        "<ns2:system_nfz nazwa=\"eWUS\" wersja=\"symulator\"/>"
        "<ns2:swiad><ns2:id_swiad>TEST3</ns2:id_swiad><ns2:id_ow>01</ns2:id_ow>"
        "<ns2:id_operatora>3</ns2:id_operatora></ns2:swiad>"
        "<ns2:pacjent>"
        "<ns2:data_waznosci_potwierdzenia>2026-12-15+01:00</ns2:data_waznosci_potwierdzenia>"
        "<ns2:status_ubezp>1</ns2:status_ubezp>"
        "<ns2:imie>ImięTAK</ns2:imie><ns2:nazwisko>NazwiskoTAK</ns2:nazwisko>"
        "</ns2:pacjent>"
        "</ns2:status_cwu_odp>";
    // The UTF-16LE conversion adds no byte order mark, so the document must begin directly with
    // the bytes of "<", 3C 00, even though its declaration says UTF-16.
    EXPECT_EQ(*bytes, utf16le(expected));
}

TEST(ConfirmationDocument, MarksAndNotesComeInTheServicesAttributeOrder)
{
    sim::Confirmation c = insured();
    c.patient->markedDn = true;
    c.patient->informacje.push_back({"UKR", "I", "a \"b\""});
    const auto bytes = sim::buildConfirmation(c, winterStamp(), "L1712M01200000001");
    ASSERT_TRUE(bytes);
    const std::string part =
        "<ns2:status_ubezp ozn_rec=\"DN\">1</ns2:status_ubezp>"
        "<ns2:imie>ImięTAK</ns2:imie><ns2:nazwisko>NazwiskoTAK</ns2:nazwisko>"
        "<ns2:informacje_dodatkowe>"
        "<ns2:informacja kod=\"UKR\" poziom=\"I\" wartosc=\"a &quot;b&quot;\"/>"
        "</ns2:informacje_dodatkowe></ns2:pacjent></ns2:status_cwu_odp>";
    const std::string tail = utf16le(part);
    // Stops the test here if the document is shorter than the tail; the unsigned subtraction below
    // would wrap and substr would throw.
    ASSERT_GE(bytes->size(), tail.size());
    EXPECT_EQ(bytes->substr(bytes->size() - tail.size()), tail);
}

TEST(ConfirmationDocument, WithoutAPatientEndsAfterTheProvider)
{
    // The patient is never set, so the expected tail goes straight from the provider's closing tag
    // to the root's. The number is text, which keeps its leading zeros.
    sim::Confirmation c;
    c.statusCwu = -1;
    c.pesel = "00060958187";
    c.provider = {"TEST15", "15", "5"};
    const auto bytes = sim::buildConfirmation(c, winterStamp(), "L0000M00000000000");
    ASSERT_TRUE(bytes);
    const std::string tail = utf16le(
        "<ns2:status_cwu>-1</ns2:status_cwu><ns2:numer_pesel>00060958187</ns2:numer_pesel>"
        "<ns2:system_nfz nazwa=\"eWUS\" wersja=\"symulator\"/><ns2:swiad><ns2:id_swiad>TEST15"
        "</ns2:id_swiad><ns2:id_ow>15</ns2:id_ow><ns2:id_operatora>5</ns2:id_operatora>"
        "</ns2:swiad></ns2:status_cwu_odp>");
    ASSERT_GE(bytes->size(), tail.size());
    EXPECT_EQ(bytes->substr(bytes->size() - tail.size()), tail);
}

TEST(ConfirmationDocument, ThatCannotFitIsNotMade)
{
    sim::Confirmation c = insured();
    // 2600 letters take 5200 bytes in UTF-16LE, so the name alone is already over the 5120 bytes
    // of the confirmation buffer.
    c.patient->imie = std::string(2600, 'x');
    EXPECT_FALSE(sim::buildConfirmation(c, winterStamp(), "L1712M01200000001"));
}

TEST(OperationId, HasTheServicesFormAndChanges)
{
    const std::string first = sim::nextOperationId();
    const std::string second = sim::nextOperationId();
    for (const std::string& id : {first, second}) {
        ASSERT_EQ(id.size(), 17u) << id;
        EXPECT_EQ(id[0], 'L') << id;
        EXPECT_EQ(id[5], 'M') << id;
        // The first non-digit after the L has to be the M at index 5, which leaves four digits
        // between them. With the length of 17, the next check makes the remaining 11 characters
        // digits too, as in L1712M01200000001.
        EXPECT_EQ(id.find_first_not_of("0123456789", 1), 5u) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789", 6), std::string::npos) << id;
    }
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace kalmoro::sim::test
