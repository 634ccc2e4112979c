// The library's promises judged on a call's record: the messages quote what the document
// holds, and the library wrote every byte of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Contract.h"
#include "Utf8.h"

namespace kalmoro::scenarios {
namespace {

constexpr char kNs[] = "https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5";

struct Check {
    TWynikSprawdzenia wynik{};
    std::string document;  // UTF-16LE, no byte-order mark
    kalmoro::CallRecord record{kalmoro::LibraryCall::Sprawdz};

    Check(const std::string& ns, const std::string& pesel)
    {
        const std::string root = "ns2:status_cwu_odp";
        wynik.Status = KALMORO_UBEZPIECZONY;
        std::strcpy(wynik.Imie, "Jan");
        std::strcpy(wynik.Nazwisko, "Kowalski");
        document = kalmoro::utf16le(
            "<?xml version=\"1.0\" encoding=\"UTF-16\"?><" + root +
            " xmlns:ns2=\"" + ns + "\"><ns2:status_cwu>1</ns2:status_cwu>"
            "<ns2:numer_pesel>" + pesel + "</ns2:numer_pesel><ns2:pacjent><ns2:status_ubezp>1</ns2:status_ubezp>"
            "</ns2:pacjent></" + root + ">");
        record.pesel = "79060804378";
        record.wynik = &wynik;
        record.potwierdzenie = document.data();
        record.dlugosc = static_cast<std::uint16_t>(document.size());
    }
};

// A value that would end the table's row, reorder it, or fill the screen is shown escaped
// and cut: it can forge no row.
TEST(Contract, QuotesTheDocumentsValuesSafely)
{
    const struct {
        const char* name;
        std::string ns;
        std::string pesel;  // as the document's text, XML-escaped
        std::string shown;  // how the message shows it
    } cases[] = {
        {"line feed", kNs, "1\nPASS  forged row", "1\\nPASS  forged row"},
        {"direction override", kNs, "1\u202E2", "1\\u202E2"},
        {"next line (C1)", kNs, "1\u00852", "1\\u00852"},
        {"line separator", kNs, "1\u20282", "1\\u20282"},
        {"long", kNs, std::string(1500, '7'), std::string(200, '7') + "…"},
        {"a namespace named so", "urn:x\n\u202E", "79060804378", "namespace \"urn:x \\u202E\""},
    };
    for (const auto& c : cases) {
        Check check(c.ns, c.pesel);
        Judgement judged;
        judgeCall(check.record, judged);
        ASSERT_EQ(judged.breaches.size(), 1u) << c.name;
        const std::string& message = judged.breaches.front();
        EXPECT_NE(message.find(c.shown), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(message.find_first_of("\n\r"), std::string::npos) << c.name << ": " << message;
        for (const char* raw : {"\u202E", "\u0085", "\u2028"})
            EXPECT_EQ(message.find(raw), std::string::npos) << c.name << ": " << message;
        EXPECT_LT(message.size(), 400u) << c.name;
    }
}

}  // namespace
}  // namespace kalmoro::scenarios
