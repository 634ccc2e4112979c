// The built Kalmoro_Scenarios beside the stand-in, run as a script or a CI server runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "Cases.h"
#include "FileDigest.h"
#include "JUnitSchema.h"
#include "LoadedKalmoro.h"
#include "ProgramFile.h"
#include "ProgramFixture.h"
#include "ProgramRun.h"
#include "Runner.h"
#include "ScenarioFile.h"

namespace kalmoro::scenarios {
namespace {

namespace fs = std::filesystem;


// Foretells how many rows a list gives, using the runner's own parser and planner, so that the
// tests hold no number that changes with the list. Quiet outcomes are left out of the count. The
// callback finds nothing for whatever name it is asked.
std::size_t rowsOf(const std::string& list)
{
    const ScenarioFile file = parseScenarios(list, [](const std::string&) { return std::nullopt; });
    const std::vector<Outcome> rows = plannedOutcomes(file, 1);
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const Outcome& o) { return !o.quiet; }));
}

// Holds the table, the JUnit report and the saved confirmations of one run against the number of
// rows worked out from the list itself.
TEST_F(Program, DefaultListBesideItPassesInFull)
{
    // No scenario file is named, so the program takes the list beside itself; the report's file
    // attribute further down must show that path.
    const Result r = run("--junit report.xml");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    const std::size_t rows = rowsOf(defaultList());
    // The two blanks belong to the mark at the start of a row, which keeps other uses of the word
    // out of the count.
    EXPECT_EQ(count(r.out, "PASS  "), rows) << r.out;
    EXPECT_EQ(count(r.out, "FAIL  "), 0u) << r.out;
    EXPECT_NE(r.out.find(std::to_string(rows) + " steps: " + std::to_string(rows) +
                         " passed, 0 failed"),
              std::string::npos);
    for (const char* function :
         {"Kalmoro_Create", "Kalmoro_Login", "Kalmoro_Sprawdz", "Kalmoro_Logout", "Kalmoro_Destroy"})
        EXPECT_NE(r.out.find(function), std::string::npos) << function;
    EXPECT_EQ(r.out.find("qwerty!@#"), std::string::npos) << "a password was printed";
    EXPECT_EQ(r.err, "") << "no progress line when not on a terminal";
    EXPECT_TRUE(fs::exists(dir_ / "confirmations" / "TEST-01_79060804378.xml"));

    const std::string junit = readText(dir_ / "report.xml");
    EXPECT_EQ(count(junit, "<testcase "), rows);
    EXPECT_EQ(count(junit, "<failure "), 0u);
    EXPECT_EQ(test::junitSchemaFault(junit), "") << junit;
    // Each case names the list beside the program, as the run took it, and its line.
    const std::string list = (fs::path(kalmoro::programFile().folder) / "nfz_test.txt").string();
    // The class name is the suite, a dot and the account; the case's name is the step as written.
    // The search stops at the opening quote of line, so the list may gain or lose lines above this
    // check.
    EXPECT_NE(junit.find("<testcase classname=\"Kalmoro_Scenarios.TEST-01\" name=\"check 79060804378\" file=\"" +
                         list + "\" line=\""),
              std::string::npos)
        << junit;
    if (test::kReadsXml) {
        const std::optional<test::SuiteCounts> suite = test::readSuite(junit);
        ASSERT_TRUE(suite) << junit;
        EXPECT_EQ(suite->tests, rows);
        EXPECT_EQ(suite->failures, 0);
    }
}

// Turns one expectation of the default list into its opposite and leaves the rest, so that a
// second failing row would point to the runner and not to the list.
TEST_F(Program, WrongExpectationFailsExactlyThatRow)
{
    std::string list = defaultList();
    const std::string right = "check 55021562501 | Pacjent NIE ubezpieczony. |";
    const auto at = list.find(right);
    // The test stops here when the list no longer holds the line, since replace would throw on
    // npos.
    ASSERT_NE(at, std::string::npos);
    list.replace(at, right.size(), "check 55021562501 | Pacjent ubezpieczony. |");
    const std::size_t line = static_cast<std::size_t>(std::count(list.begin(), list.begin() + at, '\n')) + 1;
    write("changed.txt", list);

    const Result r = run("--junit report.xml --out saved changed.txt");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_EQ(count(r.out, "FAIL  "), 1u) << r.out;
    // A regular expression: " +line" stands for one or more blanks and then "line", not for a plus
    // sign, so the width of the padding is left open. The closing line end shows that nothing
    // follows the message on its row.
    const std::regex failRow("FAIL  TEST-01 check 55021562501 +line " + std::to_string(line) +
                             "  status: expected \"Pacjent ubezpieczony.\", got \"Pacjent NIE "
                             "ubezpieczony.\"\r?\n");
    EXPECT_TRUE(std::regex_search(r.out, failRow)) << r.out;

    const std::string junit = readText(dir_ / "report.xml");
    EXPECT_EQ(count(junit, "<failure "), 1u);
    EXPECT_NE(junit.find("failures=\"1\""), std::string::npos);
    // Inside the attribute the quotes of the message stand as &quot;, so the text differs from the
    // table's row although the message is the same.
    EXPECT_NE(junit.find("<failure message=\"status: expected &quot;Pacjent ubezpieczony.&quot;, "
                         "got &quot;Pacjent NIE ubezpieczony.&quot;\">"),
              std::string::npos)
        << junit;
    if (test::kReadsXml) {
        EXPECT_TRUE(test::readSuite(junit));
    }
}

// Every fault of the file is told at once, a line each with its line number, and nothing runs.
TEST_F(Program, MalformedFileRunsNothing)
{
    write("bad.txt", "account A\nlogin TEST\npassword x\nidentifier 1\nbranch 1\n"
                     "check 79060804378 | Pacjent ubezpieczony. | yes | - |\n"
                     "branch 2\n"
                     "check 79060804378 | Pacjent ubezpieczony. | yes | - | yes\n"
                     "wait soon\n");
    const Result r = run("--junit report.xml bad.txt");
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, "bad.txt:6: confirmation must be yes, no or any, not \"\"\n"
                     "bad.txt:7: branch is given twice in account A\n"
                     "bad.txt:9: wait takes seconds from 0 to 86400, not \"soon\"\n");
    EXPECT_EQ(r.out, "");
    // Neither the folder for confirmations nor the report may appear, which shows that the list is
    // judged before an output is made.
    EXPECT_FALSE(fs::exists(dir_ / "confirmations"));
    EXPECT_FALSE(fs::exists(dir_ / "report.xml"));

    std::string many = account("A");
    for (int i = 0; i < 25; ++i) many += "doctor maybe\n";
    write("many.txt", many);
    const Result r2 = run("many.txt");
    EXPECT_EQ(r2.exit, 2);
    EXPECT_EQ(count(r2.err, "\n"), kMaxFaults + 1) << r2.err;
    EXPECT_TRUE(r2.err.starts_with("many.txt:6: doctor must be yes or no, not \"maybe\"\n")) << r2.err;
    EXPECT_NE(r2.err.find("many.txt:25: doctor"), std::string::npos) << r2.err;
    EXPECT_TRUE(r2.err.ends_with("\nmany.txt: 25 errors, the first 20 of them above\n")) << r2.err;
}

// One command line that must be refused. The name becomes part of the test's name; the message is
// a piece of the error output for ProgramUsage, and the whole text between the program's name and
// the pointer to help for ProgramUsageLine.
struct Usage {
    const char* name;
    const char* arguments;
    const char* message;
};

// GoogleTest finds this by the argument's type and prints the case's name; without it a failure
// would show the bytes of the struct.
void PrintTo(const Usage& u, std::ostream* os) { *os << u.name; }

class ProgramUsage : public Program, public ::testing::WithParamInterface<Usage> {};

// The message is looked for anywhere in the error output, because several cases give just its
// beginning. Standard output has to stay empty, so a script that reads the table finds none of it
// after a refusal.
TEST_P(ProgramUsage, IsRefusedWithExitTwo)
{
    const Result r = run(GetParam().arguments);
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// 0 and 101 lie directly outside the range from 1 to 100, so a bound that is off by one shows.
// Options that stand last on the line try the missing value.
const Usage kUsages[] = {
    {"RepeatZero", "--repeat 0", "--repeat takes a number from 1 to 100"},
    {"RepeatAboveBound", "--repeat 101", "--repeat takes a number from 1 to 100"},
    {"RepeatNotANumber", "--repeat many", "--repeat takes a number"},
    {"RepeatMissing", "--repeat", "--repeat takes a number"},
    {"JunitMissing", "--junit", "--junit takes a value"},
    {"TimeoutZero", "--timeout 0", "--timeout takes a number from 1 to 86400"},
    {"WorkerByHand", "--worker channel lib out 1 0", "--worker is for the runner's own use"},
    {"UnknownOption", "--colour", "unknown option --colour"},
    {"TwoFiles", "a.txt b.txt", "one scenario file at most"},
    {"MissingFile", "missing.txt", "Cannot read file \"missing.txt\". "},
    {"FolderAsFile", ".", "Cannot read file \".\". "},
    {"MissingLibrary", "--library nowhere/libKalmoro.so", "the library nowhere/libKalmoro.so: "},
};

// GoogleTest takes letters, digits and underscores in these names and wants them unique within the
// suite, so a new case needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Scenarios, ProgramUsage, ::testing::ValuesIn(kUsages),
                         [](const auto& info) { return std::string(info.param.name); });

// A fixture of its own, though the cases have the same type: an instantiation runs with each
// TEST_P of its fixture, and the messages of kUsages are too short for the exact comparison made
// here.
class ProgramUsageLine : public Program, public ::testing::WithParamInterface<Usage> {};

// A usage error is one line: what is wrong, an option within two edits (letters added, left
// out, changed or two swapped) suggested, and where help is; never the whole help.
TEST_P(ProgramUsageLine, IsOneLineThatPointsToHelp)
{
    const Result r = run(GetParam().arguments);
    EXPECT_EQ(r.exit, 2);
    // Compared whole, so a second line or the full help after the message would fail the test.
    EXPECT_EQ(r.err, "Kalmoro_Scenarios: " + std::string(GetParam().message) + "; try --help\n");
    EXPECT_EQ(r.out, "");
}

// Distances to --timing: --timming has one letter too many, --tiimng two neighbours swapped,
// --tmng lacks two letters and is still within reach, --tmg lacks three and gets no suggestion.
// The case with control characters expects them written out as \x1B and \n, so that they neither
// steer a terminal nor break the one line.
const Usage kUsageLines[] = {
    {"LetterAdded", "--timming calls.csv", "unknown option --timming (did you mean --timing?)"},
    {"LettersSwapped", "--tiimng calls.csv", "unknown option --tiimng (did you mean --timing?)"},
    {"TwoLettersLeftOut", "--tmng calls.csv", "unknown option --tmng (did you mean --timing?)"},
    {"OneDash", "-junit report.xml", "unknown option -junit (did you mean --junit?)"},
    {"ProbesOwn", "--probe-call 5", "unknown option --probe-call (did you mean --probe-calls?)"},
    {"ThreeEditsAway", "--tmg", "unknown option --tmg"},
    {"FarFromAny", "--colour", "unknown option --colour"},
    {"ControlCharacters", "\"--a\x1b[2K\nb\"", "unknown option --a\\x1B[2K\\nb"},
    {"BadNumber", "--repeat 0", "--repeat takes a number from 1 to 100"},
    {"TwoFiles", "a.txt b.txt", "one scenario file at most"},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, ProgramUsageLine, ::testing::ValuesIn(kUsageLines),
                         [](const auto& info) { return std::string(info.param.name); });

// Every option the help names is one the suggestion knows: each, its last letter left out,
// is suggested.
TEST_F(Program, SuggestsEveryOptionOfTheHelp)
{
    const Result help = run("--help");
    ASSERT_EQ(help.exit, 0) << help.err;
    // Takes an option where a line of the help begins with two blanks and then the option; one
    // mentioned within a sentence does not match.
    const std::regex option("\n  (--[a-z-]+)");
    std::size_t options = 0;
    // The default-constructed end is the iterator's end mark. The matches point into help.out,
    // which therefore has to live as long as the loop.
    for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it, ++options) {
        const std::string name = (*it)[1];
        // "--timing" becomes "--timin", one edit away from the option it came from.
        const Result r = run(name.substr(0, name.size() - 1));
        EXPECT_NE(r.err.find("(did you mean " + name + "?); try --help\n"), std::string::npos) << name << "\n" << r.err;
    }
    // Without this the test would pass with nothing checked as soon as the help's layout stopped
    // matching the expression.
    EXPECT_GT(options, 10u) << help.out;
}

// The second pass must be told apart from the first: its rows end in #2 and its saved
// confirmations in -2, so that they do not overwrite those of the first pass.
TEST_F(Program, RepeatRemindsOfTheDailyLimit)
{
    const Result r = run("--repeat 2");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("limits the number of checks a day"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("TEST-01 check 79060804378 #2"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir_ / "confirmations" / "TEST-01_79060804378-2.xml"));
}

TEST_F(Program, PasswordFromTheEnvironmentIsNeverPrinted)
{
    write("env.txt", "account A\nlogin TEST\npassword-env KALMORO_SCENARIOS_TEST_PASSWORD\n"
                     "identifier 123456789\nbranch 1\n");
    // Set in the test's own process, because the program inherits its environment at the start.
    // The scenario file names the variable alone.
    test::setEnvironment("KALMORO_SCENARIOS_TEST_PASSWORD", "Hidden-Secret-1");
    const Result r = run("--junit report.xml env.txt");
    // The login is made to fail on purpose: a failure brings the most detail into the table and
    // the report, and the value must stay out of those too.
    EXPECT_EQ(r.exit, 1) << "a wrong password is refused";
    EXPECT_NE(r.out.find("FAIL  A login"), std::string::npos) << r.out;
    for (const std::string& text : {r.out, r.err, readText(dir_ / "report.xml")})
        EXPECT_EQ(text.find("Hidden-Secret-1"), std::string::npos) << text;
}


// A regular expression for the ways a crash may be told: a signal with its name in parentheses, an
// exception code of eight hexadecimal digits, or a bare exit status. The systems differ here, so
// the tests accept whichever comes.
constexpr char kCrashed[] =
    "the library crashed in Kalmoro_Sprawdz: (signal \\d+ \\([^)]*\\)|exception 0x[0-9A-F]{8}|exit status \\d+)";

// A library that crashes, aborts or never returns costs its step an error and the rest of
// its account; every other account runs in a worker of its own, and the reports are whole.
TEST_F(Program, CrashAndHangBecomeErrorRowsAndTheRunGoesOn)
{
    write("bad.txt", account("crashes") +                                      // lines 1-5
                         "check 79060804378 | Pacjent ubezpieczony. | yes | - | yes\n"
                         "check crash | any | any | any | any\n"
                         "check 79060804378 | any | any | any | any\n" +
                         account("aborts") + "check abort | any | any | any | any\n" +  // 9-14
                         account("hangs") + "login\ncheck hang | any | any | any | any\nlogout\n" +  // 15-22
                         account("after") + "check 79060804378 | Pacjent ubezpieczony. | yes | - | yes\n");
    // The short timeout is what ends "check hang"; its 2 s come back in the expected message, so
    // the two have to be changed together.
    const Result r = run("--timeout 2 --junit report.xml --suite crashes --library \"" + misbehaving() + "\" bad.txt");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    for (const std::string& row :
         {std::string("PASS  crashes check 79060804378 +line 6\r?\n"),
          "ERROR crashes check crash +line 7  " + std::string(kCrashed) + "\r?\n",
          std::string("SKIP  crashes check 79060804378 +line 8  not run: the library failed earlier in this account"),
          "ERROR aborts check abort +line 14  " + std::string(kCrashed),
          std::string("PASS  hangs login +line 20"),
          std::string("ERROR hangs check hang +line 21  no answer from Kalmoro_Sprawdz in 2 s"),
          std::string("SKIP  hangs logout +line 22"), std::string("PASS  after login"),
          std::string("PASS  after check 79060804378 +line 28"),
          std::string("11 steps: 6 passed, 0 failed, 3 errors, 2 not run")})
        EXPECT_TRUE(std::regex_search(r.out, std::regex(row))) << row << "\n" << r.out;

    const std::string junit = readText(dir_ / "report.xml");
    EXPECT_EQ(count(junit, "<error "), 3u) << junit;
    EXPECT_EQ(count(junit, "<skipped "), 2u) << junit;
    // A crash or a missing answer counts as an error and not as a failure, so failures stays 0
    // although the run's exit status is 1.
    EXPECT_NE(junit.find("<testsuite name=\"crashes\" tests=\"11\" failures=\"0\" errors=\"3\" skipped=\"2\""),
              std::string::npos)
        << junit;
    EXPECT_NE(junit.find("<testcase classname=\"crashes.hangs\" name=\"check hang\" file=\"bad.txt\" line=\"21\""),
              std::string::npos)
        << junit;
    EXPECT_EQ(test::junitSchemaFault(junit), "") << junit;
    // The width is that of the test itself, so the test and the program have to be built for the
    // same one.
    EXPECT_NE(junit.find("<property name=\"architecture\" value=\"" + std::string(sizeof(void*) == 4 ? "32" : "64") +
                         "-bit\"/>"),
              std::string::npos)
        << junit;
    if (test::kReadsXml) {
        EXPECT_TRUE(test::readSuite(junit)) << junit;
    }
}

// Each promise the library breaks fails its step by name, whatever the step expected.
TEST_F(Program, BrokenPromisesAreNamed)
{
    write("promises.txt", account("A") +
                              "check status7 | any | any | any | any\n"
                              "check names-no-nul | any | any | any | any\n"
                              "check long-confirmation | any | any | any | any\n"
                              "check odd-confirmation | any | any | any | any\n"
                              "check unclosed-xml | any | any | any | any\n"
                              "check wrong-pesel | any | any | any | any\n"
                              "check contradiction | any | any | any | any\n"
                              "check names-on-error | any | any | any | any\n"
                              "check cp-utf8 | Pacjent ubezpieczony. | Imię Nazwisko | - | yes\n" +
                              account("B", "blad-no-nul") + "login-result any\n" +
                              account("C", "result2"));
    const Result r = run("--library \"" + misbehaving() + "\" promises.txt");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    // These are regular expressions, hence \\d+ and the escaped parentheses. Names that come with
    // an error status and a login result of 2 are remarks on a passing row, not failures. The
    // pattern for cp-utf8 stops after "Imi", which leaves open how the letter that follows is
    // shown.
    for (const char* row :
         {"FAIL  A check status7 +line 6  the library broke its promise: Kalmoro_Sprawdz's Status is 7",
          "FAIL  A check names-no-nul +line 7  the library broke its promise: Imie has no NUL within its 256 bytes; "
          "Nazwisko has no NUL",
          "FAIL  A check long-confirmation +line 8  the library broke its promise: the confirmation's length is 65535",
          "FAIL  A check odd-confirmation +line 9  the library broke its promise: the confirmation's length is \\d+, odd",
          "FAIL  A check unclosed-xml +line 10  the library broke its promise: the confirmation: not well-formed XML",
          "FAIL  A check wrong-pesel +line 11  the library broke its promise: the confirmation's numer_pesel is "
          "\"79060804378\", not the PESEL asked, \"wrong-pesel\"",
          "FAIL  A check contradiction +line 12  the library broke its promise: the confirmation's status_ubezp is "
          "\"0\" where Status 1 says insured",
          "PASS  A check names-on-error +line 13  \\(names came with Status 3\\)",
          "FAIL  A check cp-utf8 +line 14  names: expected \"Imię Nazwisko\", got \"Imi",
          "FAIL  B login .*the library broke its promise: Kalmoro_Login's error text has no NUL",
          "PASS  C login .*\\(Kalmoro_Login returned 2 \\(true, but not 1\\)\\)"})
        EXPECT_TRUE(std::regex_search(r.out, std::regex(row))) << row << "\n" << r.out;
}

// The file is a library the system does load, so the run gets past loading and has to stop at the
// function that is not there.
TEST_F(Program, LibraryWithoutTheFunctionsRunsNothing)
{
    write("list.txt", account("A"));
    const Result r = run("--library \"" + test::foreignLibrary().string() + "\" list.txt");
    EXPECT_EQ(r.exit, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("has no function Kalmoro_Create"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// An output that cannot be written, or that is one of the inputs, ends the run before the
// first library call (a call here would crash): nothing of the test environment's checks is spent.
struct BadOutput {
    const char* name;
    // The option under test alone; the test adds the library and the scenario file after it.
    const char* arguments;
    const char* message;
};

void PrintTo(const BadOutput& b, std::ostream* os) { *os << b.name; }

class ProgramOutput : public Program, public ::testing::WithParamInterface<BadOutput> {};

// The login name makes the library crash when it is called to log in. Exit 2 with the expected
// message and an empty table thus shows that the output was judged first.
TEST_P(ProgramOutput, IsFoundBeforeAnyCall)
{
    const std::string list = account("A", "crash-login");
    write("list.txt", list);
    // A plain file for the case that gives --out a name where no folder can be made.
    write("file", "");
    const Result r = run(std::string(GetParam().arguments) + " --library \"" + misbehaving() + "\" list.txt");
    EXPECT_EQ(r.exit, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // Two cases name the scenario file as the report; its text must be unchanged after the
    // refusal, not emptied by a first attempt to open it.
    EXPECT_EQ(readText(dir_ / "list.txt"), list);
}

// "./list.txt" and "list.txt" are one file in two spellings, so comparing the names as text would
// miss the second case.
const BadOutput kBadOutputs[] = {
    {"JUnitIsTheScenarioFile", "--junit list.txt", "Cannot write file \"list.txt\". It is one of the run's inputs"},
    {"TimingIsTheScenarioFile", "--timing ./list.txt", "It is one of the run's inputs"},
    {"JUnitIsAFolder", "--junit .", "Cannot write file \".\". "},
    {"TimingInAMissingFolder", "--timing nowhere/t.csv", "Cannot write file \"nowhere/t.csv\". "},
    {"OutIsAFile", "--out file", "Cannot make folder \"file\". "},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, ProgramOutput, ::testing::ValuesIn(kBadOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Program, TimingFileHasALinePerCall)
{
    const Result r = run("--timing calls.csv");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    const std::string csv = readText(dir_ / "calls.csv");
    // Creating the library's object belongs to no account and no step, so the first two fields of
    // its line are empty.
    EXPECT_TRUE(csv.starts_with("account,step,function,microseconds,result\n,,Kalmoro_Create,")) << csv;
    // The time differs from run to run and is matched as digits and dots. The 1 at the end is what
    // the function returned.
    EXPECT_TRUE(std::regex_search(csv, std::regex("\nTEST-01,check 79060804378,Kalmoro_Sprawdz,[0-9.]+,1\n"))) << csv;
    EXPECT_TRUE(std::regex_search(csv, std::regex("\nTEST-01,login,Kalmoro_Login,[0-9.]+,1\n"))) << csv;
    EXPECT_NE(r.out.find("p95 us"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Wall time: "), std::string::npos) << r.out;
}

// The second list, as shipped, with its one long wait shortened: the stand-in keeps no
// session clock, so the answer after it is the same.
std::string robustnessList()
{
    // Read from the folder of the program, so the tests judge the list that lies beside it. The
    // result is a text the caller writes into its own folder; the shipped file stays as it is.
    std::string list = readText(fs::path(kalmoro::programFile().folder) / "robustness.txt");
    const auto at = list.find("\nwait 841\n");
    // The 10 is the length of "\nwait 841\n", both line ends included. They tie the match to a
    // whole line, so a longer number that begins with 841 is left alone.
    if (at != std::string::npos) list.replace(at, 10, "\nwait 1\n");
    return list;
}

TEST_F(Program, RobustnessListPassesAgainstTheStandIn)
{
    const std::string list = robustnessList();
    // Stops the test at once when the list's wait has been changed, instead of sitting through it.
    ASSERT_NE(list.find("\nwait 1\n"), std::string::npos);
    write("robustness.txt", list);
    const Result r = run("--junit report.xml robustness.txt");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    // Counted from the shortened text, the same one the program was given, and not from the file
    // beside the program.
    const std::size_t rows = rowsOf(list);
    EXPECT_NE(r.out.find(std::to_string(rows) + " steps: " + std::to_string(rows) + " passed, 0 failed"),
              std::string::npos)
        << r.out;
    // A library that keeps every rule draws no remark from the promises, guards or host checks.
    EXPECT_EQ(r.out.substr(0, r.out.find("\n\n")).find("  ("), std::string::npos) << r.out;
    if (test::kReadsXml) {
        EXPECT_TRUE(test::readSuite(readText(dir_ / "report.xml")));
    }
}

// Against a library that answers everything as insured, the list fails where it expects
// an error, and the run reports every row.
TEST_F(Program, RobustnessListReportsEveryRowOfAnotherLibrary)
{
    // Uses the same shortened list as the test above, so the two runs differ in the library alone.
    const std::string list = robustnessList();
    write("robustness.txt", list);
    const Result r = run("--library \"" + misbehaving() + "\" robustness.txt");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(std::to_string(rowsOf(list)) + " steps: "), std::string::npos) << r.out;
    // A wrong answer is a FAIL. An ERROR would mean that the library crashed or did not return,
    // which is not what this list should bring about.
    EXPECT_EQ(count(r.out, "ERROR "), 0u) << r.out;
}

// The default list holds the test environment's published numbers, each expecting what the
// stand-in's table says the service answers, and none of the stand-in's made-up numbers.
TEST(DefaultList, HoldsEveryPublishedCaseAsTheTableHasIt)
{
    // Parsed in the test's own process. The program is not started, which is why this is a plain
    // TEST without a folder of its own.
    const ScenarioFile file =
        parseScenarios(readText(fs::path(kalmoro::programFile().folder) / "nfz_test.txt"),
                       [](const std::string&) { return std::nullopt; });
    // front() on an empty list of accounts would be undefined, so the test ends here instead.
    ASSERT_FALSE(file.accounts.empty());
    // Gives pointers into the account's own steps. They stay valid because file lives to the end
    // of the test and is const.
    const auto checksOf = [](const Account& a) {
        std::vector<const Step*> checks;
        for (const Step& s : a.steps)
            if (s.kind == Step::Kind::Check) checks.push_back(&s);
        return checks;
    };
    std::vector<std::string> listed;
    for (const Step* c : checksOf(file.accounts.front())) listed.push_back(c->text);
    std::vector<std::string> published;
    for (const sim::Case& c : sim::kCases)
        if (c.service) published.emplace_back(c.pesel);
    // Compared as sequences: the first account has to hold the numbers in the table's order,
    // without a gap, an extra one or a repeat.
    EXPECT_EQ(listed, published);

    // Other accounts may repeat a published number, so their checks are held against the table as
    // well, this time without regard to order.
    for (const Account& a : file.accounts) {
        for (const Step* check : checksOf(a)) {
            SCOPED_TRACE(a.name + " " + check->text);
            const sim::Case* c = sim::findCase(check->text);
            // Stops before c is used: a number that the table does not know gives a null pointer.
            ASSERT_NE(c, nullptr);
            EXPECT_TRUE(c->service);
            // Where the account expects its login to be refused the checks have no answer of the
            // table to give, so just the number itself is judged.
            if (!a.loginResult.matches(kLoggedIn)) continue;
            // Status 1, 2 and 0 have a text of their own; whatever else the table holds is
            // expected as the general error text.
            const char* status = c->status == 1   ? "Pacjent ubezpieczony."
                                 : c->status == 2 ? "Pacjent NIE ubezpieczony."
                                 : c->status == 0 ? "Brak pacjenta w CWU."
                                                  : "Jakiś błąd.";
            EXPECT_EQ(check->status.kind, Expected::Kind::Exactly);
            EXPECT_EQ(check->status.text, status);
            // Where the table has a first name the list asks for some name, whichever it is; where
            // it has none the list must give an exact expectation.
            EXPECT_EQ(check->names.kind, c->imie.empty() ? Expected::Kind::Exactly : Expected::Kind::Some);
            // A confirmation is expected when the table has both a first name and a CWU status;
            // with one of them missing the list must not ask for it.
            EXPECT_EQ(check->confirmation, !c->imie.empty() && c->statusCwu.has_value());
            std::vector<std::string> notes;
            if (c->note == sim::Note::Dn) notes.emplace_back("DN");
            // An isolated case carries two notes, and their order counts in the comparison: UKR
            // comes first, then IZOLACJA DOMOWA.
            if (c->note == sim::Note::Ukr || c->note == sim::Note::UkrIsolated) notes.emplace_back("UKR");
            if (c->note == sim::Note::UkrIsolated) notes.emplace_back("IZOLACJA DOMOWA");
            EXPECT_EQ(check->notes, notes);
        }
    }
}

// The runs below start the program with what a CI or a shell may hand it.
class ProgramReports : public Program {
protected:
    // Given without an extension; the Windows version of Started adds .exe itself.
    static fs::path program() { return fs::path(kalmoro::programFile().folder) / "Kalmoro_Scenarios"; }

    // Takes the whole Launch, so a test can leave out a stream or replace it. Unlike Program::run
    // it leaves carriage returns in the texts, which the tests of line ends depend on.
    Result start(test::Launch launch)
    {
        Result r;
        // The program has ended before its files are read; reading earlier could find half of a
        // line. A stream that was left out or whose reader has gone has no file to read, and its
        // text stays empty.
        r.exit = test::Started(dir_, program(), launch).wait();
        if (!launch.out.empty() && !launch.outReaderGone) r.out = readText(dir_ / launch.out);
        if (!launch.err.empty()) r.err = readText(dir_ / launch.err);
        return r;
    }

    // The folder's names, so that a file the run left behind shows.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
        // A directory gives its names in no set order; sorted, they can be compared with a written
        // list.
        std::sort(found.begin(), found.end());
        return found;
    }
};

// A JUnit report as a CI reads it: one whole document.
void expectWholeJUnit(const std::string& junit, const std::string& what)
{
    // The beginning and the end are tested apart, as a report overwritten by a shorter one, or cut
    // off, can still have one of them right.
    EXPECT_TRUE(junit.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites ")) << what << "\n" << junit;
    EXPECT_TRUE(junit.ends_with("</testsuite>\n</testsuites>\n")) << what << "\n" << junit;
    // A second declaration would mean that two reports went into one file.
    EXPECT_EQ(count(junit, "<?xml"), 1u) << what;
    EXPECT_EQ(count(junit, "PASS  "), 0u) << what << ": the table went into the report";
    EXPECT_EQ(test::junitSchemaFault(junit), "") << what << "\n" << junit;
    if (test::kReadsXml) {
        EXPECT_TRUE(test::readSuite(junit)) << what << "\n" << junit;
    }
}

// A run that stops with exit 2 once its reports were opened (here: the library lacks the
// functions) leaves the earlier reports as they were, and nothing of its own.
TEST_F(ProgramReports, EarlierReportsStayWhenTheRunStops)
{
    write("list.txt", account("A"));
    write("report.xml", "earlier report");
    write("calls.csv", "earlier calls");
    // The inner braces are the arguments and the outer ones the Launch, whose other fields keep
    // their defaults. The reports come before the library on the line, so both are known by the
    // time the library is refused.
    const Result r = start({{"--junit", "report.xml", "--timing", "calls.csv", "--library",
                             test::foreignLibrary().string(), "list.txt"}});
    EXPECT_EQ(r.exit, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("has no function Kalmoro_Create"), std::string::npos) << r.err;
    EXPECT_EQ(readText(dir_ / "report.xml"), "earlier report");
    EXPECT_EQ(readText(dir_ / "calls.csv"), "earlier calls");
    // out.txt and err.txt come from the start itself. The confirmations folder is there because it
    // is made before the library is refused; a name beyond these would be a leftover of the
    // unfinished reports.
    EXPECT_EQ(names(), (std::vector<std::string>{"calls.csv", "confirmations", "err.txt", "list.txt", "out.txt",
                                                 "report.xml"}));
}

// Two runs given one report name: whichever ends last leaves its whole report, not the
// other's with this one's written over its start. The shorter one ends last: its wait
// outlasts the whole default list, which takes a second under Wine and more on a busy machine.
TEST_F(ProgramReports, TwoRunsIntoOneReportLeaveOneWholeReport)
{
    write("short.txt", account("short") + "check 79060804378 | any | any | any | any\nwait 4\n");
    // The two programs run at the same time in one folder. They share the report and timing names
    // on purpose, but have output files and confirmation folders of their own, so that a clash can
    // show in the shared files alone.
    test::Started first(dir_, program(), {{"--junit", "report.xml", "--timing", "calls.csv", "--out", "one"},
                                          "out1.txt", "err1.txt"});
    test::Started second(dir_, program(), {{"--junit", "report.xml", "--timing", "calls.csv", "--out", "two",
                                            "short.txt"}, "out2.txt", "err2.txt"});
    EXPECT_EQ(first.wait(), 0) << readText(dir_ / "err1.txt");
    EXPECT_EQ(second.wait(), 0) << readText(dir_ / "err2.txt");
    const std::string junit = readText(dir_ / "report.xml");
    expectWholeJUnit(junit, "two runs");
    EXPECT_EQ(count(junit, "<testcase "), 1u) << junit;  // the short list's one check
    const std::string csv = readText(dir_ / "calls.csv");
    EXPECT_TRUE(csv.starts_with("account,step,function,microseconds,result\n,,Kalmoro_Create,")) << csv;
    // One creation line means one run's calls: rows of the other run, mixed in or left at the end,
    // would bring a second.
    EXPECT_EQ(count(csv, "Kalmoro_Create"), 1u) << csv;
    EXPECT_EQ(count(csv, "\nshort,check 79060804378,Kalmoro_Sprawdz,"), 1u) << csv;
}

// A standard descriptor the runner is started without is no place for a report, and a
// table that cannot be shown is no success.
TEST_F(ProgramReports, ClosedStandardStreamTakesNoReport)
{
    // An empty file name starts the program without that stream, and the false in the last case
    // leaves out standard input. Losing the table ends in exit 2, since its reader got nothing;
    // the other two do not change the result.
    const struct {
        const char* name;
        test::Launch launch;
        int exit;
    } cases[] = {
        {"output", {{}, "", "err.txt"}, 2},
        {"error", {{}, "out.txt", ""}, 0},
        {"input", {{}, "out.txt", "err.txt", false}, 0},
    };
    // Copied, because the cases are const and the arguments are filled in here.
    for (auto c : cases) {
        // The reports of the round before would satisfy the checks below even if this round wrote
        // none.
        fs::remove(dir_ / "report.xml");
        fs::remove(dir_ / "calls.csv");
        // --repeat 2 makes the runner write its reminder of the daily limit to standard error, so
        // the case without that stream tries a real write to it.
        c.launch.arguments = {"--junit", "report.xml", "--timing", "calls.csv", "--repeat", "2"};
        const Result r = start(c.launch);
        EXPECT_EQ(r.exit, c.exit) << c.name << "\n" << r.out << r.err;
        expectWholeJUnit(readText(dir_ / "report.xml"), c.name);
        EXPECT_TRUE(readText(dir_ / "calls.csv").starts_with("account,step,function,microseconds,result\n"))
            << c.name << "\n" << readText(dir_ / "calls.csv");
    }
}

// `| head -1`: the table's reader has gone, the reports are written all the same.
TEST_F(ProgramReports, ReaderOfTheTableGoneLeavesTheReportsWhole)
{
    test::Launch launch{{"--junit", "report.xml", "--timing", "calls.csv"}};
    launch.outReaderGone = true;
    const Result r = start(launch);
    // The run itself went well, but its table could not be delivered, which the exit status has to
    // tell.
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_NE(r.err.find("cannot write the report to the standard output"), std::string::npos) << r.err;
    expectWholeJUnit(readText(dir_ / "report.xml"), "reader gone");
    // Destroying the library's object is outside the accounts, so the first two fields are empty.
    // Its line shows that the calls were recorded up to the end although the table had no reader.
    EXPECT_NE(readText(dir_ / "calls.csv").find(",,Kalmoro_Destroy,"), std::string::npos);
}

// An account the stand-in logs in.
std::string standInAccount(const std::string& name)
{
    return "account " + name + "\nlogin TEST\npassword qwerty!@#\nidentifier 123456789\nbranch 1\n";
}

// A CI reads the table through a pipe as the run goes: the first account's rows come while
// the second account still waits, each line whole.
TEST_F(ProgramReports, RowsComeThroughAPipeAsTheirStepsEnd)
{
    // The first account writes no login step, so its login row carries the account's own line, 1.
    // The second account's wait of 4 s is the time in which the first row has to arrive.
    write("list.txt", standInAccount("first") + "check 79060804378 | Pacjent ubezpieczony. | yes | - | yes\n" +
                          standInAccount("second") + "login\nwait 4\nlogout\n");
    test::Launch launch{{"list.txt"}};
    launch.outPipe = true;
    test::Started run(dir_, program(), launch);
    // Returns with the line that holds the text; whatever came in the same read stays in unread().
    // Both are searched below, or a table that came all at once could pass unseen.
    const std::string first = run.readUntil("PASS  first login");
    // Not a time: nothing after the second account's wait can have come before it ends.
    EXPECT_EQ((first + run.unread()).find("second logout"), std::string::npos)
        << "the first row came only with the rest:\n" << first << run.unread();
    // The second account still has its wait ahead, so a program that has ended by now held its
    // rows back.
    EXPECT_TRUE(run.running()) << first;
    EXPECT_TRUE(first.starts_with("Library: ")) << first;
    EXPECT_TRUE(std::regex_search(first, std::regex("\nPASS  first login +line 1\r?\n$"))) << first;
    // A pipe takes Windows' CR LF as a file does.
    EXPECT_EQ(first.ends_with("\r\n"), test::kWindows) << first;
    // Read to the end before wait(): with nobody reading, a full pipe would stop the program and
    // wait() would not return.
    const std::string rest = run.readToEnd();
    EXPECT_EQ(run.wait(), 0) << first << rest;
    EXPECT_NE(rest.find("PASS  second logout"), std::string::npos) << rest;
    // The four are the first account's login and check and the second one's login and logout. The
    // wait gives no row and is not counted.
    EXPECT_NE(rest.find("4 steps: 4 passed, 0 failed"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("waiting"), std::string::npos) << "a wait of 4 s is told by no line\n" << rest;
}

// A wait of 10 s or more is told as it starts, so that a CI that ends silent jobs sees the
// run go on.
TEST_F(ProgramReports, LongWaitIsToldAsItStarts)
{
    write("list.txt", standInAccount("A") + "login\nwait 10\nlogout\n");
    test::Launch launch{{"list.txt"}};
    launch.outPipe = true;
    test::Started run(dir_, program(), launch);
    // readUntil waits for the whole line, so the seconds, the account and the line number have
    // arrived too.
    const std::string told = run.readUntil("waiting ");
    EXPECT_EQ(run.unread().find("logout"), std::string::npos) << "the wait was told only as it ended:\n" << told;
    EXPECT_TRUE(run.running()) << told;
    EXPECT_TRUE(std::regex_search(told, std::regex("\nPASS  A login +line 6\r?\nwaiting 10 s: account A, line 7\r?\n$")))
        << told;
    const std::string rest = run.readToEnd();
    EXPECT_EQ(run.wait(), 0) << told << rest;
    // The logout's row follows directly on the line about the wait: the wait's end is not told
    // again and gets no row.
    EXPECT_TRUE(rest.starts_with("PASS  A logout")) << rest;
}

// The table and standard error are UTF-8 with the system's line ends: LF on Linux, CR LF on
// Windows, where the C library writes them as text (to a file or a pipe alike); the reports
// are UTF-8 with LF on both.
TEST_F(ProgramReports, OutputIsUtf8WithTheSystemsLineEnds)
{
    write("list.txt", standInAccount("A") + "check 79060804378 | Pacjent ubezpieczony. | Zażółć Gęślą | - | yes\n");
    // --repeat 2 brings the reminder of the daily limit, so standard error has lines whose ends
    // can be looked at.
    const Result r = start({{"--junit", "report.xml", "--timing", "calls.csv", "--repeat", "2", "list.txt"}});
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("names: expected \"Zażółć Gęślą\", got \""), std::string::npos) << r.out;
    for (const auto& [name, text] : {std::pair{"out", &r.out}, std::pair{"err", &r.err}}) {
        EXPECT_GT(count(*text, "\n"), 0u) << name;
        // On Windows the two counts must agree, so no line ends in a bare LF; on Linux there must
        // be no CR LF at all.
        EXPECT_EQ(count(*text, "\r\n"), test::kWindows ? count(*text, "\n") : 0u) << name << "\n" << *text;
        // A carriage return without a line feed after it would make the first count the larger
        // one.
        EXPECT_EQ(count(*text, "\r"), count(*text, "\r\n")) << name;
    }
    for (const char* report : {"report.xml", "calls.csv"}) {
        const std::string text = readText(dir_ / report);
        EXPECT_EQ(text.find('\r'), std::string::npos) << report;
        EXPECT_GT(count(text, "\n"), 1u) << report;
    }
    EXPECT_NE(readText(dir_ / "report.xml").find("Zażółć Gęślą"), std::string::npos);
}

// The first line names the library judged, as the JUnit properties do; the saves' folder
// is the absolute one, whatever the library does with the current folder.
TEST_F(ProgramReports, FirstLineNamesTheLibraryJudged)
{
    const Result r = start({{"--junit", "report.xml", "--out", "saved"}});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    // The expected line is put together from the file itself: its size, the first 12 digits of its
    // digest, and the width of the test, where pointers of 8 bytes give 64.
    const std::string library = (fs::path(kalmoro::programFile().folder) / libraryFileName()).string();
    std::string fault;
    const auto digest = digestFile(library, fault);
    ASSERT_TRUE(digest) << fault;
    const std::string first = "Library: " + library + " (" + std::to_string(sizeof(void*) * 8) + "-bit, " +
                              std::to_string(digest->size) + " bytes, SHA-256 " + digest->sha256.substr(0, 12) + ")";
    // The text is compared as the program wrote it, so either line end may follow.
    EXPECT_TRUE(r.out.starts_with(first + "\n") || r.out.starts_with(first + "\r\n")) << first << "\n" << r.out;
    const std::string saved = (dir_ / "saved" / "TEST-01_79060804378.xml").string();
    // The line end after the path is in the report as the reference &#xA;, which ties the match to
    // the full path and not to its beginning.
    EXPECT_NE(readText(dir_ / "report.xml").find("Saved: " + saved + "&#xA;"), std::string::npos) << saved;
}

// Like Usage, but with the arguments already split, so an empty one and a backslash reach the
// program without going through words().
struct Refusal {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class ProgramRefusal : public ProgramReports, public ::testing::WithParamInterface<Refusal> {};

// An empty value is no value: the scenario file after it is never taken for the report.
TEST_P(ProgramRefusal, IsAUsageErrorThatTouchesNothing)
{
    // Kept in a variable for the comparison after the run: had the empty value been skipped,
    // list.txt would have been taken as the report and overwritten.
    const std::string list = account("A", "crash-login");
    write("list.txt", list);
    std::vector<std::string> arguments = GetParam().arguments;
    const Result r = start({arguments});
    EXPECT_EQ(r.exit, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readText(dir_ / "list.txt"), list);
    // There is no confirmations folder here, unlike in the runs that are refused over an output or
    // a library: a usage error ends the run before a folder is made.
    EXPECT_EQ(names(), (std::vector<std::string>{"err.txt", "list.txt", "out.txt"}));
}

const Refusal kRefusals[] = {
    {"EmptyJUnit", {"--junit", "", "list.txt"}, "--junit takes a value"},
    {"EmptyTiming", {"--timing", "", "list.txt"}, "--timing takes a value"},
    {"EmptyOut", {"--out", "", "list.txt"}, "--out takes a value"},
    {"EmptyLibrary", {"--library", "", "list.txt"}, "--library takes a value"},
    {"EmptyRepeat", {"--repeat", "", "list.txt"}, "--repeat takes a number"},
    // A path is shown as it was given: its backslashes single.
    {"MissingLibraryWithBackslashes", {"--library", "nowhere\\lib\\Kalmoro.dll", "list.txt"},
     "the library nowhere\\lib\\Kalmoro.dll: "},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, ProgramRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// One file given for both reports would hold whichever came last: refused before any call.
TEST_F(ProgramReports, OneFileForBothReportsIsRefused)
{
    // The misbehaving library would crash at this login, so a plain refusal shows that it was not
    // called.
    write("list.txt", account("A", "crash-login"));
    const Result r = start({{"--junit", "r.xml", "--timing", "./r.xml", "--library", misbehaving(), "list.txt"}});
    EXPECT_EQ(r.exit, 2) << r.out << r.err;
    // The second name is told as it was given, with the first beside it, so the reader sees that
    // two spellings mean one file.
    EXPECT_NE(r.err.find("Cannot write file \"./r.xml\". It is also r.xml"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir_ / "r.xml"));
    // The confirmations folder was made before the clash was found; neither report may have left a
    // file, not even under another name.
    EXPECT_EQ(names(), (std::vector<std::string>{"confirmations", "err.txt", "list.txt", "out.txt"}));
}

// A library the runner cannot use says why in plain words, before any call and before
// any report is touched.
TEST_F(ProgramReports, UnusableLibraryIsToldInPlainWords)
{
    write("list.txt", account("A"));
    write("report.xml", "earlier report");
    // A library that does load gives the bytes for the other-width case, so the changed header is
    // the one thing that can be wrong with it.
    const std::string misbehavingBytes = readText(misbehaving());
    // The width the test does not have: a 64-bit test expects to read of a 32-bit library.
    const std::string width = std::to_string(sizeof(void*) == 8 ? 32 : 64);
    const std::string suffix = test::kWindows ? ".dll" : ".so";
    struct Case {
        std::string name;
        std::string library;  // a file written here, or a path
        std::string bytes;
        std::string message;
    };
    // The dependency and folder cases use what the build put beside the program, so they give a
    // path and no bytes; the other three are written by the loop. The missing dependency has to be
    // told by its name, not merely as a failed load.
    std::vector<Case> cases = {
        {"empty", "empty" + suffix, "", "is empty"},
        {"text", "text" + suffix, "not a library\n", test::kWindows ? "is not a DLL" : "is not an ELF shared library"},
        {"other width", "other" + suffix, test::forOtherMachine(misbehavingBytes, true),
         "is a " + width + "-bit " + (test::kWindows ? "DLL" : "library")},
        {"missing dependency", (fs::path(kalmoro::programFile().folder) / KALMORO_NEEDS_VANISHING_FILE).string(), "",
         KALMORO_VANISHING_NAME},
        {"folder", (fs::path(kalmoro::programFile().folder) / "unusable").string(), "", "is a folder, not a library"},
    };
#ifdef KALMORO_DECORATED_FILE
    // The name a 32-bit Windows compiler gives an stdcall function: an underscore in front, and
    // after the @ the size of the arguments, here 0 bytes. The message must show it, so that the
    // maker sees what was exported in place of the plain name.
    cases.push_back({"decorated", (fs::path(kalmoro::programFile().folder) / KALMORO_DECORATED_FILE).string(), "",
                     "it exports _Kalmoro_Create@0"});
#endif
    for (const Case& c : cases) {
        // A name without a slash or backslash is a file to write into the test's folder; a path
        // already leads to a file or folder and must not be written to.
        if (c.library.find_first_of("/\\") == std::string::npos) write(c.library, c.bytes);
        const Result r = start({{"--junit", "report.xml", "--library", c.library, "list.txt"}});
        EXPECT_EQ(r.exit, 2) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("the library " + c.library), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
        // System messages on Windows hold %1 where the file's name belongs; it must not reach the
        // user unfilled.
        EXPECT_EQ(r.err.find("%1"), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        // The report was written once before the loop, so each round also shows that the rounds
        // before it left it alone.
        EXPECT_EQ(readText(dir_ / "report.xml"), "earlier report") << c.name;
    }
}

}  // namespace
}  // namespace kalmoro::scenarios

namespace kalmoro::scenarios {
namespace {

// The version is the build's own (project() in CMakeLists.txt), asked for and in the JUnit report.
TEST_F(Program, VersionIsTheBuildsOwn)
{
    const Result asked = run("--version");
    EXPECT_EQ(asked.exit, 0) << asked.err;
    std::string out = asked.out;
    std::erase(out, '\r');
    // KALMORO_VERSION is a string literal that the compiler joins to its neighbours, so the test
    // and the program have to come from one configured build to agree.
    EXPECT_EQ(out, "Kalmoro_Scenarios " KALMORO_VERSION "\n");
    EXPECT_EQ(asked.err, "");

    const Result r = run("--junit report.xml");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_NE(readText(dir_ / "report.xml").find("<property name=\"runner.version\" value=\"" KALMORO_VERSION "\"/>"),
              std::string::npos);
    std::printf("version %s\n", KALMORO_VERSION);
}

}  // namespace
}  // namespace kalmoro::scenarios
