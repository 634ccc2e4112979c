// The probe's sequences, the files it writes for them, and its shrinking, over a model of
// a library that the tests write in a few lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ActionError.h"
#include "Probe.h"
#include "ScenarioWriter.h"
#include "Utf8Path.h"

namespace kalmoro::scenarios {
namespace {

// The environment the files are read with: one variable is set, its value holding blanks and
// quotation marks, and other names give nullopt.
const Environment kEnvironment = [](const std::string& name) -> std::optional<std::string> {
    if (name == "PROBE_PASSWORD") return "z tajnego \"schowka\"";
    return std::nullopt;
};

// The settings are filled by position: login, password, identifier, branch, doctor. The "wrong
// password" kind in DrawsEveryKindOfStepAndText compares with this password, so the two must
// change together.
Account account(const std::string& name = "A")
{
    Account a;
    a.name = name;
    a.line = 1;
    a.settings = {"TEST", "qwerty!@#", "123456789", 1, false};
    return a;
}

ScenarioFile read(const std::string& text) { return parseScenarios(text, kEnvironment); }

// The file a sequence is written as.
std::string fileText(const Account& a, const Sequence& steps, const std::string& heading)
{
    // The heading goes to both calls because its lines push the steps down: sequenceFile needs it
    // to number the steps, writeScenarios to write it.
    return writeScenarios(sequenceFile(a, steps, heading), heading);
}

// FNV-1a: a digest of the same bytes that no library's hash can change.
std::uint64_t digest(const std::string& text, std::uint64_t h = 1469598103934665603ull)
{
    // Taken as unsigned, so that the bytes of a non-ASCII letter are not sign-extended over the
    // upper bits of h.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Pinned: the same seed gives the same sequences on every system and in every build.
TEST(ProbeSequence, IsTheSameForTheSameSeedEverywhere)
{
    const Account a = account();
    // One file in full, so that a change in the draw shows in readable form; the digest below
    // covers many more.
    EXPECT_EQ(fileText(a, probeSequence(1, 0, 1, a.settings), "c"),
              "# c\naccount A\nlogin TEST\npassword qwerty!@#\nidentifier 123456789\nbranch 1\ndoctor no\n"
              "login doctor=yes | any\ncheck 49060798559 | any | any | any | any\n");
    // Each file's digest is the start of the next one's, so a single number pins 200 files and
    // their order. It is taken over the written text, so a change in writeScenarios moves it as
    // much as a change in the draw.
    std::uint64_t h = digest("");
    for (std::size_t acc = 0; acc < 2; ++acc)
        for (std::size_t i = 1; i <= 100; ++i) h = digest(fileText(a, probeSequence(1, acc, i, a.settings), "c"), h);
    EXPECT_EQ(h, 12089167714367879530ull);
}

TEST(ProbeSequence, DiffersBySeedAccountAndPlace)
{
    // The last three sequences each change one argument of the first: seed, account, index. The
    // six pairs also catch a mixing of the arguments in which one change has the same effect as
    // another.
    const LoginSettings s = account().settings;
    const std::vector<Sequence> sequences = {probeSequence(1, 0, 1, s), probeSequence(2, 0, 1, s),
                                             probeSequence(1, 1, 1, s), probeSequence(1, 0, 2, s)};
    for (std::size_t i = 0; i < sequences.size(); ++i)
        for (std::size_t j = i + 1; j < sequences.size(); ++j) EXPECT_NE(sequences[i], sequences[j]) << i << " " << j;
}

// What the window's branch field makes of a typed branch.
std::int32_t fieldBranch(const std::string& typed)
{
    // The field holds 1 to 16: "0" and "-1" become 1, "17" and "2147483647" become 16. std::stoll
    // throws on text that does not start with a number, so the typed branches have to be numeric.
    const long long n = std::stoll(typed);
    return static_cast<std::int32_t>(std::clamp(n, 1LL, 16LL));
}

// Whatever a sequence holds (quotes, bars, backslashes, blanks at either end, 300
// characters, letters of any script), its file reads back as exactly its steps, on the lines
// the probe gave them.
TEST(ProbeSequence, FileReadsBackAsExactlyItsSteps)
{
    Account literal = account();
    // A bar, a blank and a quotation mark in a password that is written into the file itself.
    literal.settings.password = "qwe|rty \"!@#";
    Account fromEnvironment = account("B");
    fromEnvironment.settings.password = *kEnvironment("PROBE_PASSWORD");
    // With the variable's name set, the file names the variable, and reading it back must find the
    // same password through kEnvironment.
    fromEnvironment.passwordEnv = "PROBE_PASSWORD";
    for (const Account* a : {&literal, &fromEnvironment}) {
        for (std::size_t i = 1; i <= 1000; ++i) {
            const Sequence steps = probeSequence(9, 0, i, a->settings);
            const std::string heading = "sequence " + std::to_string(i);
            const ScenarioFile made = sequenceFile(*a, steps, heading);
            const std::string text = writeScenarios(made, heading);
            ScenarioFile file;
            ASSERT_NO_THROW(file = read(text)) << text;
            ASSERT_EQ(file.accounts.size(), 1u);
            // Compares with the steps sequenceFile prepared; the rest of the loop compares with
            // the sequence as it was drawn.
            EXPECT_EQ(file.accounts[0].steps, made.accounts[0].steps) << text;
            std::vector<Step> parsed = file.accounts[0].steps;
            // A single login, logout or wait among the steps is enough to keep the language from
            // adding its own login and logout.
            const bool checksOnly = std::all_of(steps.begin(), steps.end(), [](const Step& s) { return s.kind == Step::Kind::Check; });
            if (checksOnly) {
                // The language logs such an account in first and out last.
                ASSERT_GE(parsed.size(), 2u);
                EXPECT_EQ(parsed.front().message.kind, Expected::Kind::Any);
                parsed.erase(parsed.begin());
                parsed.pop_back();
            }
            // Has to stop the test on a mismatch, because the loop below indexes both lists by k.
            ASSERT_EQ(parsed.size(), steps.size()) << text;
            for (std::size_t k = 0; k < steps.size(); ++k) {
                const Step& want = steps[k];
                const Step& got = parsed[k];
                ASSERT_EQ(got.kind, want.kind) << text;
                // What a step types depends on its kind, so the field compared is the one that
                // kind uses.
                if (want.kind == Step::Kind::Check) {
                    EXPECT_EQ(got.text, want.text) << text;
                }
                if (want.kind == Step::Kind::Wait) {
                    EXPECT_EQ(got.seconds, want.seconds) << text;
                }
                if (want.kind != Step::Kind::Login) continue;
                EXPECT_EQ(got.own, want.own) << text;
                // Lays the step's own settings over the account's. One that is not set keeps the
                // account's value, while one set to an empty text replaces it.
                LoginSettings expected = a->settings;
                if (want.own.login) expected.login = *want.own.login;
                if (want.own.password) expected.password = *want.own.password;
                if (want.own.identifier) expected.identifier = *want.own.identifier;
                // The step's own branch is the text as typed, the resulting setting a number
                // within the field's range.
                if (want.own.branch) expected.branch = fieldBranch(*want.own.branch);
                if (want.own.doctor) expected.doctor = *want.own.doctor;
                EXPECT_EQ(got.settings.login, expected.login) << text;
                EXPECT_EQ(got.settings.password, expected.password) << text;
                EXPECT_EQ(got.settings.identifier, expected.identifier) << text;
                EXPECT_EQ(got.settings.branch, expected.branch) << text;
                EXPECT_EQ(got.settings.doctor, expected.doctor) << text;
                EXPECT_EQ(got.message.kind, Expected::Kind::Any);
            }
        }
    }
}

// Searches by bytes, which suits UTF-8: the bytes of one letter cannot turn up inside another's.
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Tells whether `t` is eleven digits ending in the right check digit, or, with `right` false, in a
// wrong one. Other text gives false both ways, so a wrong length does not count as a wrong check
// digit.
bool peselWithCheckDigit(const std::string& t, bool right)
{
    if (t.size() != 11 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    constexpr int kWeights[] = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
    int sum = 0;
    for (std::size_t i = 0; i < 10; ++i) sum += (t[i] - '0') * kWeights[i];
    // For 79060804378 the weighted sum is 7+27+0+54+0+24+0+36+3+21 = 172, so the check digit is 10
    // - 2 = 8, the last digit. The outer % 10 turns the 10 that a sum ending in 0 gives into 0.
    return ((10 - sum % 10) % 10 == t[10] - '0') == right;
}

struct Kind {
    const char* name;
    std::function<bool(const Step&)> is;
};

// `setting` picks one of the login's own settings by pointer to member. One that is not set gives
// false before it is dereferenced, so "empty identifier" means one typed as empty, not one left
// out.
bool settingIs(const Step& s, std::optional<std::string> StepSettings::*setting,
               const std::function<bool(const std::string&)>& value)
{
    return s.kind == Step::Kind::Login && s.own.*setting && value(*(s.own.*setting));
}

bool checkIs(const Step& s, const std::function<bool(const std::string&)>& text)
{
    return s.kind == Step::Kind::Check && text(s.text);
}

// Each kind of step and text the probe is for turns up within a few thousand sequences.
TEST(ProbeSequence, DrawsEveryKindOfStepAndText)
{
    // The kinds overlap, so one step can count for several. Sizes are in UTF-8 bytes, and a long
    // text is recognised by 255 bytes or more, not by one exact length. "own settings" is a login
    // that overrides nothing.
    const std::vector<Kind> kinds = {
        {"test environment PESEL", [](const Step& s) { return checkIs(s, [](auto& t) { return t == "55021562501"; }); }},
        {"right check digit", [](const Step& s) { return checkIs(s, [](auto& t) { return peselWithCheckDigit(t, true); }); }},
        {"wrong check digit", [](const Step& s) { return checkIs(s, [](auto& t) { return peselWithCheckDigit(t, false); }); }},
        {"no digits", [](const Step& s) { return checkIs(s, [](auto& t) { return t.empty(); }); }},
        {"20 digits", [](const Step& s) { return checkIs(s, [](auto& t) { return t.size() == 20 && t.find_first_not_of("0123456789") == std::string::npos; }); }},
        {"letters", [](const Step& s) { return checkIs(s, [](auto& t) { return !t.empty() && t.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos; }); }},
        {"blanks", [](const Step& s) { return checkIs(s, [](auto& t) { return t.starts_with(' ') || t.ends_with(' '); }); }},
        {"long PESEL", [](const Step& s) { return checkIs(s, [](auto& t) { return t.size() >= 255 && t.size() <= 300; }); }},
        {"Polish PESEL", [](const Step& s) { return checkIs(s, [](auto& t) { return contains(t, "ł") || contains(t, "Ż"); }); }},
        {"not in CP1250", [](const Step& s) { return checkIs(s, [](auto& t) { return contains(t, "漢") || contains(t, "Ж"); }); }},
        {"own settings", [](const Step& s) { return s.kind == Step::Kind::Login && s.own == StepSettings{}; }},
        {"wrong password", [](const Step& s) { return settingIs(s, &StepSettings::password, [](auto& v) { return v != "qwerty!@#"; }); }},
        {"empty identifier", [](const Step& s) { return settingIs(s, &StepSettings::identifier, [](auto& v) { return v.empty(); }); }},
        {"300-character login", [](const Step& s) { return settingIs(s, &StepSettings::login, [](auto& v) { return v.size() >= 255; }); }},
        {"Polish login", [](const Step& s) { return settingIs(s, &StepSettings::login, [](auto& v) { return contains(v, "ą") || contains(v, "Ś"); }); }},
        {"login not in CP1250", [](const Step& s) { return settingIs(s, &StepSettings::login, [](auto& v) { return contains(v, "λ") || contains(v, "😀"); }); }},
        {"branch 0", [](const Step& s) { return settingIs(s, &StepSettings::branch, [](auto& v) { return v == "0"; }); }},
        {"branch 17", [](const Step& s) { return settingIs(s, &StepSettings::branch, [](auto& v) { return v == "17"; }); }},
        {"branch -1", [](const Step& s) { return settingIs(s, &StepSettings::branch, [](auto& v) { return v == "-1"; }); }},
        {"branch 2147483647", [](const Step& s) { return settingIs(s, &StepSettings::branch, [](auto& v) { return v == "2147483647"; }); }},
        {"doctor ticked", [](const Step& s) { return s.kind == Step::Kind::Login && s.own.doctor == true; }},
        {"logout", [](const Step& s) { return s.kind == Step::Kind::Logout; }},
        {"wait 0", [](const Step& s) { return s.kind == Step::Kind::Wait && s.seconds == 0; }},
        {"wait 1", [](const Step& s) { return s.kind == Step::Kind::Wait && s.seconds == 1; }},
    };
    std::vector<bool> seen(kinds.size());
    // The two bounds start at opposite ends, so that the first sequence already sets them both.
    std::size_t shortest = kMaxProbeSteps;
    std::size_t longest = 0;
    // The seed is fixed, so a kind turns up in every run of this test or in none: a failure here
    // comes from a changed draw, not from chance.
    for (std::size_t i = 1; i <= 3000; ++i) {
        const Sequence steps = probeSequence(4, 0, i, account().settings);
        shortest = std::min(shortest, steps.size());
        longest = std::max(longest, steps.size());
        // Once a kind has been seen, the short circuit skips its predicate for the steps that
        // follow.
        for (const Step& s : steps)
            for (std::size_t k = 0; k < kinds.size(); ++k) seen[k] = seen[k] || kinds[k].is(s);
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) EXPECT_TRUE(seen[k]) << kinds[k].name;
    // Both ends of the range must be reached: a single step, and kMaxProbeSteps, which is 8.
    EXPECT_EQ(shortest, 1u);
    EXPECT_EQ(longest, kMaxProbeSteps);
}

// Leaves the kind at Step's default, which the tests rely on to be Check; the helpers below set
// theirs.
Step check(std::string text)
{
    Step s;
    s.text = std::move(text);
    return s;
}

// Overrides nothing, so the account's own settings apply.
Step login()
{
    Step s;
    s.kind = Step::Kind::Login;
    return s;
}

// A login with one setting of its own.
Step login(std::optional<std::string> StepSettings::*setting, std::string value)
{
    Step s = login();
    // An empty `value` still sets the setting, to an empty text, which differs from leaving it
    // out.
    s.own.*setting = std::move(value);
    return s;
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

// A fault only an order shows: a check, a login with another password, then a check of
// another text.
bool orderFails(const Sequence& steps)
{
    // Tries triples with i < j < k and not just neighbours, so steps in between do not hide the
    // fault; eight steps give at most 56 of them. The login's password need only be set, whatever
    // it holds.
    for (std::size_t i = 0; i < steps.size(); ++i)
        for (std::size_t j = i + 1; j < steps.size(); ++j)
            for (std::size_t k = j + 1; k < steps.size(); ++k)
                if (steps[i].kind == Step::Kind::Check && steps[j].kind == Step::Kind::Login && steps[j].own.password &&
                    steps[k].kind == Step::Kind::Check && steps[k].text != steps[i].text)
                    return true;
    return false;
}

// Counted from 0, it fails through the check at 1 or 3, the login with a password at 4 and the
// check at 6. The other steps are there to be dropped, the long and non-ASCII texts to be
// shortened.
const Sequence kLongFailing = {login(),
                               check("79060804378"),
                               wait(1),
                               check(std::string(280, 'x')),
                               login(&StepSettings::password, "ZAŻÓŁĆ gęślą jaźń"),
                               logout(),
                               check("Ж 03070665355"),
                               login(&StepSettings::branch, "17")};

TEST(ProbeShrinking, KeepsOnlyTheOrderThatFailsInPlainTexts)
{
    ASSERT_TRUE(orderFails(kLongFailing));
    std::size_t trials = 0;
    const Sequence minimal = shrinkSequence(kLongFailing, [&](const Sequence& s) -> std::optional<bool> {
        ++trials;
        return orderFails(s);
    });
    // The first check can lose its whole text. The last must then differ from "", and "a" is as
    // short and plain as that allows. The password is emptied but not removed, since the fault
    // needs it to be set.
    EXPECT_EQ(minimal, (Sequence{check(""), login(&StepSettings::password, ""), check("a")}));
    // Bounds the work as well as the result, since a trial stands for a run of the library that
    // counts against the budget.
    EXPECT_LT(trials, 100u);
}

TEST(ProbeShrinking, StopsAtATrialThatCannotBeMadeWithTheSmallestSoFar)
{
    std::size_t trials = 0;
    const Sequence minimal = shrinkSequence(kLongFailing, [&](const Sequence& s) -> std::optional<bool> {
        // Answers three trials and refuses from the fourth on.
        if (++trials > 3) return std::nullopt;
        return orderFails(s);
    });
    // What comes back must still fail, and three trials must have been enough to drop something
    // from the eight steps.
    EXPECT_TRUE(orderFails(minimal));
    EXPECT_LT(minimal.size(), kLongFailing.size());
}

// Fills the subject too, although two rows that differ in it can still share a signature.
Outcome row(Verdict verdict, std::string subject, std::string difference, kalmoro::LibraryCall call)
{
    Outcome o;
    o.verdict = verdict;
    o.subject = std::move(subject);
    o.difference = std::move(difference);
    o.call = call;
    return o;
}

using Call = kalmoro::LibraryCall;

TEST(ProbeSignature, SetsAsideWhatAFailureNames)
{
    // The two messages differ just in their quoted texts, one of them empty and one with a blank
    // inside, and the subjects differ as well: still one kind.
    const std::string pesel = failureSignature(
        row(Verdict::Fail, "check 1", "the library broke its promise: the confirmation's numer_pesel is \"\", not the PESEL asked, \"a\"", Call::Sprawdz));
    EXPECT_EQ(pesel, failureSignature(row(Verdict::Fail, "check \"x y\"",
                                          "the library broke its promise: the confirmation's numer_pesel is "
                                          "\"79060804378\", not the PESEL asked, \"Ż 1\"", Call::Sprawdz)));
    const std::string crash = failureSignature(row(Verdict::Error, "check 1", "the library crashed in Kalmoro_Sprawdz: signal 11 (Segmentation fault)", Call::Sprawdz));
    // Verdict, function and message, joined by bars. The signal's number becomes # while its name
    // stays, so two different signals remain two kinds.
    EXPECT_EQ(crash, "ERROR|Kalmoro_Sprawdz|the library crashed in Kalmoro_Sprawdz: signal # (Segmentation fault)");
    // A Unix path and a Windows path, with different file names, are set aside alike; the words
    // around them remain.
    EXPECT_EQ(failureSignature(row(Verdict::Fail, "check 1", "confirmation /tmp/x/A_1.xml: not well-formed", Call::Sprawdz)),
              failureSignature(row(Verdict::Fail, "check 2", "confirmation C:\\out\\A_2-3.xml: not well-formed", Call::Sprawdz)));
    // Another function, another verdict, another fault: another kind.
    EXPECT_NE(crash, failureSignature(row(Verdict::Error, "login", "the library crashed in Kalmoro_Login: signal 11 (Segmentation fault)", Call::Login)));
    EXPECT_NE(crash, failureSignature(row(Verdict::Fail, "check 1", "the library crashed in Kalmoro_Sprawdz: signal 11 (Segmentation fault)", Call::Sprawdz)));
    EXPECT_NE(pesel, failureSignature(row(Verdict::Fail, "check 1", "the library broke its promise: Imie has no NUL within its 256 bytes", Call::Sprawdz)));
    // A failure at the worker's end, outside the steps, is signed in the same way.
    EXPECT_EQ(failureSignature(row(Verdict::Error, "end", "the worker did not end within 5 s of Kalmoro_Destroy", Call::Destroy)),
              "ERROR|Kalmoro_Destroy|the worker did not end within # s of Kalmoro_Destroy");
}

// The function is the row's call, whatever the library's own text in the message names.
TEST(ProbeSignature, TakesTheFunctionFromTheRowNotItsWords)
{
    // Quoted texts are emptied, so a function's name that the library wrote there does not reach
    // the signature.
    EXPECT_EQ(failureSignature(row(Verdict::Fail, "login", "login: expected \"Zalogowany.\", got \"Kalmoro_Destroy\"", Call::Login)),
              "FAIL|Kalmoro_Login|login: expected \"\", got \"\"");
    // Without quotation marks the name stays in the message, yet the second part is still the
    // row's own call.
    EXPECT_EQ(failureSignature(row(Verdict::Fail, "check 1", "status: expected any, got Kalmoro_Logout", Call::Sprawdz)),
              "FAIL|Kalmoro_Sprawdz|status: expected any, got Kalmoro_Logout");
}

// A library of two faults, as the runner would judge it: a check of more than 254
// characters breaks a promise, and a check straight after a logout crashes (the rest of
// the account is not run).
class ModelLibrary {
public:
    // Lets the model serve as a SequenceRunner. It walks the account's steps in order with two
    // pieces of state, whether the last step that was no wait was a logout and whether the library
    // has crashed, and makes rows for steps other than waits.
    SequenceRun operator()(const ScenarioFile& file)
    {
        ++runs;
        SequenceRun r;
        const Account& a = file.accounts.at(0);
        bool afterLogout = false;
        bool crashed = false;
        // The count is what the budget is charged: a login, a check and a logout without a crash
        // come to 1 + 3 + 1 = 5.
        r.libraryCalls = 1;  // Kalmoro_Create
        for (const Step& s : a.steps) {
            // Leaves before afterLogout is touched, so a logout, a wait and a check still crash,
            // and shrinking can drop the wait.
            if (s.kind == Step::Kind::Wait) continue;
            Outcome o;
            o.account = a.name;
            o.line = s.line;
            o.subject = s.kind == Step::Kind::Login ? "login" : s.kind == Step::Kind::Logout ? "logout" : "check " + s.text.substr(0, 20);
            o.call = s.kind == Step::Kind::Login ? Call::Login : s.kind == Step::Kind::Logout ? Call::Logout : Call::Sprawdz;
            o.verdict = Verdict::Pass;
            // The order of the cases counts: after a crash the rest is skipped, and a long check
            // straight after a logout crashes without also breaking the promise, so a row shows
            // one fault at most.
            if (crashed) {
                o.verdict = Verdict::Skipped;
            } else if (s.kind == Step::Kind::Check && afterLogout) {
                o.verdict = Verdict::Error;
                o.difference = "the library crashed in Kalmoro_Sprawdz: signal 11 (Segmentation fault)";
                crashed = true;
            } else if (s.kind == Step::Kind::Check && s.text.size() > 254) {
                o.verdict = Verdict::Fail;
                o.difference = "the library broke its promise: Imie has no NUL within its 256 bytes";
            }
            // A skipped step did not reach the library, so it costs no call.
            if (o.verdict != Verdict::Skipped) ++r.libraryCalls;
            afterLogout = s.kind == Step::Kind::Logout;
            // One view for each row, skipped ones included, so that rows and views stay in step.
            // Status and message are both filled, whatever the kind.
            if (compared) {
                StepView v;
                v.kind = s.kind;
                v.status = "Jakiś błąd.";
                v.message = "Zalogowany.";
                r.referenceViews.push_back(v);
            }
            r.rows.push_back(std::move(o));
            // Ends the run after its first row. As runs is at least 1 here, an interruptAt of 0
            // stands for no interruption.
            if (interruptAt && runs == interruptAt) {
                r.interruptedBy = 15;
                break;
            }
        }
        // After a crash there is no worker left to close the library.
        if (!crashed) ++r.libraryCalls;  // Kalmoro_Destroy
        return r;
    }

    bool compared = false;
    std::size_t interruptAt = 0;
    // Sequences and shrinking trials together, since both come through operator().
    std::size_t runs = 0;
};

class ProbeRun : public ::testing::Test {
protected:
    // Probes both accounts of `list` with seed 5. The default budget is more than 120 sequences
    // and their shrinking use up, so a test meets the limit just when it asks for one.
    ProbeResult probe(std::size_t sequences, std::size_t maxCalls = 100000, bool compared = false)
    {
        ProbeSettings settings;
        settings.sequences = sequences;
        settings.seed = 5;
        settings.maxCalls = maxCalls;
        settings.compared = compared;
        settings.outputDir = "out";
        // Keeps the files in memory by their path, so a test can read them and nothing goes to
        // disk.
        settings.write = [&](const std::string& path, const std::string& text) { files[path] = text; };
        // The setting does not reach the model by itself, and the model has to supply the
        // reference's views.
        library.compared = compared;
        // A std::function copies what it is given: without std::ref the runs would be counted in
        // the copy, and the tests would read 0 here.
        return runProbe(list, settings, std::ref(library));
    }

    // One account has its password in the file and the other in the environment, so that both ways
    // of writing it come up.
    ScenarioFile list = read("account A\nlogin TEST\npassword qwerty!@#\nidentifier 1\nbranch 1\n\n"
                             "account B\nlogin TEST1\npassword-env PROBE_PASSWORD\nidentifier 2\nbranch 15\n");
    ModelLibrary library;
    std::map<std::string, std::string> files;
};

// The rows as one text, for comparing two probes and for showing what went wrong.
std::string joinedRows(const ProbeResult& r)
{
    std::string out;
    for (const Outcome& o : r.rows) out += o.account + " " + o.subject + ": " + o.difference + "\n";
    return out;
}

// Each kind of failure is shrunk once, to a file of its own that reads back; the same seed
// gives the same rows and files.
TEST_F(ProbeRun, ShrinksEachKindOfFailureOnceToAFileOfItsOwn)
{
    const ProbeResult r = probe(60);
    // 60 for each of the two accounts: a failure does not end its account's share.
    EXPECT_EQ(r.sequencesRun, 120u);
    EXPECT_FALSE(r.budgetReached);
    // Two faults give two files, although either account can show both: a kind found again is not
    // shrunk again.
    ASSERT_EQ(r.files.size(), 2u) << joinedRows(r);
    EXPECT_EQ(r.files[0], kalmoro::pathInFolder("out", "probe-5-1.txt"));
    EXPECT_EQ(r.files[1], kalmoro::pathInFolder("out", "probe-5-2.txt"));
    std::size_t failures = 0;
    for (const Outcome& o : r.rows) {
        if (o.verdict == Verdict::Pass) {
            EXPECT_EQ(o.subject, "probe");
            EXPECT_EQ(o.remarks, std::vector<std::string>{"seed 5: 60 sequences, none failed"});
            continue;
        }
        ++failures;
        EXPECT_TRUE(o.subject == "probe 1" || o.subject == "probe 2") << o.subject;
        EXPECT_NE(o.difference.find("; seed 5, sequence "), std::string::npos) << o.difference;
        EXPECT_NE(o.difference.find(" sequences failed so"), std::string::npos) << o.difference;
        EXPECT_EQ(o.replay.find("qwerty"), std::string::npos) << "no password shown: " << o.replay;
        // at() throws if the row names a file that was not written.
        const std::string& text = files.at(o.savedFile);
        const ScenarioFile replay = read(text);
        const auto& steps = replay.accounts.at(0).steps;
        if (o.verdict == Verdict::Error) {
            // After a logout, a check crashes: both, and nothing more.
            EXPECT_NE(o.difference.find("the library crashed in Kalmoro_Sprawdz"), std::string::npos);
            // The logout is enough to keep the language from adding steps of its own, so the file
            // reads back as just these two.
            ASSERT_EQ(steps.size(), 2u) << text;
            EXPECT_EQ(steps[0].kind, Step::Kind::Logout);
            // The crash does not depend on the text, so nothing of it is left.
            EXPECT_EQ(steps[1].text, "");
        } else {
            // One check of 255 plain characters, the language adding the login and logout.
            EXPECT_NE(o.difference.find("Imie has no NUL"), std::string::npos);
            ASSERT_EQ(steps.size(), 3u) << text;
            // The promise breaks above 254 characters, so 255 is the shortest text that still
            // fails.
            EXPECT_EQ(steps[1].text.size(), 255u) << text;
            EXPECT_EQ(steps[1].text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
                      std::string::npos);
        }
        // The heading tells which seed and sequence to look for and, as checked below, how the
        // runner fails it, in comment lines that the reader passes over.
        EXPECT_NE(text.find("# Kalmoro_Scenarios --probe --seed 5: sequence "), std::string::npos) << text;
        EXPECT_EQ(text.find("z tajnego"), std::string::npos) << "a password from the environment stays there: " << text;
        if (o.account == "B") {
            EXPECT_NE(text.find("\npassword-env PROBE_PASSWORD\n"), std::string::npos) << text;
        }
        EXPECT_NE(text.find(". The runner fails it so:\n# "), std::string::npos) << text;
    }
    EXPECT_EQ(failures, 2u);

    const auto firstFiles = files;
    ModelLibrary again;
    // A model with its count back at 0, and no files, so that the second probe starts as the first
    // did.
    library = again;
    files.clear();
    const ProbeResult twice = probe(60);
    EXPECT_EQ(joinedRows(twice), joinedRows(r));
    EXPECT_EQ(files, firstFiles);
}

// The budget bounds every call, shrinking included, and says what it left undone.
TEST_F(ProbeRun, NeverGoesPastItsCalls)
{
    // Create, one step and Destroy already make three calls, so a budget of 3 has room for the
    // shortest run at most; the larger two run out later.
    for (std::size_t budget : {3u, 40u, 150u}) {
        files.clear();
        library = ModelLibrary{};
        const ProbeResult r = probe(60, budget);
        EXPECT_LE(r.libraryCalls, budget);
        EXPECT_TRUE(r.budgetReached);
        EXPECT_LT(r.sequencesRun, 120u);
        for (const Outcome& o : r.rows) {
            // A skipped row is for an account that was not probed, a passing one for an account
            // probed in part without a failure. Both must name the option and the number that
            // stopped them.
            if (o.verdict == Verdict::Skipped) {
                EXPECT_EQ(o.difference, "not run: --probe-calls " + std::to_string(budget) + " reached first");
            }
            if (o.verdict == Verdict::Pass) {
                EXPECT_NE(o.remarks.at(0).find("of 60, --probe-calls " + std::to_string(budget) + " reached"), std::string::npos);
            }
        }
    }
}

TEST_F(ProbeRun, StopsWhenInterrupted)
{
    library.interruptAt = 1;
    const ProbeResult r = probe(60);
    EXPECT_EQ(r.interruptedBy, 15);
    // One run and no more: after an interruption neither the next sequence nor a trial of the
    // shrinking may start.
    EXPECT_EQ(library.runs, 1u);
    const std::string rows = joinedRows(r);
    EXPECT_NE(rows.find(": interrupted\n"), std::string::npos) << rows;
}

// With a reference, the minimal file expects the reference's answers, so that it fails
// without one.
TEST_F(ProbeRun, WritesTheReferencesAnswersIntoTheFile)
{
    probe(60, 100000, true);
    // Without files the loop would check nothing and pass.
    ASSERT_FALSE(files.empty());
    for (const auto& [path, text] : files) {
        // A step that expects any would accept whatever the library answers, so none may be left.
        EXPECT_EQ(text.find("| any"), std::string::npos) << text;
        // The model's view has a status and neither names, notes nor a confirmation, which gives
        // these four fields after the check's text. Both faults are a check's, so each file has
        // such a line.
        EXPECT_NE(text.find(" | Jakiś błąd. | no | - | no\n"), std::string::npos) << text;
        EXPECT_NO_THROW(read(text)) << text;
    }
}

TEST_F(ProbeRun, ThrowsWhenAFileCannotBeWritten)
{
    // Set up apart from probe(), whose write succeeds. Seed and budget keep their defaults, 0 and
    // 1000, within which a failure has to turn up and reach `write`.
    ProbeSettings settings;
    settings.sequences = 60;
    settings.outputDir = "out";
    settings.write = [](const std::string& path, const std::string&) {
        throw kalmoro::ActionError("Cannot write file \"" + path + "\"");
    };
    EXPECT_THROW(runProbe(list, settings, std::ref(library)), kalmoro::ActionError);
}

// What the reference showed, written as a step's expectation: the file read back expects
// just that, or a prefix of it with '*' where a line cannot hold it whole.
struct Shown {
    const char* name;
    StepView view;
    const char* written;  // after the step's own text
};

void PrintTo(const Shown& s, std::ostream* os) { *os << s.name; }

class ExpectationTest : public ::testing::TestWithParam<Shown> {};

// The parts of a check's view in the order the file gives them, but for the notes, which come
// before the confirmation there.
StepView checkView(std::string status, std::string names, bool confirmation, std::vector<std::string> notes = {})
{
    StepView v;
    v.kind = Step::Kind::Check;
    v.status = std::move(status);
    v.names = std::move(names);
    v.confirmation = confirmation;
    v.notes = std::move(notes);
    return v;
}

StepView loginView(std::string message)
{
    StepView v;
    v.kind = Step::Kind::Login;
    v.message = std::move(message);
    return v;
}

TEST_P(ExpectationTest, ReadsBackAsWhatWasShown)
{
    const StepView& v = GetParam().view;
    // One step of either kind. The login keeps the language from adding its own, so the positions
    // 0 and 1 hold in the file read back too.
    ScenarioFile made = sequenceFile(account(), {login(), check("1")}, "");
    Step& step = made.accounts[0].steps[v.kind == Step::Kind::Login ? 0 : 1];
    expectAsShown(step, v);
    const std::string text = writeScenarios(made);
    const std::string line = (v.kind == Step::Kind::Login ? "login" : "check 1") + std::string(GetParam().written) + "\n";
    // The newlines at both ends make this a whole line, not a part of a longer one.
    EXPECT_NE(text.find("\n" + line), std::string::npos) << text;

    const ScenarioFile back = read(text);
    const Step& s = back.accounts.at(0).steps.at(v.kind == Step::Kind::Login ? 0 : 1);
    // Reading must lose nothing of the expectation. The checks after it hold it against the view
    // itself, where a prefix has to match the full text.
    EXPECT_EQ(s, step);
    if (v.kind == Step::Kind::Login) {
        EXPECT_TRUE(s.message.matches(v.message)) << s.message.describe();
        // A login shows a message alone; the fields below belong to a check.
        return;
    }
    EXPECT_TRUE(s.status.matches(v.status)) << s.status.describe();
    EXPECT_TRUE(s.names.matches(v.names)) << s.names.describe();
    EXPECT_EQ(s.confirmation, v.confirmation);
    // Unset notes mean that any will do, as when a line cannot hold them, so there is nothing to
    // compare.
    if (s.notes) {
        EXPECT_EQ(*s.notes, v.notes);
    }
}

// A text the line cannot hold is cut where the trouble starts, with '*' for the rest: "Pacjent|x"
// ends before the bar, and " x" cannot keep its leading blank, so "*" alone is left. A text that
// would read as a word of the language, such as any, yes or -, gets a '*' as well, and "x*"
// becomes "x**", its last star being the mark. A note with a comma would read back as two, so its
// notes become any.
INSTANTIATE_TEST_SUITE_P(
    Probe, ExpectationTest,
    ::testing::Values(
        Shown{"Insured", checkView("Pacjent ubezpieczony.", "ImięTAK NazwiskoTAK", true, {"DN", "IZOLACJA DOMOWA"}),
              " | Pacjent ubezpieczony. | ImięTAK NazwiskoTAK | DN,IZOLACJA DOMOWA | yes"},
        Shown{"Nothing", checkView("", "", false), " | - | no | - | no"},
        Shown{"NamesLikeWords", checkView("Jakiś błąd.", "yes", false), " | Jakiś błąd. | yes* | - | no"},
        Shown{"Bar", checkView("Pacjent|x", "A  B ", true, {"a,b"}), " | Pacjent* | A  B* | any | yes"},
        Shown{"Star", checkView("any", "x*", true, {"any"}), " | any* | x** | any | yes"},
        Shown{"LeadingBlank", checkView(" x", "-", true), " | * | -* | - | yes"},
        Shown{"NotUtf8", checkView("Pacjent \xC5", "Jan\xFF", true, {"D\xC5N"}), " | Pacjent* | Jan* | any | yes"},
        Shown{"Login", loginView("Zalogowany."), " | Zalogowany."},
        Shown{"LoginLineBreak", loginView("Wystąpił błąd: a\nb"), " | Wystąpił błąd: a*"},
        Shown{"NoMessage", loginView(""), " | -"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalmoro::scenarios
