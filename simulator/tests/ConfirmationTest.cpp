/*
 * Gets confirmations from check() and parses them with pugixml to test their encoding, structure,
 * operation ids, agreement with the record and Polish times. The tests need the session that the
 * fixture's SetUp() opens, since without one there is no document to parse. The helpers turn a
 * node's children or attributes into lists, so that one comparison covers names, order and extras.
 */
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "Document.h"
#include "LocalZone.h"

namespace kalmoro::sim::test {
namespace {

std::vector<std::string> childNames(pugi::xml_node node)
{
    std::vector<std::string> names;
    for (pugi::xml_node child : node.children()) names.emplace_back(child.name());
    return names;
}

std::vector<std::string> attributeNames(pugi::xml_node node)
{
    std::vector<std::string> names;
    for (pugi::xml_attribute a : node.attributes()) names.emplace_back(a.name());
    return names;
}

// regex_match has to cover the whole text, so the patterns need no anchors and anything extra at
// either end fails.
bool matches(const char* text, const char* pattern)
{
    return std::regex_match(text, std::regex(pattern));
}

class SimulatorConfirmation : public SimulatorTest {
protected:
    void SetUp() override
    {
        SimulatorTest::SetUp();
        ASSERT_TRUE(login("TEST", kPassword, "123456789", 1, false).ok);
    }
};

TEST_F(SimulatorConfirmation, IsUtf16WithoutByteOrderMark)
{
    const CheckReply reply = check("03070665355");
    ASSERT_GE(reply.length, 2);
    EXPECT_EQ(reply.length % 2, 0);
    // In UTF-16 with the low byte first, '<' is 3C 00. A byte order mark would put FF FE here.
    EXPECT_EQ(reply.buffer[0], '<');
    EXPECT_EQ(reply.buffer[1], '\0');

    pugi::xml_document doc;
    ASSERT_TRUE(parseDocument(reply, doc));
    const pugi::xml_node decl = doc.first_child();
    // pugixml keeps the declaration only when told to with parse_declaration; parsed without it,
    // the first child would be the root element and the test would stop here.
    ASSERT_EQ(decl.type(), pugi::node_declaration);
    EXPECT_STREQ(decl.attribute("version").value(), "1.0");
    EXPECT_STREQ(decl.attribute("encoding").value(), "UTF-16");
}

TEST_F(SimulatorConfirmation, IsShapedLikeTheServicesAnswer)
{
    const CheckReply reply = check("03070665355");
    pugi::xml_document doc;
    ASSERT_TRUE(parseDocument(reply, doc));
    const pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.name(), "ns2:status_cwu_odp");
    // pugixml does not resolve namespaces: the prefix is part of each name, and xmlns:ns2 counts
    // as an ordinary attribute.
    EXPECT_EQ(attributeNames(root), (std::vector<std::string>{"xmlns:ns2", "data_czas_operacji",
                                                              "id_operacji"}));
    EXPECT_STREQ(root.attribute("xmlns:ns2").value(),
                 "https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5");
    EXPECT_TRUE(matches(root.attribute("id_operacji").value(), R"(L\d{4}M\d{11})"));
    const std::string when = root.attribute("data_czas_operacji").value();
    EXPECT_TRUE(matches(when.c_str(), R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+0[12]:00)"))
        << when;

    EXPECT_EQ(childNames(root), (std::vector<std::string>{"ns2:status_cwu", "ns2:numer_pesel",
                                                          "ns2:system_nfz", "ns2:swiad",
                                                          "ns2:pacjent"}));
    const pugi::xml_node system = root.child("ns2:system_nfz");
    EXPECT_EQ(attributeNames(system), (std::vector<std::string>{"nazwa", "wersja"}));
    EXPECT_STREQ(system.attribute("nazwa").value(), "eWUS");
    EXPECT_STREQ(system.attribute("wersja").value(), "symulator");

    const pugi::xml_node swiad = root.child("ns2:swiad");
    EXPECT_EQ(childNames(swiad),
              (std::vector<std::string>{"ns2:id_swiad", "ns2:id_ow", "ns2:id_operatora"}));
    EXPECT_STREQ(swiad.child("ns2:id_swiad").text().get(), "TEST3");
    EXPECT_STREQ(swiad.child("ns2:id_ow").text().get(), "01");
    EXPECT_STREQ(swiad.child("ns2:id_operatora").text().get(), "3");

    const pugi::xml_node pacjent = root.child("ns2:pacjent");
    EXPECT_EQ(childNames(pacjent),
              (std::vector<std::string>{"ns2:data_waznosci_potwierdzenia", "ns2:status_ubezp",
                                        "ns2:imie", "ns2:nazwisko", "ns2:informacje_dodatkowe"}));
    const pugi::xml_node info = pacjent.child("ns2:informacje_dodatkowe").child("ns2:informacja");
    EXPECT_EQ(attributeNames(info), (std::vector<std::string>{"kod", "poziom", "wartosc"}));
    const std::string validUntil = pacjent.child("ns2:data_waznosci_potwierdzenia").text().get();
    // The first 10 characters are the date and those from index 23 on are the offset, so
    // 2026-12-15T10:31:05.123+01:00 gives 2026-12-15+01:00.
    EXPECT_EQ(validUntil, when.substr(0, 10) + when.substr(23)) << "today, with the same offset";

    EXPECT_FALSE(doc.select_node("//*[local-name()='Signature']")) << "a simulator cannot sign";
}

TEST_F(SimulatorConfirmation, OperationIdsDifferBetweenChecks)
{
    std::vector<std::string> ids;
    // The first number is checked twice, so an id derived from the number alone would repeat.
    for (const char* pesel : {"79060804378", "79060804378", "55021562501", "01010153201"}) {
        pugi::xml_document doc;
        ASSERT_TRUE(parseDocument(check(pesel), doc));
        const std::string id = doc.document_element().attribute("id_operacji").value();
        for (const std::string& earlier : ids) EXPECT_NE(id, earlier);
        ids.push_back(id);
    }
}

// What the record and the parsed document must agree on, for any answer that has both.
void expectDocumentAgrees(const CheckReply& reply, const std::string& pesel)
{
    pugi::xml_document doc;
    ASSERT_TRUE(parseDocument(reply, doc));
    const pugi::xml_node root = doc.child("ns2:status_cwu_odp");
    EXPECT_STREQ(root.child("ns2:numer_pesel").text().get(), pesel.c_str());
    // A missing or empty element reads as 99, which cannot be taken for a real 0 or 1.
    const int statusCwu = root.child("ns2:status_cwu").text().as_int(99);
    const pugi::xml_node pacjent = root.child("ns2:pacjent");
    if (reply.record.Status == KALMORO_UBEZPIECZONY || reply.record.Status == KALMORO_NIEUBEZPIECZONY) {
        EXPECT_EQ(statusCwu, 1);
        // Status 2 in the record corresponds to status_ubezp 0 in the document, while Status 1 is
        // 1 in both.
        EXPECT_EQ(pacjent.child("ns2:status_ubezp").text().as_int(99),
                  reply.record.Status == KALMORO_UBEZPIECZONY ? 1 : 0);
        EXPECT_EQ(pacjent.child("ns2:imie").text().get(), reply.imie());
        EXPECT_EQ(pacjent.child("ns2:nazwisko").text().get(), reply.nazwisko());
    } else {
        EXPECT_NE(statusCwu, 1);
        EXPECT_FALSE(pacjent) << "only a patient in the register has a pacjent part";
    }
}

TEST_F(SimulatorConfirmation, EveryDocumentParsesAndAgreesWithTheRecord)
{
    // These numbers are all answered with a confirmation. 99999900003 has none, and 99999900009
    // claims a length beyond the buffer, so it has the next test to itself.
    for (const char* pesel : {"79060804378", "19323197971", "03070665355", "20220178293",
                              "00262656829", "55021562501", "01010153201", "00060958187",
                              "44051401359", "99999900001", "99999900002", "99999900004",
                              "99999900005"}) {
        SCOPED_TRACE(pesel);
        expectDocumentAgrees(check(pesel), pesel);
    }
}

TEST_F(SimulatorConfirmation, OverlongClaimStillLeavesAWholeDocumentInTheBuffer)
{
    CheckReply reply = check("99999900009");
    ASSERT_EQ(reply.length, 65535);
    // The claim is cut to the buffer's size before anything reads by it. The tail still parses
    // because the simulator fills it with UTF-16 blanks, which XML allows after the root element.
    reply.length = KALMORO_CONFIRMATION_MAX;
    pugi::xml_document doc;
    EXPECT_TRUE(parseDocument(reply, doc)) << "the whole buffer, read up to its end";
}

// Polish wall-clock time now, to the minute, and its offset, from the system's zone data.
struct WarsawNow {
    std::string minute;  // 2026-12-15T10:31
    std::string offset;  // +01:00
};

std::optional<WarsawNow> warsawNow()
{
    // An unknown zone name may quietly be taken as UTC and give a wrong expectation, so the caller
    // gets nothing and skips instead.
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Warsaw")) return std::nullopt;
    const LocalZone warsaw("Europe/Warsaw");
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char minute[32] = {};
    char z[8] = {};
    std::strftime(minute, sizeof minute, "%Y-%m-%dT%H:%M", &local);
    std::strftime(z, sizeof z, "%z", &local);
    // %z gives +0100 without a colon; its first three characters and the next two make +01:00.
    return WarsawNow{minute, std::string(z, 3) + ":" + std::string(z + 3, 2)};
}

// With one zone far ahead and one far behind, at least one has a different date from Poland at any
// hour, so use of the local date would show. At 10:31 in Warsaw in winter it is 23:31 the same day
// at UTC+14 and 22:31 the day before at UTC-11.
TEST_F(SimulatorConfirmation, TimesArePolishWhateverTheLocalZone)
{
    // POSIX zone strings count west as positive: these are UTC+14 and UTC-11.
    for (const char* zone : {"XYZ-14", "ABC+11"}) {
        // The minute may turn while the check runs, so the time is taken before and after it, and
        // either may match.
        const std::optional<WarsawNow> before = warsawNow();
        if (!before) GTEST_SKIP() << "no zone data for Europe/Warsaw";
        std::string when;
        std::string until;
        {
            const LocalZone local(zone);
            pugi::xml_document doc;
            ASSERT_TRUE(parseDocument(check("79060804378"), doc));
            const pugi::xml_node root = doc.document_element();
            when = root.attribute("data_czas_operacji").value();
            until = root.child("ns2:pacjent").child("ns2:data_waznosci_potwierdzenia").text().get();
        }
        const std::optional<WarsawNow> after = warsawNow();
        ASSERT_TRUE(after);
        // Fatal, because substr(23) below would throw on a text shorter than that.
        ASSERT_EQ(when.size(), 29u) << when;
        EXPECT_TRUE(when.starts_with(before->minute) || when.starts_with(after->minute))
            << when << " TZ=" << zone;
        EXPECT_TRUE(when.ends_with(before->offset) || when.ends_with(after->offset))
            << when << " TZ=" << zone;
        EXPECT_EQ(until, when.substr(0, 10) + when.substr(23)) << "TZ=" << zone;
    }
}

}  // namespace
}  // namespace kalmoro::sim::test
