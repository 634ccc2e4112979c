/*
 * Asks the library about single numbers through check() and compares the record, the reported
 * length and the document with the expected answers. LoggedIn opens the session that the answers
 * depend on. On top of it stand two tables of numbers, separate tests for the made-up numbers, and
 * a walk over kCases. The tables here repeat values that kCases also holds, so a change to a row
 * there may need one here.
 */
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "Cases.h"
#include "SimulatorCalls.h"

namespace kalmoro::sim::test {
namespace {

// Without a login every number would be answered as an error with length 0, so a failed one is
// fatal: the ASSERT in SetUp() keeps the test body from running.
class LoggedIn : public SimulatorTest {
protected:
    void SetUp() override
    {
        SimulatorTest::SetUp();
        ASSERT_TRUE(login("TEST", kPassword, "123456789", 1, false).ok);
    }
};

struct NumberCase {
    const char* name;
    std::string pesel;
    bool valid;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class CheckDigit : public LoggedIn, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(CheckDigit, InvalidNumbersAreErrorsAndValidOnesAreAnswered)
{
    const NumberCase& c = GetParam();
    const CheckReply reply = check(c.pesel);
    if (!c.valid) {
        EXPECT_EQ(reply.record.Status, KALMORO_BLAD);
        EXPECT_EQ(reply.length, 0);
        return;
    }
    EXPECT_EQ(reply.record.Status, KALMORO_BRAK_W_CWU);
    EXPECT_TRUE(documentHas(reply, "<ns2:status_cwu>0</ns2:status_cwu><ns2:numer_pesel>" + c.pesel +
                                       "</ns2:numer_pesel>"));
}

// The first ten digits are weighted 1, 3, 7, 9, 1, 3, 7, 9, 1, 3, and the last digit brings the
// sum to a multiple of ten. 44051401359 sums to 101 and so needs 9; with its last two digits
// swapped the sum is 113, which needs 7, not 5. 85123100020 sums to 60, where the digit must be 0
// and not 10. 99999900006 sums to 216 and would need 4.
const NumberCase kNumberCases[] = {
    {"ValidMaleBornIn1944", "44051401359", true},
    {"ValidFemaleBornIn1902", "02070803628", true},
    {"ValidWithCheckDigitZero", "85123100020", true},
    {"ValidBornIn1990", "90090515836", true},
    {"AllZeros", "00000000000", true},
    {"WrongCheckDigit", "44051401358", false},
    {"TwoDigitsSwapped", "44051401395", false},
    {"TenDigits", "4405140135", false},
    {"TwelveDigits", "440514013590", false},
    {"Empty", "", false},
    {"LetterInside", "4405140135a", false},
    {"LeadingBlank", " 44051401359", false},
    {"TrailingBlank", "44051401359 ", false},
    {"ArabicIndicDigitsInUtf8", "\xD9\xA4\xD9\xA4\xD9\xA0\xD9\xA5\xD9\xA1\xD9\xA4", false},
    {"BytesThatAreNoText", "\xFF\xFE\x80\x81\x98\x9D\xC0\xC1\xF5\xF8\xFF", false},
    {"ArtificialLookingButUnknown", "99999900006", false},
};

// GoogleTest builds the test names from these, so each must be unique within its table and made of
// letters and digits, with no blanks.
INSTANTIATE_TEST_SUITE_P(Simulator, CheckDigit, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An absent statusCwu makes the test stop after the record and the zero length; an absent
// statusUbezp makes it stop once the pacjent part is known to be missing. oznRec and note matter
// only when both are present.
struct RegisterCase {
    const char* name;
    std::string pesel;
    std::uint8_t status;
    std::string imie;  // UTF-8
    std::string nazwisko;
    std::optional<int> statusCwu;    // absent: no document
    std::optional<int> statusUbezp;  // absent: no pacjent part
    std::string oznRec{};            // status_ubezp's mark
    std::string note{};              // kod of the one informacja
};

void PrintTo(const RegisterCase& c, std::ostream* os) { *os << c.name; }

// Matched in full, up to the closing quote of wartosc, so the simulator's text and this one must
// change together.
const std::string kUkrNote =
    "Pacjent posiada uprawnienie do świadczeń opieki zdrowotnej na mocy Ustawy z dnia 12 marca "
    "2022 r. o pomocy obywatelom Ukrainy w związku z konfliktem zbrojnym na terytorium tego "
    "państwa";

class ServiceAnswers : public LoggedIn, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(ServiceAnswers, AsTheTestEnvironmentGivesThem)
{
    const RegisterCase& c = GetParam();
    const CheckReply reply = check(c.pesel);
    EXPECT_EQ(reply.record.Status, c.status);
    EXPECT_EQ(reply.imie(), c.imie);
    EXPECT_EQ(reply.nazwisko(), c.nazwisko);
    if (!c.statusCwu) {
        EXPECT_EQ(reply.length, 0);
        return;
    }
    EXPECT_TRUE(documentHas(reply, "<ns2:status_cwu>" + std::to_string(*c.statusCwu) +
                                       "</ns2:status_cwu><ns2:numer_pesel>" + c.pesel +
                                       "</ns2:numer_pesel>"));
    EXPECT_EQ(documentHas(reply, "<ns2:pacjent>"), c.statusUbezp.has_value());
    if (!c.statusUbezp) return;
    // With no mark the tag must close right after its name, so an unexpected ozn_rec breaks the
    // match too. The names follow without a gap, which fixes the order of the elements.
    const std::string mark = c.oznRec.empty() ? "" : " ozn_rec=\"" + c.oznRec + "\"";
    const std::string names = "<ns2:imie>" + c.imie + "</ns2:imie><ns2:nazwisko>" + c.nazwisko +
                              "</ns2:nazwisko>";
    EXPECT_TRUE(documentHas(reply, "<ns2:status_ubezp" + mark + ">" +
                                       std::to_string(*c.statusUbezp) + "</ns2:status_ubezp>" + names));
    if (c.note.empty()) {
        EXPECT_FALSE(documentHas(reply, "<ns2:informacja "));
        return;
    }
    EXPECT_TRUE(documentHas(reply, names + "<ns2:informacje_dodatkowe><ns2:informacja kod=\"" +
                                       c.note + "\" poziom=\"I\" wartosc=\""));
    // Only the UKR text is compared whole. Its match runs on to the end of pacjent, which shows
    // that no second informacja follows.
    if (c.note == "UKR") {
        EXPECT_TRUE(documentHas(reply, "wartosc=\"" + kUkrNote +
                                           "\"/></ns2:informacje_dodatkowe></ns2:pacjent>"));
    }
}

// The record's Status and the document's status_cwu are separate values: 00060958187 has Status 0
// with status_cwu -1, and 99999900005 has Status 3, the error, and still a document.
const RegisterCase kRegisterCases[] = {
    {"Insured", "79060804378", 1, "ImięTAK", "NazwiskoTAK", 1, 1},
    {"InsuredMarkedDn", "19323197971", 1, "ImięTAK", "NazwiskoTAK", 1, 1, "DN"},
    {"InsuredUnderUkrainianAct", "03070665355", 1, "ImięUKR", "NazwiskoUKR", 1, 1, "", "UKR"},
    {"ChildUnderUkrainianAct", "20220178293", 1, "ImięUKR", "NazwiskoUKR", 1, 1, "", "UKR"},
    {"AdultUnderUkrainianAct", "00262656829", 1, "ImięUKR", "NazwiskoUKR", 1, 1, "", "UKR"},
    {"NotInsured", "55021562501", 2, "ImięNIE", "NazwiskoNIE", 1, 0},
    {"NotInRegister", "01010153201", 0, "", "", 0, std::nullopt},
    {"PeselCancelled", "00060958187", 0, "", "", -1, std::nullopt},
    {"DailyLimitExceeded", "50323199945", 3, "", "", std::nullopt, std::nullopt},
    {"AdministrativeBlock", "50323199952", 3, "", "", std::nullopt, std::nullopt},
    {"TemporarilyLocked", "50323199983", 3, "", "", std::nullopt, std::nullopt},
    {"AnyOtherValidNumber", "44051401359", 0, "", "", 0, std::nullopt},
    {"ArtificialFullBuffer", "99999900002", 1, "ImięTAK", "NazwiskoTAK", 1, 1, "", "SYM"},
    {"ArtificialNotInsuredWithoutDocument", "99999900003", 2, "ImięNIE", "NazwiskoNIE",
     std::nullopt, std::nullopt},
    {"ArtificialUnknownStatus", "99999900004", 4, "", "", 0, std::nullopt},
    {"ArtificialErrorWithDocument", "99999900005", 3, "", "", 0, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Simulator, ServiceAnswers, ::testing::ValuesIn(kRegisterCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SimulatorArtificial = LoggedIn;

std::size_t characters(const std::string& utf8)
{
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character counts
    // once: ż is C5 BC, of which only C5 is counted.
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

TEST_F(SimulatorArtificial, LongestNamesEndInTheLastByteOfTheirFields)
{
    const CheckReply reply = check("99999900001");
    EXPECT_EQ(reply.record.Status, KALMORO_UBEZPIECZONY);
    for (const char* field : {reply.record.Imie, reply.record.Nazwisko}) {
        EXPECT_EQ(field[KALMORO_TEXT_FIELD - 1], '\0');
        EXPECT_EQ(std::strlen(field), KALMORO_TEXT_FIELD - 1);
    }
    // CP1250 has one byte for each character, so 255 characters and the NUL take 256 bytes. The
    // Polish letters looked for below take two bytes in UTF-8, so a limit applied to UTF-8 bytes
    // would leave fewer than 255 characters.
    EXPECT_EQ(characters(reply.imie()), 255u);
    EXPECT_EQ(characters(reply.nazwisko()), 255u);
    EXPECT_NE(reply.imie().find("ż"), std::string::npos);
    EXPECT_NE(reply.nazwisko().find("Ł"), std::string::npos);
    EXPECT_TRUE(documentHas(reply, "<ns2:imie>" + reply.imie() + "</ns2:imie><ns2:nazwisko>" +
                                       reply.nazwisko() + "</ns2:nazwisko>"));
}

TEST_F(SimulatorArtificial, ConfirmationFillsTheWholeBuffer)
{
    const CheckReply reply = check("99999900002");
    EXPECT_EQ(reply.record.Status, KALMORO_UBEZPIECZONY);
    EXPECT_EQ(reply.length, KALMORO_CONFIRMATION_MAX);
    EXPECT_TRUE(documentHas(reply, "...\"/></ns2:informacje_dodatkowe></ns2:pacjent></ns2:status_cwu_odp>"));
    // UTF-16 with the low byte first ends in '>' and a zero byte. The explicit count of 2 keeps
    // that zero, where a plain literal would end before it.
    EXPECT_EQ(reply.document().substr(KALMORO_CONFIRMATION_MAX - 2), std::string(">\0", 2))
        << "the root's end is the buffer's end";
}

TEST_F(SimulatorArtificial, NotInsuredWithoutConfirmation)
{
    const CheckReply reply = check("99999900003");
    EXPECT_EQ(reply.record.Status, KALMORO_NIEUBEZPIECZONY);
    EXPECT_EQ(reply.imie(), "ImięNIE");
    EXPECT_EQ(reply.nazwisko(), "NazwiskoNIE");
    EXPECT_EQ(reply.length, 0);
}

TEST_F(SimulatorArtificial, UnknownStatusComesWithAConfirmation)
{
    const CheckReply reply = check("99999900004");
    // 4 lies outside the statuses 0 to 3 of the other answers, yet a confirmation comes with it,
    // so neither can be inferred from the other.
    EXPECT_EQ(reply.record.Status, 4);
    EXPECT_TRUE(documentHas(reply, "<ns2:status_cwu>0</ns2:status_cwu>"));
}

TEST_F(SimulatorArtificial, ErrorComesWithAConfirmationLength)
{
    const CheckReply reply = check("99999900005");
    EXPECT_EQ(reply.record.Status, KALMORO_BLAD);
    EXPECT_GT(reply.length, 0);
    EXPECT_LE(reply.length, KALMORO_CONFIRMATION_MAX);
}

TEST_F(SimulatorArtificial, MisbehavesWithinTheCallersMemory)
{
    const CheckReply reply = check("99999900009");
    EXPECT_EQ(reply.record.Status, KALMORO_UBEZPIECZONY);
    // memchr stops at the field's size, whereas strlen would run past a field that has no NUL.
    EXPECT_EQ(std::memchr(reply.record.Imie, '\0', KALMORO_TEXT_FIELD), nullptr);
    EXPECT_EQ(std::memchr(reply.record.Nazwisko, '\0', KALMORO_TEXT_FIELD), nullptr);
    // This is the most a uint16_t can hold and more than the buffer has, so here the length must
    // not serve as a read limit.
    EXPECT_EQ(reply.length, 65535);
}

TEST_F(SimulatorArtificial, NeedASessionLikeAnyOtherNumber)
{
    // The library tests the session before it looks at the number, so the made-up answers are not
    // reached after a logout.
    Kalmoro_Logout();
    for (const char* pesel : {"99999900001", "99999900002", "99999900003", "99999900004",
                              "99999900005", "99999900009"}) {
        const CheckReply reply = check(pesel);
        EXPECT_EQ(reply.record.Status, KALMORO_BLAD) << pesel;
        EXPECT_EQ(reply.length, 0) << pesel;
    }
}

// Every row of the table the documents list, as the tester sees its answer.
TEST_F(LoggedIn, EveryListedCaseAnswersAsItsRowSays)
{
    for (const sim::Case& c : sim::kCases) {
        SCOPED_TRACE(std::string(c.pesel));
        const CheckReply reply = check(std::string(c.pesel));
        EXPECT_EQ(reply.record.Status, c.status);
        EXPECT_EQ(reply.length > 0, c.statusCwu.has_value());
        // Names of full length and names without a NUL have tests of their own above; the latter
        // cannot be read as C strings at all.
        if (c.namesLength == 0 && !c.misbehaves) {
            EXPECT_EQ(reply.imie(), c.imie);
            EXPECT_EQ(reply.nazwisko(), c.nazwisko);
        }
        if (c.statusCwu && c.note != sim::Note::FullBuffer) {
            EXPECT_TRUE(documentHas(reply, "<ns2:status_cwu>" + std::to_string(*c.statusCwu) +
                                               "</ns2:status_cwu>"));
        }
    }
}

}  // namespace
}  // namespace kalmoro::sim::test
