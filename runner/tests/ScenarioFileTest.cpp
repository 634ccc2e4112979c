/*
 * Checks how parseScenarios turns the text of a scenario file into accounts with their checks, and
 * how it refuses text it cannot accept. One test reads a well-formed file and compares the parsed
 * fields; a table of malformed texts drives the other, which expects a ScenarioError with the
 * right line and reason. Both go through parse, which supplies a fixed variable table in place of
 * the process's environment.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ScenarioFile.h"

namespace kalmoro::scenarios {
namespace {

const std::map<std::string, std::string> kEnvironment{{"KALMORO_PASSWORD", "tajne hasło"}};

// An empty optional stands for an unset variable; the UnsetVariable row relies on it for
// NOT_THERE.
std::optional<std::string> lookUp(const std::string& name)
{
    const auto it = kEnvironment.find(name);
    if (it == kEnvironment.end()) return std::nullopt;
    return it->second;
}

ScenarioFile parse(const std::string& text) { return parseScenarios(text, lookUp); }

const std::string kAccount =
    "account A-1\nlogin TEST\npassword qwerty!@#\nidentifier 123456789\nbranch 1\n";

TEST(ScenarioFile, ReadsAccountsAndTheirChecks)
{
    const ScenarioFile file = parse(
        "\xEF\xBB\xBF# comment\r\n"
        "account TEST-01\r\n"
        "  login   TEST  \n"
        "  password-env KALMORO_PASSWORD\n"
        "  identifier 123456789\n"
        "  branch 16\n"
        "  doctor yes\n"
        "  check 79060804378 | Pacjent ubezpieczony. | yes | DN, UKR ,IZOLACJA DOMOWA | yes\n"
        "\n"
        "  check 01010153201 | - | no | - | no\n"
        "account second\n"
        "login TEST1\n"
        "password  q w  \n"
        "identifier\n"
        "branch 15\n"
        "login-result Wystąpił błąd: Brak identyfikacji operatora.\n");
    // An assertion that ends the test here, since the indexing below needs both accounts.
    ASSERT_EQ(file.accounts.size(), 2u);
    const Account& a = file.accounts[0];
    EXPECT_EQ(a.line, 2);
    EXPECT_EQ(a.name, "TEST-01");
    EXPECT_EQ(a.login, "TEST");
    EXPECT_EQ(a.password, "tajne hasło");
    EXPECT_EQ(a.branch, 16);
    EXPECT_TRUE(a.doctor);
    EXPECT_EQ(a.loginResult, kLoggedIn);
    ASSERT_EQ(a.checks.size(), 2u);
    EXPECT_EQ(a.checks[0].line, 8);
    EXPECT_EQ(a.checks[0].status, "Pacjent ubezpieczony.");
    EXPECT_TRUE(a.checks[0].names);
    // Spaces around each comma go, those inside a code stay.
    EXPECT_EQ(a.checks[0].notes, (std::vector<std::string>{"DN", "UKR", "IZOLACJA DOMOWA"}));
    EXPECT_TRUE(a.checks[0].confirmation);
    // A dash reads as an empty status, whereas a part left blank is refused, as the EmptyStatus
    // row shows.
    EXPECT_EQ(a.checks[1].status, "");
    EXPECT_TRUE(a.checks[1].notes.empty());
    EXPECT_FALSE(a.checks[1].confirmation);

    const Account& b = file.accounts[1];
    // Outer spaces are trimmed and the inner one is kept. The bare identifier below reads as empty
    // and is no error.
    EXPECT_EQ(b.password, "q w");
    EXPECT_EQ(b.identifier, "");
    EXPECT_FALSE(b.doctor);
    EXPECT_EQ(b.loginResult, "Wystąpił błąd: Brak identyfikacji operatora.");
    EXPECT_TRUE(b.checks.empty());
}

struct Malformed {
    const char* name;
    std::string text;
    // The line the error must carry, counted from 1; 0 where the fault is that the whole text
    // holds no account. A missing setting is reported at its account's line.
    int line;
    // A fragment of the message, so its other wording can change without breaking the row.
    const char* what;
};

void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }

class MalformedFile : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedFile, IsRefusedWithItsLine)
{
    const Malformed& m = GetParam();
    try {
        parse(m.text);
        // Reached only if parse returned without throwing.
        FAIL() << "accepted";
    } catch (const ScenarioError& e) {
        EXPECT_EQ(e.line(), m.line) << e.what();
        EXPECT_NE(std::string(e.what()).find(m.what), std::string::npos) << e.what();
    }
}

// The Nul row passes its length, 15, because a string built from the bare literal would end at the
// NUL.
const Malformed kMalformed[] = {
    {"Empty", "", 0, "no account"},
    {"OnlyComments", "# nothing\n\n", 0, "no account"},
    {"SettingBeforeAccount", "login TEST\n", 1, "before any account"},
    {"UnknownSetting", kAccount + "colour blue\n", 6, "unknown setting \"colour\""},
    {"AccountNameWithSlash", "account ../x\n", 1, "account's name"},
    {"AccountNameEmpty", "account\n", 1, "account's name"},
    {"AccountNamedTwice", kAccount + kAccount, 6, "named twice"},
    {"NoLogin", "account A\npassword x\nidentifier 1\nbranch 1\n", 1, "has no login"},
    {"NoPassword", "account A\nlogin L\nidentifier 1\nbranch 1\n", 1, "no password"},
    {"NoBranch", "account A\nlogin L\npassword x\nidentifier 1\n", 1, "has no branch"},
    {"PasswordTwice", kAccount + "password-env KALMORO_PASSWORD\n", 6, "password twice"},
    {"UnsetVariable", "account A\npassword-env NOT_THERE\n", 2, "NOT_THERE is not set"},
    {"LoginTwice", kAccount + "login X\n", 6, "given twice"},
    {"BranchZero", "account A\nbranch 0\n", 2, "1 to 16"},
    {"BranchSeventeen", "account A\nbranch 17\n", 2, "1 to 16"},
    {"BranchWithText", "account A\nbranch 1a\n", 2, "1 to 16"},
    {"DoctorMaybe", "account A\ndoctor maybe\n", 2, "yes or no"},
    {"CheckFourParts", kAccount + "check 79060804378 | - | no | -\n", 6, "five parts"},
    {"CheckSixParts", kAccount + "check 79060804378 | - | no | - | no | x\n", 6, "five parts"},
    {"PeselTenDigits", kAccount + "check 7906080437 | - | no | - | no\n", 6, "eleven digits"},
    {"PeselWithLetter", kAccount + "check 7906080437X | - | no | - | no\n", 6, "eleven digits"},
    {"EmptyStatus", kAccount + "check 79060804378 |  | no | - | no\n", 6, "status line is empty"},
    {"NamesMaybe", kAccount + "check 79060804378 | - | some | - | no\n", 6, "names must be yes"},
    {"NoteWithoutConfirmation", kAccount + "check 79060804378 | - | no | DN | no\n", 6,
     "none is expected"},
    {"NoteEmptyCode", kAccount + "check 79060804378 | - | no | DN,,UKR | yes\n", 6,
     "separated by commas"},
    {"NotUtf8", kAccount + "identifier \xE9t\xE9\n", 6, "not UTF-8"},
    {"TruncatedUtf8", kAccount + "identifier \xC5\n", 6, "not UTF-8"},
    {"Nul", kAccount + std::string("identifier a\0b\n", 15), 6, "NUL"},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, MalformedFile, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalmoro::scenarios
