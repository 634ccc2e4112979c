// The misbehaving library's rows that leave the caller running, called as a program calls a
// library: loaded from its file, through its five functions. The crashing and hanging rows
// are the runner's own tests' to meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "LoadedKalmoro.h"
#include "ProgramFile.h"
#include "Utf8.h"
#include "pk_Kalmoro.h"

namespace kalmoro::test {
using kalmoro::scenarios::LoadedKalmoro;
namespace {

// What the caller's memory holds before a call, so that a byte left alone shows.
constexpr char kFill = '#';

constexpr char kPesel[] = "79060804378";
const std::string kImie = "Imi\xEA" "TAK";  // CP1250
const std::string kNazwisko = "NazwiskoTAK";
const std::string kNoNul(KALMORO_TEXT_FIELD, 'A');

// Each buffer as the caller lays it out, followed by bytes no library may write.
struct CheckMemory {
    TWynikSprawdzenia wynik;
    char afterWynik[16];
    char potwierdzenie[KALMORO_CONFIRMATION_MAX];
    char afterPotwierdzenie[16];
    std::uint16_t dlugosc;
};

struct LoginMemory {
    char blad[KALMORO_TEXT_FIELD];
    char afterBlad[16];
};

template <std::size_t N>
bool untouched(const char (&bytes)[N])
{
    return std::all_of(bytes, bytes + N, [](char c) { return c == kFill; });
}

// A text field up to its NUL, or all its bytes when it has none.
template <std::size_t N>
std::string fieldText(const char (&field)[N])
{
    return std::string(field, std::find(field, field + N, '\0'));
}

class MisbehavingLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib_.fault().empty()) << lib_.fault();
        lib_.create();
    }
    void TearDown() override
    {
        if (lib_.fault().empty()) lib_.destroy();
    }

    KalmoroBool logIn(const char* login, LoginMemory& m)
    {
        std::memset(&m, kFill, sizeof m);
        return lib_.login(login, "qwerty!@#", "123456789", 1, 0, m.blad);
    }

    CheckMemory check(const char* pesel)
    {
        CheckMemory m;
        std::memset(&m, kFill, sizeof m);
        lib_.sprawdz(pesel, &m.wynik, m.potwierdzenie, &m.dlugosc);
        return m;
    }

    // Loaded anew for each test, so each starts with nobody logged in.
    LoadedKalmoro lib_{programFile().folder + "/" + KALMORO_MISBEHAVING_FILE};
};

TEST_F(MisbehavingLibrary, LoginAnswersByTheLoginAndAFailureLogsOut)
{
    // Successes first, so that each failure has somebody to log out.
    const struct {
        const char* login;
        KalmoroBool result;
        std::optional<std::string> blad;  // its text when the result is false
        std::uint8_t statusAfter;         // of an ordinary number's check
    } cases[] = {
        {"TEST", 1, std::nullopt, KALMORO_UBEZPIECZONY},
        {"result2", 2, std::nullopt, KALMORO_UBEZPIECZONY},
        {"blad-no-nul", 0, std::string(KALMORO_TEXT_FIELD, 'x'), KALMORO_BLAD},
        {"TEST", 1, std::nullopt, KALMORO_UBEZPIECZONY},
        {nullptr, 0, "Nie podano loginu.", KALMORO_BLAD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login ? c.login : "no login");
        LoginMemory m;
        EXPECT_EQ(logIn(c.login, m), c.result);
        if (c.blad) {
            EXPECT_EQ(fieldText(m.blad), *c.blad);
        }
        EXPECT_TRUE(untouched(m.afterBlad));
        EXPECT_EQ(check(kPesel).wynik.Status, c.statusAfter);
    }
}

TEST_F(MisbehavingLibrary, BeforeAnyLoginOnlyTheChosenNumbersAnswer)
{
    const CheckMemory m = check(kPesel);
    EXPECT_EQ(m.wynik.Status, KALMORO_BLAD);
    EXPECT_EQ(fieldText(m.wynik.Imie), "");
    EXPECT_EQ(fieldText(m.wynik.Nazwisko), "");
    EXPECT_EQ(m.dlugosc, 0);
    EXPECT_TRUE(untouched(m.potwierdzenie));
    // A test that wants a misbehaving answer needs no login first.
    EXPECT_EQ(check("status7").wynik.Status, 7);
}

enum class Claim { Length, Max, LengthPlusOne };

TEST_F(MisbehavingLibrary, ChecksAnswerByTheNumber)
{
    LoginMemory login;
    ASSERT_EQ(logIn("TEST", login), 1);

    const struct {
        const char* name;
        std::string pesel;
        std::uint8_t status;
        std::string imie;  // as fieldText reads it
        std::string nazwisko;
        std::optional<std::string> numerPesel;  // the document's, as written; none: no document
        std::string statusUbezp;
        Claim claim;
    } cases[] = {
        {"status 7", "status7", 7, "", "", std::nullopt, "", Claim::Length},
        {"names with no NUL", "names-no-nul", 1, kNoNul, kNoNul, "names-no-nul", "1", Claim::Length},
        {"length past the buffer", "long-confirmation", 1, kImie, kNazwisko, "long-confirmation",
         "1", Claim::Max},
        {"odd length", "odd-confirmation", 1, kImie, kNazwisko, "odd-confirmation", "1",
         Claim::LengthPlusOne},
        {"another number's document", "wrong-pesel", 1, kImie, kNazwisko, kPesel, "1",
         Claim::Length},
        {"insured by the status, not by the document", "contradiction", 1, kImie, kNazwisko,
         "contradiction", "0", Claim::Length},
        {"names beside an error", "names-on-error", 3, "Jan", "Kowalski", std::nullopt, "",
         Claim::Length},
        {"names in UTF-8", "cp-utf8", 1, "Imi\xC4\x99", "Nazwisko", "cp-utf8", "1", Claim::Length},
        {"an ordinary number", kPesel, 1, kImie, kNazwisko, kPesel, "1", Claim::Length},
        {"a number XML must escape", "7906<0804&378", 1, kImie, kNazwisko, "7906&lt;0804&amp;378",
         "1", Claim::Length},
        {"a number too long for the buffer's document", std::string(3000, '9'), 3, "", "",
         std::nullopt, "", Claim::Length},
    };
    const std::string rootEnd = utf16le("</ns2:status_cwu_odp>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckMemory m = check(c.pesel.c_str());
        EXPECT_EQ(m.wynik.Status, c.status);
        EXPECT_EQ(fieldText(m.wynik.Imie), c.imie);
        EXPECT_EQ(fieldText(m.wynik.Nazwisko), c.nazwisko);
        EXPECT_TRUE(untouched(m.afterWynik));
        EXPECT_TRUE(untouched(m.afterPotwierdzenie));
        if (!c.numerPesel) {
            EXPECT_EQ(m.dlugosc, 0);
            continue;
        }
        const std::string_view buffer(m.potwierdzenie, sizeof m.potwierdzenie);
        const std::size_t end = buffer.find(rootEnd);
        ASSERT_NE(end, std::string_view::npos);
        const std::string_view document = buffer.substr(0, end + rootEnd.size());
        EXPECT_TRUE(document.starts_with(utf16le(
            "<?xml version=\"1.0\" encoding=\"UTF-16\"?><ns2:status_cwu_odp "
            "xmlns:ns2=\"https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5\"")))
            << "no BOM, the root in its namespace";
        EXPECT_NE(document.find(utf16le("<ns2:numer_pesel>" + *c.numerPesel + "</ns2:numer_pesel>")),
                  std::string_view::npos);
        EXPECT_NE(document.find(utf16le("<ns2:status_ubezp>" + c.statusUbezp + "</ns2:status_ubezp>")),
                  std::string_view::npos);
        const std::size_t claimed = c.claim == Claim::Max             ? 65535
                                    : c.claim == Claim::LengthPlusOne ? document.size() + 1
                                                                      : document.size();
        EXPECT_EQ(m.dlugosc, claimed);
    }
}

TEST_F(MisbehavingLibrary, MissingArgumentsGetAnErrorNotACrash)
{
    LoginMemory login;
    ASSERT_EQ(logIn("TEST", login), 1);
    const CheckMemory m = check(nullptr);
    EXPECT_EQ(m.wynik.Status, KALMORO_BLAD);
    EXPECT_EQ(m.dlugosc, 0);

    CheckMemory without;
    std::memset(&without, kFill, sizeof without);
    lib_.sprawdz(kPesel, nullptr, without.potwierdzenie, &without.dlugosc);
    lib_.sprawdz(kPesel, &without.wynik, without.potwierdzenie, nullptr);
    lib_.sprawdz(kPesel, &without.wynik, nullptr, &without.dlugosc);
    EXPECT_EQ(without.dlugosc, 0) << "no document without a buffer";
    EXPECT_EQ(lib_.login(nullptr, nullptr, nullptr, 0, 0, nullptr), 0);
}

}  // namespace
}  // namespace kalmoro::test
