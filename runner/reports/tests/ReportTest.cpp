// The reports a run leaves: a table a terminal shows line by line, and a JUnit file a CI
// reads case by case, whatever text the library's answers put into them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "JUnitSchema.h"
#include "Report.h"

namespace kalmoro::scenarios {
namespace {

Outcome row(std::string subject, int line, Verdict verdict = Verdict::Pass, std::string difference = "")
{
    Outcome o;
    o.account = "A";
    o.subject = std::move(subject);
    o.line = line;
    o.verdict = verdict;
    o.difference = std::move(difference);
    return o;
}

std::vector<std::string> caseNamesOf(const std::string& junit)
{
    std::vector<std::string> names;
    const std::string tag = "<testcase classname=\"Kalmoro_Scenarios.A\" name=\"";
    for (auto at = junit.find(tag); at != std::string::npos; at = junit.find(tag, at + 1)) {
        const auto start = at + tag.size();
        names.push_back(junit.substr(start, junit.find('"', start) - start));
    }
    return names;
}

// Whatever a difference or a remark carries, the table has one line per row and nothing
// in it that moves the cursor, ends a line or turns it around.
TEST(Table, KeepsEachRowOnItsOwnLine)
{
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"line feed", "x\nPASS  forged row", "x\\nPASS  forged row"},
        {"carriage return", "x\rPASS", "x\\rPASS"},
        {"escape", "\x1b[2K", "\\x1B[2K"},
        {"direction override", "a\u202Eb", "a\\u202Eb"},
        {"next line (C1)", "a\u0085b", "a\\u0085b"},
        {"line separator", "a\u2028b", "a\\u2028b"},
        {"not UTF-8", "a\xFF" "b", "a\\xFFb"},
    };
    for (const auto& c : cases) {
        RunReport report;
        report.outcomes.push_back(row("check 1", 3, Verdict::Fail, "status: got " + c.text));
        report.outcomes.back().remarks.push_back("remark " + c.text);
        const std::string table = formatTable(report, false);
        EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << c.name << "\n" << table;
        EXPECT_NE(table.find("status: got " + c.shown + "  (remark " + c.shown + ")\n"), std::string::npos)
            << c.name << "\n" << table;
    }
}

// What the runner escaped already stays as it was: a Windows path keeps single backslashes.
TEST(Table, LeavesBackslashesAsTheyAre)
{
    EXPECT_EQ(lineSafe("Cannot create file \"Z:\\tmp\\A.xml\". Odmowa dost\xC4\x99pu"),
              "Cannot create file \"Z:\\tmp\\A.xml\". Odmowa dost\xC4\x99pu");
    EXPECT_EQ(lineSafe("got \"a\\\\nb\"\n"), "got \"a\\\\nb\"\\n");
}

const RunFacts kFacts{{"/opt/maker/libKalmoro.so", 123456, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
                      "64-bit",
                      "1.0.0.0",
                      std::nullopt};

TEST(Table, FirstLineNamesTheLibraryJudged)
{
    EXPECT_EQ(libraryLine(kFacts), "Library: /opt/maker/libKalmoro.so (64-bit, 123456 bytes, SHA-256 0123456789ab)\n");
    RunFacts odd = kFacts;
    odd.library.path = "C:\\maker\\Kalmoro.dll\n";
    EXPECT_EQ(libraryLine(odd), "Library: C:\\maker\\Kalmoro.dll\\n (64-bit, 123456 bytes, SHA-256 0123456789ab)\n");
}

// The run's facts are the suite's first properties, the reference's after the library's,
// and whatever else the run adds after them.
TEST(JUnitReport, CarriesTheRunsFactsAsProperties)
{
    JUnitOptions options;
    options.facts = kFacts;
    options.facts->reference = LibraryFacts{"/opt/maker/old/libKalmoro.so", 654321, std::string(64, 'f')};
    options.properties = {{"probe.seed", "5"}};
    const std::string junit = junitXml(RunReport{}, options);
    const std::string expected = "    <properties>\n"
                                 "      <property name=\"library\" value=\"/opt/maker/libKalmoro.so\"/>\n"
                                 "      <property name=\"library.size\" value=\"123456\"/>\n"
                                 "      <property name=\"library.sha256\" value=\"" +
                                 kFacts.library.sha256 +
                                 "\"/>\n"
                                 "      <property name=\"architecture\" value=\"64-bit\"/>\n"
                                 "      <property name=\"runner.version\" value=\"1.0.0.0\"/>\n"
                                 "      <property name=\"reference\" value=\"/opt/maker/old/libKalmoro.so\"/>\n"
                                 "      <property name=\"reference.size\" value=\"654321\"/>\n"
                                 "      <property name=\"reference.sha256\" value=\"" +
                                 std::string(64, 'f') +
                                 "\"/>\n"
                                 "      <property name=\"probe.seed\" value=\"5\"/>\n"
                                 "    </properties>\n";
    EXPECT_NE(junit.find(expected), std::string::npos) << junit;
}

// U+FFFE is no XML character and is written as U+FFFD: two steps differing only so would
// be one case to a CI, their results merged or one lost.
TEST(JUnitReport, NeverGivesTwoCasesOneName)
{
    RunReport report;
    report.outcomes.push_back(row("check \uFFFE", 6));
    report.outcomes.push_back(row("check \uFFFD", 7));
    report.outcomes.push_back(row("login", 8));
    report.outcomes.push_back(row("login", 9));
    // A step whose text looks like the name another row was given.
    report.outcomes.push_back(row("login (line 8)", 10));
    const std::vector<std::string> names = caseNamesOf(junitXml(report, {}));
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size())
        << ::testing::PrintToString(names);
    EXPECT_EQ(names[0], "check \uFFFD (line 6)");
    EXPECT_EQ(names[1], "check \uFFFD (line 7)");
    EXPECT_EQ(names[2], "login (line 8)");
    EXPECT_EQ(names[4], "login (line 8) [2]");
}

// What the window showed came from the library; a CI shows <system-out> as it is.
TEST(JUnitReport, ShowsTheWindowsLinesSafely)
{
    RunReport report;
    report.outcomes.push_back(row("check 1", 3));
    report.outcomes.back().shown.memo = {"Pacjent ubezpieczony.", "Imi\xC4\x99:   Jan\u202E\x1b[31m"};
    const std::string junit = junitXml(report, {});
    EXPECT_NE(junit.find("<system-out>Pacjent ubezpieczony.&#xA;Imi\xC4\x99:   Jan\\u202E\\x1B[31m&#xA;</system-out>"),
              std::string::npos)
        << junit;
}

// Each case says which run it is of (its suite), where it is written (the file as given and
// its line) and so what a CI links it to; a row of no line names the file alone.
TEST(JUnitReport, NamesEachCaseBySuiteAccountFileAndLine)
{
    RunReport report;
    report.outcomes.push_back(row("login", 3));
    report.outcomes.push_back(row("check 1", 9, Verdict::Fail, "status: expected \"x\", got \"y\""));
    report.outcomes.back().account = "B";
    report.outcomes.push_back(row("check 2", 10, Verdict::Error, "the library crashed"));
    report.outcomes.push_back(row("logout", 11, Verdict::Skipped, "not run"));
    report.outcomes.push_back(row("resources Kalmoro_Sprawdz", 0, Verdict::Fail, "the library grows"));
    report.outcomes.back().account = "library";
    report.outcomes.back().shown.messages = {"Zalogowany."};
    JUnitOptions options;
    options.suite = "nightly-x86 <32>";
    options.file = "C:\\lists\\nfz & co.txt";
    options.properties = {{"architecture", "32-bit"}};
    const std::string junit = junitXml(report, options);
    for (const char* part : {
             "<testcase classname=\"nightly-x86 &lt;32&gt;.A\" name=\"login\" file=\"C:\\lists\\nfz &amp; co.txt\" "
             "line=\"3\" time=\"",
             "<testcase classname=\"nightly-x86 &lt;32&gt;.B\" name=\"check 1\" file=\"C:\\lists\\nfz &amp; co.txt\" "
             "line=\"9\" time=\"",
             "<testcase classname=\"nightly-x86 &lt;32&gt;.library\" name=\"resources Kalmoro_Sprawdz\" "
             "file=\"C:\\lists\\nfz &amp; co.txt\" time=\"",
         })
        EXPECT_NE(junit.find(part), std::string::npos) << part << "\n" << junit;
    EXPECT_EQ(test::junitSchemaFault(junit), "") << junit;
    // Without a file (a report made apart from a run), no file.
    EXPECT_EQ(junitXml(report, {}).find(" file="), std::string::npos);
}

// The schema's reader itself: each of these breaks a rule that a CI's validator enforces.
TEST(JUnitSchema, RefusesWhatTheSchemaRefuses)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string suite = "<testsuite name=\"s\" tests=\"1\" failures=\"0\" errors=\"0\" time=\"0.5\">";
    const auto doc = [&](const std::string& cases) { return head + "<testsuites>" + suite + cases + "</testsuite></testsuites>"; };
    EXPECT_EQ(test::junitSchemaFault(doc("<testcase name=\"a\" classname=\"s.A\" file=\"f\" line=\"1\" time=\"0.1\">"
                                         "<failure message=\"m\">t &amp; &#xA;</failure><system-out>x</system-out>"
                                         "</testcase><properties><property name=\"n\" value=\"v\"/></properties>")),
              "");
    const struct {
        const char* name;
        std::string document;
        const char* fault;
    } cases[] = {
        {"unknown attribute", doc("<testcase name=\"a\" status=\"run\"/>"), "no attribute status"},
        {"no case name", doc("<testcase classname=\"x\"/>"), "<testcase>: no name"},
        {"skipped on the suites",
         head + "<testsuites skipped=\"0\">" + suite + "</testsuite></testsuites>", "no attribute skipped"},
        {"suite without failures", head + "<testsuites><testsuite name=\"s\" tests=\"1\" errors=\"0\"/></testsuites>",
         "no failures"},
        {"time not SUREFIRE's", head + "<testsuites time=\"1e-3\"/>", "no SUREFIRE_TIME"},
        {"text in a suite", doc("text"), "text where only elements go"},
        {"property without value", doc("<properties><property name=\"n\"/></properties>"), "no value"},
        {"element in a failure", doc("<testcase name=\"a\"><failure><b/></failure></testcase>"), "no such element"},
        {"case outside a suite", head + "<testsuites><testcase name=\"a\"/></testsuites>", "where it may not be"},
        {"stray ampersand", doc("<testcase name=\"a & b\"/>"), "stray &"},
        {"not closed", head + "<testsuites>" + suite, "never closed"},
        {"attribute twice", doc("<testcase name=\"a\" name=\"b\"/>"), "name twice"},
    };
    for (const auto& c : cases)
        EXPECT_NE(test::junitSchemaFault(c.document).find(c.fault), std::string::npos)
            << c.name << ": " << test::junitSchemaFault(c.document);
}

}  // namespace
}  // namespace kalmoro::scenarios
