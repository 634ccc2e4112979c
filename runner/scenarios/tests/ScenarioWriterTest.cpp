// The scenario language's writer against its reader: what it writes reads back as the same
// accounts and steps, on the lines it numbered, and what the language cannot hold is refused.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScenarioFile.h"
#include "ScenarioWriter.h"

namespace kalmoro::scenarios {

void PrintTo(const Step& s, std::ostream* os)
{
    static const char* const kKinds[] = {"login", "check", "logout", "wait"};
    *os << kKinds[static_cast<int>(s.kind)] << " at line " << s.line << " \"" << s.text << "\"";
}

namespace {

const std::map<std::string, std::string> kEnvironment{{"KALMORO_PASSWORD", "tajne hasło"}};

ScenarioFile parse(const std::string& text)
{
    return parseScenarios(text, [](const std::string& name) -> std::optional<std::string> {
        const auto it = kEnvironment.find(name);
        if (it == kEnvironment.end()) return std::nullopt;
        return it->second;
    });
}

const Expected kAny{Expected::Kind::Any, {}};
Expected exactly(std::string text) { return {Expected::Kind::Exactly, std::move(text)}; }
Expected startsWith(std::string text) { return {Expected::Kind::StartsWith, std::move(text)}; }

Account account(std::string name = "A-1")
{
    Account a;
    a.name = std::move(name);
    a.settings = {"TEST", "qwerty!@#", "123456789", 1, false};
    return a;
}

Step check(std::string text, Expected status = kAny, Expected names = kAny,
           std::optional<std::vector<std::string>> notes = std::nullopt, std::optional<bool> confirmation = std::nullopt)
{
    Step s;
    s.kind = Step::Kind::Check;
    s.text = std::move(text);
    s.status = std::move(status);
    s.names = std::move(names);
    s.notes = std::move(notes);
    s.confirmation = confirmation;
    return s;
}

Step login(StepSettings own = {}, Expected message = exactly(kLoggedIn))
{
    Step s;
    s.kind = Step::Kind::Login;
    s.own = std::move(own);
    s.message = std::move(message);
    return s;
}

StepSettings own(std::optional<std::string> StepSettings::*setting, std::string value)
{
    StepSettings o;
    o.*setting = std::move(value);
    return o;
}

Step logout()
{
    Step s;
    s.kind = Step::Kind::Logout;
    return s;
}

Step wait(int seconds)
{
    Step s;
    s.kind = Step::Kind::Wait;
    s.seconds = seconds;
    return s;
}

// The account as the reader makes it of its written steps.
Account made(Account a, std::vector<Step> steps)
{
    a.steps = std::move(steps);
    for (Step& s : a.steps)
        if (s.kind == Step::Kind::Login) s.settings = withOwn(a.settings, s.own);
    addImpliedSteps(a);
    return a;
}

struct Written {
    const char* name;
    std::function<ScenarioFile()> file;
};

void PrintTo(const Written& w, std::ostream* os) { *os << w.name; }

ScenarioFile one(std::vector<Step> steps) { return {{made(account(), std::move(steps))}}; }

const Written kWritten[] = {
    {"Answers", [] { return one({check("79060804378", exactly("Pacjent ubezpieczony."), {Expected::Kind::Some, {}},
                                       std::vector<std::string>{"DN", "UKR", "IZOLACJA DOMOWA"}, true)}); }},
    {"Nothing", [] { return one({check("01010153201", exactly(""), exactly(""), std::vector<std::string>{}, false)}); }},
    {"AnyAnswer", [] { return one({check("1")}); }},
    {"Prefixes", [] { return one({check("2", startsWith("Jakiś"), startsWith("yes"), std::vector<std::string>{"any", "-"}, true),
                                  check("3", startsWith("any"), startsWith("-")), check("4", startsWith(""), startsWith("no"))}); }},
    {"StarsAndWordsInside", [] { return one({check("5", exactly("a*b any"), exactly("Ja*n - yes"), std::vector<std::string>{"*x", "a b"}, true)}); }},
    {"NamesAsShown", [] { return one({check("6", exactly("Brak pacjenta w CWU."), exactly("ImięTAK NazwiskoTAK"))}); }},
    {"EmptyText", [] { return one({check("")}); }},
    {"BlanksAndBar", [] { return one({check(" 12|3 "), check("\t"), check("a b")}); }},
    {"QuotesAndBackslashes", [] { return one({check("\"79060804378\""), check("C:\\x\\"), check("\\\""), check("a\"")}); }},
    {"PolishAndOtherScripts", [] { return one({check("Zażółć gęślą jaźń ŻÓŁĆ"), check("漢字Ж😀"), check("λ")}); }},
    {"ControlCharacters", [] { return one({check("a\rb"), check("\x01\x1B[2J"), check("x\x7F")}); }},
    {"LongText", [] { return one({check(std::string(300, '9'))}); }},
    {"StepsInAnyOrder", [] { return one({check("1"), login(), wait(0), logout(), logout(), wait(86400), login()}); }},
    {"LoginsOfTheirOwn", [] {
         StepSettings all;
         all.login = "Zażółć \"gęślą\" jaźń";
         all.password = "qwe|rty \"!@#\\";
         all.identifier = "";
         all.branch = "17";
         all.doctor = true;
         return one({login(all, kAny), login(own(&StepSettings::branch, "0")),
                     login(own(&StepSettings::branch, "-1"), startsWith("Wystąpił błąd: ")),
                     login(own(&StepSettings::branch, "+2147483647")), login(own(&StepSettings::identifier, "a=b")),
                     login(own(&StepSettings::login, "|"), exactly("")), login({}, exactly("Wystąpił błąd: a|b | c"))});
     }},
    {"PasswordFromTheEnvironment", [] {
         StepSettings fromEnvironment;
         fromEnvironment.password = "tajne hasło";
         fromEnvironment.passwordEnv = "KALMORO_PASSWORD";
         Account a = account();
         a.settings.password = "tajne hasło";
         a.passwordEnv = "KALMORO_PASSWORD";
         return ScenarioFile{{made(a, {login(fromEnvironment), login(own(&StepSettings::password, ""))})}};
     }},
    {"AccountSettings", [] {
         Account a = account("TEST.09_doctor-1");
         a.settings = {"Jan Kowalski=x", "q w | \"", "", 16, true};
         return ScenarioFile{{made(a, {check("1"), logout()})}};
     }},
    {"ChecksAloneLoggedInAndOut", [] {
         Account a = account();
         a.loginResult = startsWith("Wystąpił błąd: Hasło");
         return ScenarioFile{{made(a, {check("1"), check("2")})}};
     }},
    {"ChecksAloneWithTheDefaultMessage", [] { return ScenarioFile{{made(account(), {check("1")})}}; }},
    {"NoStepAtAll", [] { return ScenarioFile{{made(account(), {})}}; }},
    {"Accounts", [] {
         return ScenarioFile{{made(account("one"), {check("1")}), made(account("two"), {login(), wait(5)}),
                              made(account("three"), {})}};
     }},
};

class WrittenFile : public ::testing::TestWithParam<Written> {};

TEST_P(WrittenFile, ReadsBackAsTheSameAccountsOnTheLinesNumbered)
{
    for (const char* heading : {"", "Kalmoro_Scenarios --probe --seed 1: sequence 2 of account A-1", "two\nlines"}) {
        ScenarioFile file = GetParam().file();
        numberLines(file, heading);
        const std::string text = writeScenarios(file, heading);
        ScenarioFile back;
        ASSERT_NO_THROW(back = parse(text)) << text;
        EXPECT_EQ(back, file) << text;
        EXPECT_EQ(writeScenarios(back, heading), text);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, WrittenFile, ::testing::ValuesIn(kWritten),
                         [](const auto& info) { return std::string(info.param.name); });

// What the language cannot hold is refused, never written as something that reads otherwise.
struct Unwritable {
    const char* name;
    std::function<void(Account&)> change;  // of an account of a login, a check and a logout
};

void PrintTo(const Unwritable& u, std::ostream* os) { *os << u.name; }

Step& theLogin(Account& a) { return a.steps[0]; }
Step& theCheck(Account& a) { return a.steps[1]; }

const Unwritable kUnwritable[] = {
    {"LineBreakInText", [](Account& a) { theCheck(a).text = "7906\n0804378"; }},
    {"NulInText", [](Account& a) { theCheck(a).text = std::string("79\0", 3); }},
    {"NotUtf8", [](Account& a) { theCheck(a).text = "\xC5"; }},
    {"StatusDash", [](Account& a) { theCheck(a).status = exactly("-"); }},
    {"StatusAny", [](Account& a) { theCheck(a).status = exactly("any"); }},
    {"StatusStar", [](Account& a) { theCheck(a).status = exactly("Jakiś*"); }},
    {"StatusBlank", [](Account& a) { theCheck(a).status = exactly(" Jakiś"); }},
    {"StatusEndsInBlank", [](Account& a) { theCheck(a).status = exactly("x "); }},
    {"StatusBar", [](Account& a) { theCheck(a).status = exactly("a|b"); }},
    {"StatusSome", [](Account& a) { theCheck(a).status = {Expected::Kind::Some, {}}; }},
    {"NamesYes", [](Account& a) { theCheck(a).names = exactly("yes"); }},
    {"NamesNo", [](Account& a) { theCheck(a).names = exactly("no"); }},
    {"NamesDash", [](Account& a) { theCheck(a).names = exactly("-"); }},
    {"NoteAny", [](Account& a) { theCheck(a).notes = std::vector<std::string>{"any"}; }},
    {"NoteDash", [](Account& a) { theCheck(a).notes = std::vector<std::string>{"-"}; }},
    {"NoteComma", [](Account& a) { theCheck(a).notes = std::vector<std::string>{"a,b"}; }},
    {"NoteBlank", [](Account& a) { theCheck(a).notes = std::vector<std::string>{"DN", " UKR"}; }},
    {"NoteEmpty", [](Account& a) { theCheck(a).notes = std::vector<std::string>{""}; }},
    {"NoteBar", [](Account& a) { theCheck(a).notes = std::vector<std::string>{"a|b"}; }},
    {"NotesWithoutConfirmation", [](Account& a) {
         theCheck(a).notes = std::vector<std::string>{"DN"};
         theCheck(a).confirmation = false;
     }},
    {"MessageSome", [](Account& a) { theLogin(a).message = {Expected::Kind::Some, {}}; }},
    {"MessageEndsInCr", [](Account& a) { theLogin(a).message = exactly("Zalogowany.\r"); }},
    {"MessageAny", [](Account& a) { theLogin(a).message = exactly("any"); }},
    {"BranchNoNumber", [](Account& a) {
         theLogin(a).own.branch = "1a";
         theLogin(a).settings.branch = 1;
     }},
    {"SettingsNotTheAccounts", [](Account& a) { theLogin(a).settings.identifier = "other"; }},
    {"PasswordEnvWithoutItsPassword", [](Account& a) { theLogin(a).own.passwordEnv = "KALMORO_PASSWORD"; }},
    {"PasswordBlankFirst", [](Account& a) {
         a.settings.password = " x";
         theLogin(a).settings.password = " x";
     }},
    {"PasswordBlankLast", [](Account& a) {
         a.settings.password = "x\t";
         theLogin(a).settings.password = "x\t";
     }},
    {"LoginEmpty", [](Account& a) {
         a.settings.login = "";
         theLogin(a).settings.login = "";
     }},
    {"LoginLikeAStep", [](Account& a) {
         a.settings.login = "a=b";
         theLogin(a).settings.login = "a=b";
     }},
    {"NameWithSlash", [](Account& a) { a.name = "../A"; }},
    {"BranchOutOfRange", [](Account& a) {
         a.settings.branch = 17;
         theLogin(a).settings.branch = 17;
     }},
    {"WaitTooLong", [](Account& a) { a.steps.insert(a.steps.begin() + 1, wait(kMaxWaitSeconds + 1)); }},
    {"WaitNegative", [](Account& a) { a.steps.insert(a.steps.begin() + 1, wait(-1)); }},
    {"SoakedStep", [](Account& a) { theCheck(a).pass = 2; }},
    {"ChecksAloneWithoutTheirLogin", [](Account& a) { a.steps = {check("1")}; }},
    {"AddedLoginOfItsOwn", [](Account& a) {
         a.steps.erase(a.steps.begin() + 1);
         a.steps.back().implicit = true;
         theLogin(a).own.login = "x";
         theLogin(a).settings.login = "x";
     }},
    {"AddedLoginWithOtherSteps", [](Account& a) { a.steps.back().implicit = true; a.steps.insert(a.steps.begin() + 1, wait(0)); }},
    {"UnwrittenField", [](Account& a) { theCheck(a).seconds = 5; }},
    {"QuietLogoutInTheMiddle", [](Account& a) {
         a.steps.push_back(logout());
         a.steps[2].implicit = true;
     }},
};

class UnwritableFile : public ::testing::TestWithParam<Unwritable> {};

TEST_P(UnwritableFile, IsRefused)
{
    Account a = made(account(), {login(), check("1"), logout()});
    const ScenarioFile plain{{a}};
    ASSERT_NO_THROW(writeScenarios(plain));
    GetParam().change(a);
    ScenarioFile file{{a}};
    EXPECT_THROW(writeScenarios(file), std::invalid_argument);
    EXPECT_THROW(numberLines(file), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, UnwritableFile, ::testing::ValuesIn(kUnwritable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScenarioWriter, RefusesNoHeadingItCannotHold)
{
    EXPECT_EQ(commentLines("a\nb c "), "# a\n# b c \n");
    EXPECT_THROW(commentLines(std::string("a\0", 2)), std::invalid_argument);
    EXPECT_THROW(commentLines("\xFF"), std::invalid_argument);
}

// The refusal names what cannot be held, never a password that might be it.
TEST(ScenarioWriter, NeverSaysThePassword)
{
    Account a = made(account(), {check("1")});
    a.settings.password = "tajne ";
    a.steps.front().settings.password = "tajne ";
    try {
        writeScenarios({{a}});
        FAIL() << "written";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).find("tajne"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace kalmoro::scenarios
