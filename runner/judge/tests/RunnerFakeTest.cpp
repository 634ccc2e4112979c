// The runner over the scripted library: what it reports when the library answers well,
// badly, or not as the file expects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "Report.h"
#include "Runner.h"
#include "fake_kalmoro.h"

namespace kalmoro::scenarios {
namespace {

namespace fs = std::filesystem;

constexpr char kPesel[] = "79060804378";
constexpr char kInsured[] = "Pacjent ubezpieczony.";

// A document as the library delivers it: UTF-16LE with no byte-order mark (ASCII only).
std::string utf16(const std::string& ascii)
{
    std::string out;
    // The high byte is zero for ASCII, so "1" becomes 31 00. The braces matter: with parentheses,
    // std::string would take the character as a count and give that many NULs.
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

// Insured, but with neither ozn_rec nor an informacja, so a document built with it brings no
// notes.
constexpr char kInsuredPatient[] = "<ns2:pacjent><ns2:status_ubezp>1</ns2:status_ubezp></ns2:pacjent>";

// With its defaults this is a document that agrees with an insured answer for kPesel. Each
// argument spoils one thing and leaves the rest sound, and the root's name goes into both tags, so
// a different root is still well-formed XML.
std::string document(const std::string& statusCwu = "1", const std::string& pesel = kPesel,
                     const std::string& root = "ns2:status_cwu_odp",
                     const std::string& ns = "https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5",
                     const std::string& patient = kInsuredPatient)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?><" + root + " xmlns:ns2=\"" + ns +
           "\"><ns2:status_cwu>" + statusCwu + "</ns2:status_cwu><ns2:numer_pesel>" + pesel +
           "</ns2:numer_pesel>" + patient + "</" + root + ">";
}

// The answer of a library that keeps its promises, provided the document does: Status 1, both
// names, and a confirmation whose length counts bytes. It is therefore taken after the conversion,
// at two bytes a character.
fake::CheckAnswer insuredWith(const std::string& doc)
{
    fake::CheckAnswer a;
    a.record = fake::record(1, "Jan", "Kowalski");
    a.confirmation = utf16(doc);
    a.length = static_cast<std::uint16_t>(a.confirmation.size());
    return a;
}

// An account of login and checks alone: logged in first, logged out last.
Account account(std::vector<Step> checks)
{
    Account a;
    a.line = 1;
    a.name = "A";
    // The password is an unusual word on purpose of the tests below: one finds it among the texts
    // handed to the login, another makes sure that no report contains it.
    a.settings = {"TEST", "sekret", "123456789", 1, false};
    Step login;
    login.kind = Step::Kind::Login;
    login.line = 1;
    login.settings = a.settings;
    login.message = a.loginResult;
    a.steps.push_back(login);
    // Checks go between the login and the logout, so in the reports of these tests outcomes[0] is
    // the login, outcomes[1] the first check and the last outcome of a round the logout.
    for (Step& c : checks) a.steps.push_back(std::move(c));
    Step logout;
    logout.kind = Step::Kind::Logout;
    logout.line = 1;
    // An implicit logout still runs and has an outcome, but a quiet one: it is missing from the
    // table and from the count of steps as long as it passes.
    logout.implicit = true;
    a.steps.push_back(logout);
    return a;
}

Expected exactly(std::string text) { return {Expected::Kind::Exactly, std::move(text)}; }

// Expects the insured status word for word, names of whatever content, exactly the given notes and
// a saved confirmation. A test that wants stricter names changes the step it gets back.
Step insuredCheck(std::vector<std::string> notes = {})
{
    Step c;
    c.kind = Step::Kind::Check;
    c.line = 7;
    c.text = kPesel;
    c.status = exactly(kInsured);
    c.names = {Expected::Kind::Some, {}};
    c.notes = std::move(notes);
    c.confirmation = true;
    return c;
}

// Takes whatever status and names come, and passes with or without a confirmation, so a failure of
// this step comes from a broken promise and not from the expectations. The text need not be a
// PESEL.
Step anyCheck(std::string text)
{
    Step c;
    c.kind = Step::Kind::Check;
    c.line = 9;
    c.text = std::move(text);
    c.status = c.names = {Expected::Kind::Any, {}};
    return c;
}

// Counts the calls the runner recorded, as opposed to fake::calls(), which holds what the fake
// library received.
std::size_t callsTo(const RunReport& report, kalmoro::LibraryCall call)
{
    return static_cast<std::size_t>(std::count_if(report.calls.begin(), report.calls.end(),
                                                  [&](const CallTime& c) { return c.call == call; }));
}

// Every test drives the real runner against the fake library linked into this process. The fake is
// scripted through free functions and so shared by all tests: SetUp resets it, lets logins
// succeed, and picks a folder of the test's own for the confirmations.
class RunnerOverFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        fake::answerLogin({1, ""});
        // The random number keeps two runs of the tests at the same time out of each other's
        // folder, and the test's name does so within one run. The folder is only named here; the
        // runner creates it, or a test that needs a file in it beforehand.
        out_ = (fs::temp_directory_path() /
                ("scenarios_fake_" + std::to_string(std::random_device{}()) + "_" +
                 std::string(::testing::UnitTest::GetInstance()
                                                     ->current_test_info()->name())))
                   .string();
        fs::remove_all(out_);
    }
    void TearDown() override { fs::remove_all(out_); }

    // Runs one account made of these checks. Without a host the runner calls the linked functions,
    // here the fake's, directly. A second run within a test uses the same folder, so it finds the
    // confirmations the first one saved.
    RunReport run(std::vector<Step> checks, int repeat = 1, LibraryHost* host = nullptr)
    {
        ScenarioFile file;
        file.accounts.push_back(account(std::move(checks)));
        RunOptions options;
        options.outputDir = out_;
        options.repeat = repeat;
        return runScenarios(file, options, host);
    }

    std::string out_;
};

// Follows one good answer through everything the runner makes of it: the verdicts, the saved file,
// the memo, the calls the library received and the calls the report lists.
TEST_F(RunnerOverFake, AnswerAsExpectedPassesAndItsConfirmationIsKept)
{
    // The ozn_rec and the informacja supply the two notes the step expects; the default patient
    // has neither and would fail it.
    fake::answerCheck(insuredWith(document("1", kPesel, "ns2:status_cwu_odp",
                                           "https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5",
                                           "<ns2:pacjent><ns2:status_ubezp ozn_rec=\"DN\">1</ns2:status_ubezp>"
                                           "<ns2:informacje_dodatkowe><ns2:informacja kod=\"UKR\"/>"
                                           "</ns2:informacje_dodatkowe></ns2:pacjent>")));
    const RunReport report = run({insuredCheck({"DN", "UKR"})});
    ASSERT_EQ(report.outcomes.size(), 3u);
    for (const Outcome& o : report.outcomes) EXPECT_EQ(o.verdict, Verdict::Pass) << o.difference;
    EXPECT_TRUE(report.outcomes[2].quiet) << "the closing logout is no row of its own";
    // The file is named after the account and the checked text, joined by an underscore.
    const fs::path saved = fs::path(out_) / "A_79060804378.xml";
    EXPECT_EQ(report.outcomes[1].savedFile, saved.string());
    std::ifstream in(saved, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fake delivers its document without a byte-order mark, so these two bytes are added on
    // the way to the file.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const std::vector<std::string>& memo = report.outcomes[1].shown.memo;
    ASSERT_GE(memo.size(), 2u);
    EXPECT_EQ(memo[0], "Pacjent ubezpieczony.");
    EXPECT_EQ(memo[1], "Imię:     Jan");

    // What the library was asked, as the window would ask it.
    const auto& calls = fake::calls();
    // The order is fixed here by an ASSERT because the lines below pick calls by position: 1 is
    // the login and 2 the check. The report's list follows the same order.
    ASSERT_EQ(fake::functionsCalled(),
              (std::vector<fake::Fn>{fake::Fn::Create, fake::Fn::Login, fake::Fn::Sprawdz,
                                     fake::Fn::Logout, fake::Fn::Destroy}));
    EXPECT_EQ(calls[1].texts[1], "sekret");
    EXPECT_EQ(calls[1].oddzial, 1);
    EXPECT_EQ(calls[2].texts[0], kPesel);
    ASSERT_EQ(report.calls.size(), 5u);
    EXPECT_EQ(report.calls[2].account, "A");
    EXPECT_EQ(report.calls[2].step, "check 79060804378");
    // For a check the result is the library's Status, for a login the value it returned; both are
    // kept as text.
    EXPECT_EQ(report.calls[2].result, "1");
    EXPECT_EQ(report.calls[1].result, "1");
}

// One way to break a promise: `script` sets the fake's answer and `difference` is a piece of the
// message that must name the breach.
struct Breach {
    const char* name;
    std::function<void()> script;
    const char* difference;
};

// Lets GoogleTest print a parameter by its name; without it a failure would show the struct's raw
// bytes.
void PrintTo(const Breach& b, std::ostream* os) { *os << b.name; }

class BrokenPromise : public RunnerOverFake, public ::testing::WithParamInterface<Breach> {};

// Whatever the scenario expects, even "any", a broken promise fails the step and says which.
TEST_P(BrokenPromise, FailsItsStepWithTheBreach)
{
    // The script runs after SetUp, so it replaces the answers set there. The answer stays in force
    // for both runs below.
    GetParam().script();
    for (const Step& c : {insuredCheck(), anyCheck(kPesel)}) {
        const RunReport report = run({c});
        const Outcome& o = report.outcomes.at(1);
        EXPECT_EQ(o.verdict, Verdict::Fail);
        EXPECT_TRUE(o.difference.starts_with("the library broke its promise: ")) << o.difference;
        EXPECT_NE(o.difference.find(GetParam().difference), std::string::npos) << o.difference;
        // The judged call has already named the fault, so the message must not give it a second
        // time for the saved file, which would begin with the folder's path.
        EXPECT_EQ(o.difference.find("confirmation " + out_), std::string::npos)
            << "the saved file's fault again: " << o.difference;
    }
}

// Starts from a sound answer and lets the caller spoil it, so that the breach under test is what
// sets it apart.
fake::CheckAnswer insuredAnd(std::function<void(fake::CheckAnswer&)> change)
{
    fake::CheckAnswer a = insuredWith(document());
    change(a);
    return a;
}

// Each entry is searched for within the message, so another breach may stand beside it:
// NazwiskoWithoutNul also sets Status 2 against a document that says insured. In OddLength one
// byte is taken off the length, which cannot be right where each code unit has two.
const Breach kBreaches[] = {
    {"StatusBeyondThree", [] { fake::answerCheck(insuredAnd([](auto& a) { a.record.Status = 7; })); },
     "Kalmoro_Sprawdz's Status is 7, none of 0..3"},
    {"LengthBeyondBuffer", [] { fake::answerCheck(insuredAnd([](auto& a) { a.length = 65535; })); },
     "the confirmation's length is 65535, more than its 5120-byte buffer"},
    {"OddLength", [] { fake::answerCheck(insuredAnd([](auto& a) { --a.length; })); },
     "odd for a UTF-16 document"},
    {"ImieWithoutNul", [] { fake::answerCheck(insuredAnd([](auto& a) { std::memset(a.record.Imie, 'I', sizeof a.record.Imie); })); },
     "Imie has no NUL within its 256 bytes"},
    {"NazwiskoWithoutNul", [] { fake::answerCheck(insuredAnd([](auto& a) { a.record.Status = 2; std::memset(a.record.Nazwisko, 'N', sizeof a.record.Nazwisko); })); },
     "Nazwisko has no NUL within its 256 bytes"},
    {"NotXml", [] { fake::answerCheck(insuredWith("status_cwu 1")); }, "the confirmation: not well-formed"},
    {"Unclosed", [] { fake::answerCheck(insuredWith(document().substr(0, document().size() - 5))); },
     "the confirmation: not well-formed"},
    {"OtherRoot", [] { fake::answerCheck(insuredWith(document("1", kPesel, "ns2:status_cwu_pyt"))); },
     "root is ns2:status_cwu_pyt"},
    {"OtherNamespace", [] { fake::answerCheck(insuredWith(document("1", kPesel, "ns2:status_cwu_odp", "urn:other"))); },
     "namespace"},
    {"OtherPesel", [] { fake::answerCheck(insuredWith(document("1", "01010153201"))); },
     "the confirmation's numer_pesel is \"01010153201\", not the PESEL asked, \"79060804378\""},
    {"NotInRegister", [] { fake::answerCheck(insuredWith(document("0"))); },
     "the confirmation's status_cwu is \"0\""},
    {"InsuredButNotInTheDocument",
     [] { fake::answerCheck(insuredWith(document("1", kPesel, "ns2:status_cwu_odp",
                                                 "https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5",
                                                 "<ns2:pacjent><ns2:status_ubezp>0</ns2:status_ubezp></ns2:pacjent>"))); },
     "the confirmation's status_ubezp is \"0\" where Status 1 says insured"},
    {"NotInsuredButInTheDocument",
     [] { fake::answerCheck(insuredAnd([](auto& a) { a.record.Status = 2; })); },
     "the confirmation's status_ubezp is \"1\" where Status 2 says not insured"},
    {"NoPesel", [] { fake::answerCheck(insuredWith("<?xml version=\"1.0\"?><ns2:status_cwu_odp xmlns:ns2=\"https://ewus.nfz.gov.pl/ws/"
                "broker/ewus/status_cwu/v5\"><ns2:status_cwu>1</ns2:status_cwu></ns2:status_cwu_odp>")); },
     "no numer_pesel"},
};

// The entry's name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Scenarios, BrokenPromise, ::testing::ValuesIn(kBreaches),
                         [](const auto& info) { return std::string(info.param.name); });

// The fake is given 300 characters for a buffer of 256, so no NUL falls within it. The error must
// be read no further than the buffer's end, be reported as a breach, and still be quoted in the
// message.
TEST_F(RunnerOverFake, LoginErrorWithoutItsNulIsABreachAndNeverOverRead)
{
    fake::answerLogin({0, std::string(300, 'x')});
    const RunReport report = run({});
    const Outcome& login = report.outcomes.at(0);
    EXPECT_EQ(login.verdict, Verdict::Fail);
    EXPECT_NE(login.difference.find("Kalmoro_Login's error text has no NUL within its 256 bytes"), std::string::npos)
        << login.difference;
    // The opening words take 15 characters, so with 180 x's the quoted value must run for at least
    // 195 before the ellipsis the next line looks for.
    EXPECT_NE(login.difference.find("got \"Wystąpił błąd: " + std::string(180, 'x')), std::string::npos);
    EXPECT_NE(login.difference.find("x…"), std::string::npos) << "a long value is cut";
}

// What the library does beyond its promises is shown with the row, never failed.
TEST_F(RunnerOverFake, WhatIsNotPromisedIsRemarkedNotFailed)
{
    // Any value but 0 counts as a successful login, so 2 passes and leaves a remark. The check's
    // Status 3 comes with names and a document, neither of which is promised there; that the
    // document says insured is no breach either.
    fake::answerLogin({2, ""});
    fake::CheckAnswer a;
    a.record = fake::record(3, "Jan", "Kowalski");
    a.confirmation = utf16(document());
    a.length = static_cast<std::uint16_t>(a.confirmation.size());
    fake::answerCheck(a);
    const RunReport report = run({anyCheck(kPesel)});
    EXPECT_EQ(report.unpassed(), 0u);
    // The lists are compared whole, so a further remark, or the same ones in another order, would
    // fail here.
    EXPECT_EQ(report.outcomes[0].remarks, std::vector<std::string>{"Kalmoro_Login returned 2 (true, but not 1)"});
    EXPECT_EQ(report.outcomes[1].remarks,
              (std::vector<std::string>{"names came with Status 3",
                                        "a confirmation of " + std::to_string(a.length) + " bytes came with Status 3"}));
    EXPECT_NE(formatTable(report, false).find("(names came with Status 3)"), std::string::npos);
}

TEST_F(RunnerOverFake, NoteExpectedButAbsentIsTheDifference)
{
    fake::answerCheck(insuredWith(document()));
    const RunReport report = run({insuredCheck({"DN"})});
    // The whole difference is compared, which also shows that the status, the names and the
    // confirmation were found to be as expected.
    EXPECT_EQ(report.outcomes[1].difference, "notes: expected DN, got none");
}

// Names handed in UTF-8 where the library promises the ANSI code page: the window shows
// them garbled, and only the exact names can tell.
TEST_F(RunnerOverFake, ExactNamesCatchAWrongCodePage)
{
    fake::CheckAnswer a = insuredWith(document());
    // C4 99 is the UTF-8 form of ę. A hexadecimal escape in C++ runs on as long as hex digits
    // follow; the T ends this one, where a letter from A to F would be swallowed.
    a.record = fake::record(1, "Imi\xC4\x99TAK", "NazwiskoTAK");
    fake::answerCheck(a);
    Step c = insuredCheck();
    const RunReport some = run({c});
    // Names were asked for without saying which, and garbled names are still names, so this run
    // passes.
    EXPECT_EQ(some.outcomes[1].verdict, Verdict::Pass) << some.outcomes[1].difference;
    c.names = exactly("ImięTAK NazwiskoTAK");
    const RunReport exact = run({c});
    EXPECT_EQ(exact.outcomes[1].verdict, Verdict::Fail);
    // The comparison stops after "Imi", because what the two stray bytes turn into depends on the
    // code page.
    EXPECT_NE(exact.outcomes[1].difference.find("names: expected \"ImięTAK NazwiskoTAK\", got \"Imi"),
              std::string::npos)
        << exact.outcomes[1].difference;
}

// The breach comes first, then the unmet expectations in the order status, names, confirmation,
// joined by semicolons. A Status of 7 has no wording of its own, so the status is reported as none
// and not as the nearest known one.
TEST_F(RunnerOverFake, UnknownStatusAndNoAnswerAreReportedNotGuessed)
{
    fake::CheckAnswer a;
    a.record = fake::record(7);
    fake::answerCheck(a);
    const RunReport report = run({insuredCheck()});
    EXPECT_EQ(report.outcomes[1].difference,
              "the library broke its promise: Kalmoro_Sprawdz's Status is 7, none of 0..3; "
              "status: expected \"Pacjent ubezpieczony.\", got none; names: expected some, got none; "
              "confirmation: expected one, got none");
}

TEST_F(RunnerOverFake, RepeatedChecksNeverReplaceAnEarlierConfirmation)
{
    fake::answerCheck(insuredWith(document()));
    // The folder must exist before the earlier file can be written, and SetUp leaves none.
    fs::create_directories(out_);
    { std::ofstream(fs::path(out_) / "A_79060804378.xml") << "earlier"; }
    const RunReport report = run({insuredCheck()}, 3);
    // Three rounds of login, check and logout make nine outcomes.
    ASSERT_EQ(report.outcomes.size(), 9u);
    for (const Outcome& o : report.outcomes) EXPECT_EQ(o.verdict, Verdict::Pass) << o.difference;
    std::ifstream earlier(fs::path(out_) / "A_79060804378.xml");
    std::string text;
    std::getline(earlier, text);
    EXPECT_EQ(text, "earlier");
    // The plain name is taken, so the three rounds go on to the suffixes 2, 3 and 4, and the
    // earlier file keeps its content.
    for (const char* name : {"A_79060804378-2.xml", "A_79060804378-3.xml", "A_79060804378-4.xml"})
        EXPECT_TRUE(fs::exists(fs::path(out_) / name)) << name;
    EXPECT_EQ(callsTo(report, kalmoro::LibraryCall::Sprawdz), 3u);
    EXPECT_EQ(callsTo(report, kalmoro::LibraryCall::Login), 3u);
    // A round repeats the account's steps, not the library's start: three logins and three checks
    // run on a single Kalmoro_Create.
    EXPECT_EQ(callsTo(report, kalmoro::LibraryCall::Create), 1u);
}

// A check that brings no confirmation leaves no file behind, though its name was held.
TEST_F(RunnerOverFake, NoConfirmationLeavesNoFile)
{
    // Status 0 with no names and a length of 0: the library answered and had no document to give,
    // which the step accepts.
    fake::answerCheck({fake::record(0), "", 0});
    Step c = anyCheck("../etc/passwd");
    const RunReport report = run({c});
    EXPECT_EQ(report.outcomes[1].subject, "check ../etc/passwd");
    EXPECT_EQ(report.outcomes[1].verdict, Verdict::Pass) << report.outcomes[1].difference;
    EXPECT_TRUE(fs::is_empty(out_));
    // The library receives the text as the scenario has it, path characters included; that it
    // resembles a path must not change what is asked. Position 2 follows Kalmoro_Create and the
    // login.
    EXPECT_EQ(fake::calls().at(2).texts[0], "../etc/passwd");
}

// Each row names its step as a scenario file writes it, that escaped again as any text the
// report shows, and stands for its step's own library call.
TEST(PlannedRows, NameTheirStepsAndTheirCalls)
{
    // Pairs of a check's text and its row's name. Texts that are empty or hold blanks, a bar,
    // quotes or control characters are quoted. With a quote and a backslash in the text, the
    // file's form is a\"b\\, and the second escaping doubles its backslashes to a\\"b\\\\.
    const std::pair<std::string, std::string> texts[] = {
        {kPesel, "check 79060804378"},   {"", "check \"\""},
        {" 12|3 ", "check \" 12|3 \""}, {"a|b", "check \"a|b\""},
        {"a\"b\\", "check \"a\\\\\"b\\\\\\\\\""}, {"Zażółć", "check Zażółć"},
        {"\x1B[2J", "check \"\\x1B[2J\""},
    };
    for (const auto& [text, subject] : texts) {
        // Nothing is run here: the rows come from the plan alone, and they already carry the calls
        // they stand for.
        const std::vector<Outcome> rows = plannedOutcomes({{account({anyCheck(text)})}}, 1);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1].subject, subject);
        EXPECT_EQ(rows[0].call, kalmoro::LibraryCall::Login);
        EXPECT_EQ(rows[1].call, kalmoro::LibraryCall::Sprawdz);
        EXPECT_EQ(rows[2].call, kalmoro::LibraryCall::Logout);
    }
}

// The fake library standing in for a worker: each call timed as a worker would say, and a
// wait that a signal cuts short.
class ScriptedHost : public LibraryHost {
public:
    // Handed back after every library call of the run, so all of them get the same times and
    // remarks.
    std::optional<RemoteCall> call;
    int interruptAtLine = 0;
    void pause(std::chrono::seconds, int line) override
    {
        // Returns at once for other lines instead of waiting. The default of 0 matches none of the
        // lines these tests use, so a test that sets nothing is not interrupted.
        if (line == interruptAtLine) throw RunInterrupted(15);
    }
    std::optional<RemoteCall> lastCall() override { return call; }
};

// The line is what matters: it is how ScriptedHost recognises the step at which to interrupt.
Step waitStep(int line)
{
    Step w;
    w.kind = Step::Kind::Wait;
    w.line = line;
    return w;
}

// A worker's own time counts only where the runner's round trip bears it out: no longer
// than the round trip, and shorter than it by no more than four times the channel's cost and
// 1 ms, once the time either side waited for a CPU is set aside; 10 ms where the system
// counts no such wait (Windows), since the scheduler's delays are then in the round trip.
// Otherwise the round trip less the channel's cost is the call's time, with a remark.
TEST_F(RunnerOverFake, CallTimeIsWhatTheRoundTripBearsOut)
{
    using us = std::chrono::microseconds;
    // An absent `waited` is not the same as a wait of 0: it selects the wider margin. `time` is
    // what the report should keep, and an empty `remark` means the worker's own time was accepted.
    struct Case {
        const char* name;
        us own, roundTrip, channel;
        std::optional<us> waited;  // nullopt: the system counts no wait
        us time;
        std::string remark;
    };
    // With a channel of 10 us the margin is 4 x 10 + 1000 = 1040 us, so an own time of 2 us passes
    // up to 1042 and fails at 1043, where 1043 - 10 = 1033 is kept. Uncounted, it is 4 x 10 +
    // 10000, hence 10042. A counted wait is set aside for the comparison but not from the time
    // kept: 28000 gives 27990.
    const Case cases[] = {
        {"confirmed", us(40), us(55), us(10), us(0), us(40), ""},
        {"longer than its round trip", us(900), us(55), us(10), us(0), us(45),
         "Kalmoro_Sprawdz's own time, 900 us, is longer than its round trip, 55 us: the round trip less the channel's "
         "10 us is kept"},
        {"far shorter", us(2), us(20000), us(10), us(0), us(19990),
         "Kalmoro_Sprawdz's own time, 2 us, is far shorter than its round trip, 20000 us: the round trip less the "
         "channel's 10 us is kept"},
        {"within the margin", us(2), us(1042), us(10), us(0), us(2), ""},
        {"past the margin", us(2), us(1043), us(10), us(0), us(1033),
         "Kalmoro_Sprawdz's own time, 2 us, is far shorter than its round trip, 1043 us: the round trip less the "
         "channel's 10 us is kept"},
        {"a wait for a CPU", us(40), us(8040), us(10), us(8000), us(40), ""},
        {"more than the wait", us(2), us(28000), us(10), us(8000), us(27990),
         "Kalmoro_Sprawdz's own time, 2 us, is far shorter than its round trip, 28000 us: the round trip less the "
         "channel's 10 us is kept"},
        {"uncounted, a loaded scheduler", us(1), us(4447), us(486), std::nullopt, us(1), ""},
        {"uncounted, within the margin", us(2), us(10042), us(10), std::nullopt, us(2), ""},
        {"uncounted, past the margin", us(2), us(20000), us(10), std::nullopt, us(19990),
         "Kalmoro_Sprawdz's own time, 2 us, is far shorter than its round trip, 20000 us: the round trip less the "
         "channel's 10 us is kept"},
    };
    fake::answerCheck({fake::record(0), "", 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHost host;
        // The values are given by position, so they must follow RemoteCall's order: own time,
        // round trip, no usage, worker 1, no breaches, one remark, the channel's cost and the
        // wait.
        host.call = RemoteCall{c.own, c.roundTrip, {}, 1, {}, {"a remark"}, c.channel, c.waited};
        const RunReport report = run({anyCheck("1")}, 1, &host);
        ASSERT_FALSE(report.calls.empty());
        // The host tells the same for all calls, so the rule is seen to hold for each one in the
        // report, not just the check.
        for (const CallTime& t : report.calls) EXPECT_EQ(t.time, c.time);
        // What the host reported comes first, and the runner's remark on the time, if there is
        // one, follows it.
        std::vector<std::string> remarks{"a remark"};
        if (!c.remark.empty()) remarks.push_back(c.remark);
        EXPECT_EQ(report.outcomes[1].remarks, remarks);
    }
}

// An interrupted run reports what ran and, as not run, everything from the step it was in.
TEST_F(RunnerOverFake, InterruptedRunKeepsWhatRan)
{
    fake::answerCheck({fake::record(0), "", 0});
    ScriptedHost host;
    host.interruptAtLine = 20;
    // The wait stands between the checks at the line where the host throws, in the first of two
    // rounds.
    const RunReport report = run({anyCheck("1"), waitStep(20), anyCheck("2")}, 2, &host);
    EXPECT_EQ(report.interruptedBy, 15);
    // The wait has no row, so a round has four: login, two checks and logout. Rows 0 and 1 had
    // run; the rest of the first round and the whole second one are skipped.
    ASSERT_EQ(report.outcomes.size(), 8u);
    EXPECT_EQ(report.outcomes[0].verdict, Verdict::Pass);
    EXPECT_EQ(report.outcomes[1].verdict, Verdict::Pass);
    for (std::size_t i = 2; i < report.outcomes.size(); ++i) {
        EXPECT_EQ(report.outcomes[i].verdict, Verdict::Skipped) << i;
        EXPECT_EQ(report.outcomes[i].difference, "interrupted") << i;
    }
    // After an interruption the library is not called again, not even to be destroyed.
    EXPECT_EQ(callsTo(report, kalmoro::LibraryCall::Destroy), 0u);
}

#ifndef _WIN32
// A check whose file name cannot be held is still made, saves nothing, and says why (a
// path too long for the system's own limit; Windows has its own, tried by the program's tests).
TEST_F(RunnerOverFake, NameThatCannotBeHeldSavesNothing)
{
    // A folder whose path leaves room for the folder's own test file but not for this check's name.
    fs::path deep = out_;
    while (deep.string().size() < 4040) deep /= std::string(std::min<std::size_t>(200, 4040 - deep.string().size()), 'd');
    // The loop stops at a path of 4040 or 4041 characters, built from parts of at most 200 to stay
    // within the limit for one name. The check's file would add "/A_", 60 digits and ".xml", 67
    // more, which goes past the 4096 Linux allows.
    fs::create_directories(deep);
    const std::string folder = deep.string();
    Step c = insuredCheck();
    c.text = std::string(60, '7');
    // The document names the same long text as the check; with the usual PESEL the step would fail
    // for a mismatch instead.
    fake::answerCheck(insuredWith(document("1", c.text)));
    // Set up by hand because run() would use the fixture's own folder.
    ScenarioFile file;
    file.accounts.push_back(account({c}));
    RunOptions options;
    options.outputDir = folder;
    const RunReport report = runScenarios(file, options);
    const Outcome& o = report.outcomes[1];
    EXPECT_EQ(o.verdict, Verdict::Fail);
    EXPECT_NE(o.difference.find("confirmation not saved: "), std::string::npos) << o.difference;
    // The failure to save is told once, in the runner's words, and the window's message about it
    // is not repeated.
    EXPECT_EQ(o.difference.find("Potwierdzenie"), std::string::npos) << o.difference;
    EXPECT_EQ(o.savedFile, "");
    EXPECT_EQ(callsTo(report, kalmoro::LibraryCall::Sprawdz), 1u);
    EXPECT_TRUE(fs::is_empty(deep));
}
#endif

TEST_F(RunnerOverFake, TableAndJUnitCarryTheDifference)
{
    fake::answerCheck(insuredWith(document("1", "01010153201")));
    const RunReport report = run({insuredCheck()});
    const std::string table = formatTable(report, false);
    EXPECT_NE(table.find("PASS  A login"), std::string::npos) << table;
    // The row gives verdict, account, subject, line and difference; the line is the 7 that
    // insuredCheck sets.
    EXPECT_NE(table.find("FAIL  A check 79060804378  line 7  the library broke its promise: the "
                         "confirmation's numer_pesel is \"01010153201\""),
              std::string::npos)
        << table;
    EXPECT_EQ(table.find("logout"), std::string::npos) << table;
    // The report has three outcomes, but the logout is quiet and passed, so both the table and the
    // JUnit file count two.
    EXPECT_NE(table.find("2 steps: 1 passed, 1 failed\n"), std::string::npos) << table;
    const std::string junit = junitXml(report, {});
    EXPECT_NE(junit.find("<testsuite name=\"Kalmoro_Scenarios\" tests=\"2\" failures=\"1\" errors=\"0\""),
              std::string::npos)
        << junit;
    EXPECT_NE(junit.find("<testcase classname=\"Kalmoro_Scenarios.A\" name=\"check 79060804378\""), std::string::npos) << junit;
    // The message stands in an XML attribute, so its quotes have to appear as entities.
    EXPECT_NE(junit.find("<failure message=\"the library broke its promise: the confirmation's "
                         "numer_pesel is &quot;01010153201&quot;"),
              std::string::npos)
        << junit;
}

TEST_F(RunnerOverFake, PasswordAppearsInNoReport)
{
    // The login is refused so that a failed login row, with its difference, is among the texts
    // searched.
    fake::answerLogin({0, "bad"});
    fake::answerCheck(insuredWith(document()));
    const RunReport report = run({insuredCheck()});
    for (const std::string& text : {formatTable(report, false), junitXml(report, {}), timingCsv(report)})
        EXPECT_EQ(text.find("sekret"), std::string::npos) << text;
}

// A difference can carry a folder's name in bytes that are no UTF-8 (unpacked from another
// system's archive) or a control character from the library: the report stays XML.
TEST(JUnitReport, CarriesOnlyCharactersXmlAllows)
{
    RunReport report;
    Outcome o;
    o.account = "A";
    o.subject = kPesel;
    o.verdict = Verdict::Fail;
    o.difference = "confirmation /tmp/Zaz\xBF\xF3\xB3\xE6/A.xml: bad\x01";
    report.outcomes.push_back(o);
    const std::string junit = junitXml(report, {});
    // BF is left out of this search, although the folder's name contains it, because the
    // replacement character EF BF BD has that byte itself.
    EXPECT_EQ(junit.find_first_of("\x01\xF3\xB3\xE6"), std::string::npos) << junit;
    // Each of the four bytes gets a replacement of its own, and so does the control character,
    // which XML 1.0 does not allow even as a reference.
    EXPECT_NE(junit.find("Zaz\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD/A.xml: "
                         "bad\xEF\xBF\xBD"),
              std::string::npos)
        << junit;
}

TEST(JUnitReport, TellsErrorsFromFailuresAndCarriesTheRunsProperties)
{
    RunReport report;
    // Fills in just the fields the reports draw on here, so a test can state a row's verdict
    // without running anything.
    const auto row = [&](std::string subject, Verdict v, std::string difference, int line) {
        Outcome o;
        o.account = "A";
        o.subject = std::move(subject);
        o.verdict = v;
        o.difference = std::move(difference);
        o.line = line;
        report.outcomes.push_back(o);
    };
    row("login", Verdict::Pass, "", 3);
    row("check crash", Verdict::Error, "the library crashed in Kalmoro_Sprawdz: signal 11", 4);
    // A second row named login: JUnit readers tell cases apart by name, so the two must appear
    // with their lines, 3 and 5, added.
    row("login", Verdict::Skipped, "not run: the library failed earlier in this account", 5);
    report.outcomes[0].shown.messages = {"Zalogowany."};
    report.outcomes[0].savedFile = "out/A.xml";
    JUnitOptions options;
    options.suite = "nightly <x86>";
    options.properties = {{"library.sha256", "ab12"}, {"architecture", "32-bit"}};
    const std::string junit = junitXml(report, options);
    // An error and a skipped row are counted apart from failures, which stay at 0. The messages
    // shown and the saved path share one system-out, a line each, with the line breaks written as
    // references.
    for (const char* part :
         {"<testsuites name=\"nightly &lt;x86&gt;\" tests=\"3\" failures=\"0\" errors=\"1\" time=",
          "<testsuite name=\"nightly &lt;x86&gt;\" tests=\"3\" failures=\"0\" errors=\"1\" skipped=\"1\"",
          "<property name=\"library.sha256\" value=\"ab12\"/>", "<property name=\"architecture\" value=\"32-bit\"/>",
          "name=\"login (line 3)\"", "name=\"login (line 5)\"",
          "<error message=\"the library crashed in Kalmoro_Sprawdz: signal 11\">line 4: ",
          "<skipped message=\"not run: the library failed earlier in this account\"/>",
          "<system-out>Zalogowany.&#xA;Saved: out/A.xml&#xA;</system-out>"})
        EXPECT_NE(junit.find(part), std::string::npos) << part << "\n" << junit;
    const std::string table = formatTable(report, false);
    EXPECT_NE(table.find("ERROR A check crash"), std::string::npos) << table;
    // The table calls a skipped row "not run" and still counts it among the three steps.
    EXPECT_NE(table.find("3 steps: 1 passed, 0 failed, 1 errors, 1 not run"), std::string::npos) << table;
}

TEST(Timings, GiveThe95thPercentileTheWallTimeAndACsvLinePerCall)
{
    RunReport report;
    // A hundred calls of 1 to 100 us give figures that can be checked by hand: the least is 1.0,
    // the 95th value in order 95.0 and the greatest 100.0. Both the mean, 5050 / 100, and the
    // median are 50.5, so this row does not tell which of them the column holds.
    for (int us = 1; us <= 100; ++us)
        report.calls.push_back({"A", "check \"1,2\"", kalmoro::LibraryCall::Sprawdz,
                                std::chrono::microseconds(us), "1", std::nullopt, 0});
    report.wallTime = std::chrono::milliseconds(1500);
    const std::string table = formatTimings(report);
    EXPECT_NE(table.find("Kalmoro_Sprawdz     100          1.0         50.5         95.0        100.0"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("Wall time: 1.500000 s"), std::string::npos) << table;
    EXPECT_NE(table.find("library calls alone"), std::string::npos) << table;
    const std::string csv = timingCsv(report);
    // The inner search finds the end of the heading and the outer one the end of the first call's
    // line, so the two are compared together. The step contains a comma and quotes, so CSV puts it
    // in quotes and doubles those inside.
    EXPECT_EQ(csv.substr(0, csv.find('\n', csv.find('\n') + 1) + 1),
              "account,step,function,microseconds,result\nA,\"check \"\"1,2\"\"\",Kalmoro_Sprawdz,1.0,1\n");
}

}  // namespace
}  // namespace kalmoro::scenarios
