// A saved confirmation read by each system's parser: a good document gives its content, and a
// document the recipient's conforming parser would refuse is refused here too.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ConfirmationXml.h"
#include "ConfirmationXmlReading.h"
#include "Utf8.h"

namespace kalmoro::scenarios {
namespace {

// The Windows builds' tests run on Wine's XmlLite, which lets some faults pass that a
// conforming parser refuses; those rows are checked on Linux only.
#ifdef _WIN32
constexpr bool kWineXmlLite = true;
#else
constexpr bool kWineXmlLite = false;
#endif

// One element a line, so that a fault's line and column can be told by eye.
constexpr char kHead[] = R"(<?xml version="1.0" encoding="UTF-16"?>
<ns2:status_cwu_odp xmlns:ns2="https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5" id_operacji="L0001M00000000001">
<ns2:status_cwu>1</ns2:status_cwu>
<ns2:numer_pesel>02082642235</ns2:numer_pesel>
<ns2:system_nfz nazwa="eWUS" wersja="symulator"/>
)";
constexpr char kPatient[] = R"(<ns2:pacjent>
<ns2:status_ubezp ozn_rec="DN">1</ns2:status_ubezp>
<ns2:imie>Zdzisław</ns2:imie>
<ns2:nazwisko>Żółć-Gęślą</ns2:nazwisko>
<ns2:informacje_dodatkowe>
<ns2:informacja kod="UKR" poziom="I" wartosc="Pacjent z Ukrainy"/>
<ns2:informacja kod="IZOLACJA DOMOWA" poziom="O" wartosc="Izolacja domowa do 2024-05-20"/>
</ns2:informacje_dodatkowe>
</ns2:pacjent>
)";
// No newline follows the closing tag, so the row with blanks after the root adds its own.
const std::string kGood = std::string(kHead) + kPatient + "</ns2:status_cwu_odp>";

// Used by rows that must be refused but whose further wording is left open: a fault is compared
// for as many characters as the expectation has, here 21, and what the parser adds after that does
// not matter.
constexpr char kMalformed[] = "not well-formed XML: ";

// The good document with each `from` replaced by its `to`.
std::string changed(std::vector<std::pair<std::string, std::string>> edits)
{
    // The edits work in turn on one copy, so a later one sees what an earlier one left. Removing
    // "ns2:" spares "xmlns:ns2=", where an equals sign follows, and the next edit can then turn
    // that into "xmlns=".
    std::string document = kGood;
    for (const auto& [from, to] : edits) {
        std::size_t at = document.find(from);
        // A search text that no longer occurs would leave the document as it was, and the case
        // would quietly test something other than its name says. The failure is not fatal, so the
        // remaining edits and cases still run.
        if (at == std::string::npos) ADD_FAILURE() << "the good document has no " << from;
        // The search goes on behind the inserted text. The duplicate attribute's replacement
        // contains its own search text twice, so searching from the same place would never end.
        // For the same reason `from` must not be empty.
        for (; at != std::string::npos; at = document.find(from, at + to.size()))
            document.replace(at, from.size(), to);
    }
    return document;
}

// Puts the little-endian byte-order mark before the text, since the reader is given a file's bytes
// and the documents declare UTF-16 without naming a byte order.
std::string fileBytes(const std::string& utf8) { return "\xFF\xFE" + utf16le(utf8); }

// A row with content in `read` must be accepted and give the same four values; a row with nullopt
// must be refused with a fault that begins as given. The text in pieces still has to come out
// whole: 020826, 4, the reference to 2, 2 and the CDATA's 35 make 02082642235.
TEST(ConfirmationXml, ReadsWhatARecipientReadsAndRefusesWhatItRefuses)
{
    // The notes are ozn_rec's value followed by the kod of the informacja elements in document
    // order; their poziom and wartosc are not part of them. The last value is status_ubezp's text,
    // which stays empty when there is no patient.
    const ConfirmationContent insured{"1", "02082642235", {"DN", "UKR", "IZOLACJA DOMOWA"}, "1"};
    const struct {
        const char* name;
        std::string document;
        std::optional<ConfirmationContent> read;
        std::string fault;  // the fault's beginning when the document is refused
        bool wineLetsPass = false;
    } cases[] = {
        {"the simulator's shape", kGood, insured, ""},
        {"the default namespace instead of a prefix",
         changed({{"ns2:", ""}, {"xmlns:ns2=", "xmlns="}}), insured, ""},
        {"texts in pieces", changed({{">02082642235<", ">020826<!-- a break -->4&#50;2<![CDATA[35]]><"}}),
         insured, ""},
        {"blanks after the root", kGood + "\n\t\n", insured, ""},
        {"no patient, not in the register",
         changed({{">1</ns2:status_cwu>", ">0</ns2:status_cwu>"}, {kPatient, ""}}),
         ConfirmationContent{"0", "02082642235", {}, ""}, ""},

        {"a duplicate attribute", changed({{"ozn_rec=\"DN\"", "ozn_rec=\"DN\" ozn_rec=\"DN\""}}),
         std::nullopt, "not well-formed XML: duplicate attribute at line 7 column 32", true},
        {"a raw control character", changed({{"Zdzisław<", "Zdzisław\x01<"}}), std::nullopt,
         "not well-formed XML: not well-formed (invalid token) at line 8 column 19", true},
        {"a reference to a control character", changed({{"Zdzisław<", "Zdzisław&#1;<"}}),
         std::nullopt, "not well-formed XML: reference to invalid character number at line 8 column 19",
         true},
        {"a reference to a control character in an attribute",
         changed({{"Pacjent z Ukrainy", "Pacjent&#1;z Ukrainy"}}), std::nullopt, kMalformed},
        {"an unbound prefix", changed({{"ns2:imie", "ns3:imie"}}), std::nullopt,
         "not well-formed XML: unbound prefix at line 8 column 1", true},
        {"an undefined entity", changed({{"Żółć-Gęślą", "Żółć&nbsp;Gęślą"}}), std::nullopt,
         "not well-formed XML: undefined entity at line 9 column 19", true},
        {"an undefined entity in an attribute", changed({{"Pacjent z Ukrainy", "Pacjent&nbsp;z Ukrainy"}}),
         std::nullopt, kMalformed},
        {"a second root element",
         changed({{"</ns2:status_cwu_odp>",
                   "</ns2:status_cwu_odp>\n<ns2:status_cwu_odp xmlns:ns2=\"https://ewus.nfz.gov.pl/ws/"
                   "broker/ewus/status_cwu/v5\"/>"}}),
         std::nullopt, kMalformed},
        {"text after the root element", changed({{"</ns2:status_cwu_odp>", "</ns2:status_cwu_odp>\nkoniec"}}),
         std::nullopt, kMalformed},
        // Entities declared here would be unknown to the Windows reader, which prohibits the declaration.
        {"a document type declaration",
         changed({{"?>\n", "?>\n<!DOCTYPE ns2:status_cwu_odp [<!ENTITY jeden \"1\">]>\n"},
                  {">1</ns2:status_cwu>", ">&jeden;</ns2:status_cwu>"}}),
         std::nullopt, kMalformed},

        {"another root element", changed({{"ns2:status_cwu_odp", "ns2:status_cwu_pyt"}}), std::nullopt,
         "root is ns2:status_cwu_pyt in namespace \"https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5\", "
         "not status_cwu_odp in the status_cwu v5 namespace"},
        {"another namespace", changed({{"status_cwu/v5\"", "status_cwu/v4\""}}), std::nullopt,
         "root is ns2:status_cwu_odp in namespace \"https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v4\", "
         "not status_cwu_odp in the status_cwu v5 namespace"},
        {"no numer_pesel", changed({{"<ns2:numer_pesel>02082642235</ns2:numer_pesel>\n", ""}}),
         std::nullopt, "no numer_pesel"},
    };
    for (const auto& c : cases) {
        if (kWineXmlLite && c.wineLetsPass) continue;
        std::string fault;
        const std::optional<ConfirmationContent> got = readConfirmation(fileBytes(c.document), fault);
        if (c.read) {
            // This must be an ASSERT: the lines below look into the optional, which is empty when
            // the document was refused. It ends the test at that row, while a failed EXPECT lets
            // the later rows run.
            ASSERT_TRUE(got) << c.name << ": " << fault;
            EXPECT_EQ(got->statusCwu, c.read->statusCwu) << c.name;
            EXPECT_EQ(got->pesel, c.read->pesel) << c.name;
            EXPECT_EQ(got->notes, c.read->notes) << c.name;
            EXPECT_EQ(got->statusUbezp, c.read->statusUbezp) << c.name;
        } else {
            EXPECT_FALSE(got) << c.name;
            // A fault shorter than the expectation fails too, since substr then returns all there
            // is and the two strings differ.
            EXPECT_EQ(fault.substr(0, c.fault.size()), c.fault) << c.name;
        }
    }
}

// What both systems' parsers hand the reader, the reader judges alike: the paths it reads,
// and every message that is not the parser's own.
TEST(ConfirmationReading, JudgesTheElementsEitherParserHandsIt)
{
    const ConfirmationReading::Attribute none = [](std::string_view) { return std::nullopt; };
    const auto dn = [](std::string_view name) -> std::optional<std::string> {
        if (name == "ozn_rec") return "DN";
        return std::nullopt;
    };
    const std::string ns = kStatusCwuNamespace;
    // Builds a new reader for each list of events, so nothing read in one case carries over to the
    // next, and takes the verdict once the events are over.
    const auto read = [&](const std::function<void(ConfirmationReading&)>& events, std::string& fault) {
        ConfirmationReading r;
        events(r);
        return r.result(fault);
    };
    std::string fault;
    const auto good = read(
        [&](ConfirmationReading& r) {
            r.start("status_cwu_odp", ns, "ns2", none);
            r.start("numer_pesel", ns, "ns2", none);
            // A parser may hand over one element's text in several calls; the pieces have to be
            // joined, 0208 and 2642235, not replaced by the last.
            r.text("0208");
            r.text("2642235");
            r.end();
            // Here status_cwu comes after numer_pesel, the reverse of the document above, so the
            // reading may not rest on their order.
            r.start("status_cwu", ns, "ns2", none);
            r.text("1");
            r.end();
            r.start("pacjent", ns, "ns2", none);
            r.start("status_ubezp", ns, "ns2", dn);
            r.text("1");
            r.end();
            // The same local name in another namespace is no part of the document.
            r.start("status_ubezp", "urn:other", "x", dn);
            // Matching by local name alone would let this 0 overwrite the insured 1 and add a
            // second DN to the notes; the checks below would show both.
            r.text("0");
            r.end();
            r.end();
            r.end();
            // Blank text after the root is let pass, unlike the word in the refused cases.
            r.text("\n");
        },
        fault);
    ASSERT_TRUE(good) << fault;
    EXPECT_EQ(good->pesel, "02082642235");
    EXPECT_EQ(good->statusCwu, "1");
    EXPECT_EQ(good->statusUbezp, "1");
    EXPECT_EQ(good->notes, std::vector<std::string>{"DN"});

    const struct {
        const char* name;
        std::function<void(ConfirmationReading&)> events;
        std::string fault;
    } refused[] = {
        {"nothing", [](ConfirmationReading&) {}, "not well-formed XML: no root element"},
        {"unclosed", [&](ConfirmationReading& r) { r.start("status_cwu_odp", ns, "", none); },
         "not well-formed XML: the root element is not closed"},
        {"wrong root",
         [&](ConfirmationReading& r) {
             r.start("status_cwu_pyt", ns, "ns2", none);
             r.end();
         },
         "root is ns2:status_cwu_pyt in namespace \"" + ns + "\", not status_cwu_odp in the status_cwu v5 namespace"},
        {"second root",
         [&](ConfirmationReading& r) {
             r.start("status_cwu_odp", ns, "", none);
             r.end();
             r.start("status_cwu_odp", ns, "", none);
             r.end();
         },
         "not well-formed XML: a second root element"},
        {"text after the root",
         [&](ConfirmationReading& r) {
             r.start("status_cwu_odp", ns, "", none);
             r.end();
             r.text(" koniec");
         },
         "not well-formed XML: text outside the root element"},
        {"no status_cwu",
         [&](ConfirmationReading& r) {
             // This root lacks numer_pesel as well; the missing status_cwu is the one named.
             r.start("status_cwu_odp", ns, "", none);
             r.end();
         },
         "no status_cwu"},
    };
    for (const auto& c : refused) {
        std::string why;
        EXPECT_FALSE(read(c.events, why)) << c.name;
        // The whole message is compared here, not just its beginning, because the wording is the
        // reader's own and the same on both systems.
        EXPECT_EQ(why, c.fault) << c.name;
    }
}

}  // namespace
}  // namespace kalmoro::scenarios
