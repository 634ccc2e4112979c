#include <gtest/gtest.h>

#include <map>
#include <string>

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

TEST_P(MalformedFile, IsRefusedWithItsLine)
{
    const Malformed& m = GetParam();
    try {
        parse(m.text);
        FAIL() << "accepted";
    } catch (const ScenarioError& e) {
        EXPECT_EQ(e.line(), m.line) << e.what();
        EXPECT_NE(std::string(e.what()).find(m.what), std::string::npos) << e.what();
    }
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

}  // namespace
}  // namespace kalmoro::scenarios
