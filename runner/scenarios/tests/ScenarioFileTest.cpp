#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ScenarioFile.h"

namespace kalmoro::scenarios {
namespace {

const std::map<std::string, std::string> kEnvironment{{"KALMORO_PASSWORD", "tajne hasło"}};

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
    ASSERT_EQ(file.accounts.size(), 2u);
    const Account& a = file.accounts[0];
    EXPECT_EQ(a.line, 2);
    EXPECT_EQ(a.name, "TEST-01");
    EXPECT_EQ(a.settings.login, "TEST");
    EXPECT_EQ(a.settings.password, "tajne hasło");
    EXPECT_EQ(a.settings.branch, 16);
    EXPECT_TRUE(a.settings.doctor);
    // Login and checks alone: the login comes first, and a logout of no row of its own last.
    ASSERT_EQ(a.steps.size(), 4u);
    EXPECT_EQ(a.steps[0].kind, Step::Kind::Login);
    EXPECT_EQ(a.steps[0].settings.password, "tajne hasło");
    EXPECT_TRUE(a.steps[0].message.matches(kLoggedIn));
    const Step& insured = a.steps[1];
    EXPECT_EQ(insured.line, 8);
    EXPECT_EQ(insured.text, "79060804378");
    EXPECT_TRUE(insured.status.matches("Pacjent ubezpieczony."));
    EXPECT_TRUE(insured.names.matches("Jan Kowalski"));
    EXPECT_FALSE(insured.names.matches(""));
    EXPECT_EQ(insured.notes, (std::vector<std::string>{"DN", "UKR", "IZOLACJA DOMOWA"}));
    EXPECT_EQ(insured.confirmation, true);
    const Step& absent = a.steps[2];
    EXPECT_TRUE(absent.status.matches(""));
    EXPECT_FALSE(absent.status.matches("Jakiś błąd."));
    EXPECT_EQ(absent.notes, std::vector<std::string>{});
    EXPECT_EQ(absent.confirmation, false);
    EXPECT_EQ(a.steps[3].kind, Step::Kind::Logout);
    EXPECT_TRUE(a.steps[3].implicit);

    const Account& b = file.accounts[1];
    EXPECT_EQ(b.settings.password, "q w");
    EXPECT_EQ(b.settings.identifier, "");
    EXPECT_FALSE(b.settings.doctor);
    EXPECT_EQ(b.steps.size(), 2u);
    EXPECT_TRUE(b.steps[0].message.matches("Wystąpił błąd: Brak identyfikacji operatora."));
    EXPECT_FALSE(b.steps[0].message.matches(kLoggedIn));
}

TEST(ScenarioFile, ReadsStepsInAnyOrderWithTheirOwnSettings)
{
    const ScenarioFile file = parse(kAccount +
        "login-result Wystąpił błąd: *\n"
        "check 79060804378 | Jakiś błąd. | no | - | no\n"
        "login branch=0 doctor=yes password-env=KALMORO_PASSWORD | Zalogowany.\n"
        "login login=\"Zażółć \\\"gęślą\\\" jaźń\" branch=17\n"
        "check \"\" | any | any | any | any\n"
        "check \" 12|3 \" | Jakiś* | ImięTAK NazwiskoTAK | any | yes\n"
        "wait 5\n"
        "logout\n"
        "logout\n");
    const Account& a = file.accounts.at(0);
    ASSERT_EQ(a.steps.size(), 8u);
    using K = Step::Kind;
    const std::vector<K> kinds{K::Check, K::Login, K::Login, K::Check, K::Check, K::Wait, K::Logout, K::Logout};
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(a.steps[i].kind, kinds[i]) << i;

    const Step& own = a.steps[1];
    EXPECT_EQ(own.settings.login, "TEST");
    EXPECT_EQ(own.settings.password, "tajne hasło");
    EXPECT_EQ(own.settings.branch, 1) << "0 typed into the field becomes its least";
    EXPECT_TRUE(own.settings.doctor);
    EXPECT_TRUE(own.message.matches(kLoggedIn));
    EXPECT_FALSE(own.message.matches("Wystąpił błąd: x"));

    const Step& polish = a.steps[2];
    EXPECT_EQ(polish.settings.login, "Zażółć \"gęślą\" jaźń");
    EXPECT_EQ(polish.settings.password, "qwerty!@#");
    EXPECT_EQ(polish.settings.branch, 16) << "17 typed into the field becomes its most";
    EXPECT_TRUE(polish.message.matches("Wystąpił błąd: cokolwiek")) << "the account's own login-result";

    EXPECT_EQ(a.steps[3].text, "");
    EXPECT_TRUE(a.steps[3].status.matches("whatever"));
    EXPECT_EQ(a.steps[3].notes, std::nullopt);
    EXPECT_EQ(a.steps[3].confirmation, std::nullopt);
    EXPECT_EQ(a.steps[4].text, " 12|3 ");
    EXPECT_TRUE(a.steps[4].status.matches("Jakiś błąd."));
    EXPECT_FALSE(a.steps[4].status.matches("Pacjent"));
    EXPECT_TRUE(a.steps[4].names.matches("ImięTAK NazwiskoTAK"));
    EXPECT_FALSE(a.steps[4].names.matches("ImiÄ\u0099TAK NazwiskoTAK"));
    EXPECT_EQ(a.steps[5].seconds, 5);
    EXPECT_FALSE(a.steps[6].implicit);
}

struct Malformed {
    const char* name;
    std::string text;
    int line;
    const char* what;
};

void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }

class MalformedFile : public ::testing::TestWithParam<Malformed> {};

std::vector<ScenarioFault> faultsOf(const std::string& text, std::size_t* found = nullptr)
{
    try {
        parse(text);
    } catch (const ScenarioError& e) {
        if (found) *found = e.found();
        return e.faults();
    }
    ADD_FAILURE() << "accepted:\n" << text;
    return {};
}

std::string listed(const std::vector<ScenarioFault>& faults)
{
    std::string out;
    for (const ScenarioFault& f : faults) out += std::to_string(f.line) + ": " + f.what + "\n";
    return out;
}

// Among the file's faults, this one at its line (an account's missing settings are faults of
// its own, told at the account's line).
TEST_P(MalformedFile, IsRefusedWithItsLine)
{
    const Malformed& m = GetParam();
    const std::vector<ScenarioFault> faults = faultsOf(m.text);
    EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [&](const ScenarioFault& f) {
        return f.line == m.line && f.what.find(m.what) != std::string::npos;
    })) << listed(faults);
}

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
    {"CheckTextOnly", kAccount + "check 79060804378\n", 6, "five parts"},
    {"QuoteNotClosed", kAccount + "check \"7906 | - | no | - | no\n", 6, "no closing"},
    {"QuoteThenText", kAccount + "check \"7906\" x | - | no | - | no\n", 6, "followed by |"},
    {"EmptyStatus", kAccount + "check 79060804378 |  | no | - | no\n", 6, "status line is empty"},
    {"NamesDash", kAccount + "check 79060804378 | - | - | - | no\n", 6, "names are yes, no, any"},
    {"ConfirmationMaybe", kAccount + "check 79060804378 | - | no | - | maybe\n", 6, "yes, no or any"},
    {"LogoutWithText", kAccount + "logout now\n", 6, "nothing after"},
    {"WaitNegative", kAccount + "wait -1\n", 6, "wait takes seconds"},
    {"WaitTooLong", kAccount + "wait 86401\n", 6, "wait takes seconds"},
    {"WaitNoNumber", kAccount + "wait\n", 6, "wait takes seconds"},
    {"LoginStepUnknownSetting", kAccount + "login colour=blue\n", 6, "no setting \"colour\""},
    {"LoginStepBranchText", kAccount + "login branch=x\n", 6, "whole number"},
    {"LoginStepDoctorMaybe", kAccount + "login doctor=maybe\n", 6, "yes or no"},
    {"LoginStepUnsetVariable", kAccount + "login password-env=NOT_THERE\n", 6, "NOT_THERE is not set"},
    {"LoginStepEmptyMessage", kAccount + "login |\n", 6, "login message is empty"},
    {"NoteWithoutConfirmation", kAccount + "check 79060804378 | - | no | DN | no\n", 6,
     "none is expected"},
    {"NoteEmptyCode", kAccount + "check 79060804378 | - | no | DN,,UKR | yes\n", 6,
     "separated by commas"},
    {"NotUtf8", kAccount + "identifier \xE9t\xE9\n", 6, "not UTF-8"},
    {"TruncatedUtf8", kAccount + "identifier \xC5\n", 6, "not UTF-8"},
    {"Nul", kAccount + std::string("identifier a\0b\n", 15), 6, "NUL"},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, MalformedFile, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

// One reading names every fault, each at its line and in the order of the lines, whatever
// came between them; a wrong line does not hide the lines after it.
TEST(ScenarioFile, NamesEveryFaultAtOnce)
{
    const std::vector<ScenarioFault> faults =
        faultsOf(kAccount +                                        // 1-5
                 "check 79060804378 | - | no | -\n"                // 6: four parts
                 "check 79060804378 | - | no | - | no\n"           // 7
                 "wait soon\n"                                     // 8
                 "login colour=blue\n"                             // 9: told as the account ends
                 "account ../x\n"                                  // 10: its lines are still its own
                 "login TEST\npassword x\nidentifier 1\nbranch 0\n"); // 14
    std::vector<int> lines;
    for (const ScenarioFault& f : faults) lines.push_back(f.line);
    EXPECT_EQ(lines, (std::vector<int>{6, 8, 9, 10, 14})) << listed(faults);
    ASSERT_EQ(faults.size(), 5u);
    EXPECT_NE(faults[0].what.find("five parts"), std::string::npos);
    EXPECT_NE(faults[1].what.find("wait takes seconds"), std::string::npos);
    EXPECT_NE(faults[2].what.find("no setting \"colour\""), std::string::npos);
    EXPECT_NE(faults[3].what.find("account's name"), std::string::npos);
    EXPECT_NE(faults[4].what.find("1 to 16"), std::string::npos);
}

TEST(ScenarioFile, TellsEachMissingSettingOfAnAccount)
{
    const std::vector<ScenarioFault> faults = faultsOf("account A\npassword x\n");
    ASSERT_EQ(faults.size(), 3u) << listed(faults);
    for (const ScenarioFault& f : faults) EXPECT_EQ(f.line, 1);
    EXPECT_NE(faults[0].what.find("has no login"), std::string::npos);
    EXPECT_NE(faults[1].what.find("has no identifier"), std::string::npos);
    EXPECT_NE(faults[2].what.find("has no branch"), std::string::npos);
}

// Settings before the first account are one fault, at the first of them: the account line
// that is missing is the one thing to mend.
TEST(ScenarioFile, LinesBeforeAnyAccountAreOneFault)
{
    const std::vector<ScenarioFault> faults = faultsOf("login TEST\npassword x\n\nidentifier 1\n" + kAccount);
    ASSERT_EQ(faults.size(), 1u) << listed(faults);
    EXPECT_EQ(faults[0].line, 1);
    EXPECT_NE(faults[0].what.find("\"login\" comes before any account"), std::string::npos);
}

// Past kMaxFaults the first ones by line are kept and the rest counted, whatever order they
// were found in (an account's missing settings are found at its end).
TEST(ScenarioFile, KeepsTheFirstFaultsByLineAndCountsTheRest)
{
    std::string text = "account A\n";  // no settings: four faults at line 1, found last
    for (int i = 0; i < 25; ++i) text += "wait x\n";
    std::size_t found = 0;
    const std::vector<ScenarioFault> faults = faultsOf(text, &found);
    EXPECT_EQ(found, 29u);
    ASSERT_EQ(faults.size(), kMaxFaults);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(faults[i].line, 1) << listed(faults);
    for (std::size_t i = 4; i < faults.size(); ++i) EXPECT_EQ(faults[i].line, static_cast<int>(i) - 2) << listed(faults);
}

}  // namespace
}  // namespace kalmoro::scenarios
