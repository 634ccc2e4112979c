// The runner over the scripted library: what it reports when the library answers well,
// badly, or not as the file expects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Runner.h"
#include "fake_kalmoro.h"

namespace kalmoro::scenarios {
namespace {

namespace fs = std::filesystem;

// Both document() and insuredCheck() take this number, so an unaltered answer matches an unaltered
// check. Expected file names and messages below spell its digits out and must change with it.
constexpr char kPesel[] = "79060804378";
constexpr char kInsured[] = "Pacjent ubezpieczony.";

// A document as the library delivers it: UTF-16LE with no byte-order mark (ASCII only).
std::string utf16(const std::string& ascii)
{
    std::string out;
    // The braces build a two-character string that keeps the NUL, so '<' becomes the bytes 3C 00.
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

// The defaults together make a confirmation that passes, so a test alters one argument to get one
// fault. The root name goes into both the opening and the closing tag, so another root still gives
// well-formed XML.
std::string document(const std::string& statusCwu = "1", const std::string& pesel = kPesel,
                     const std::string& root = "ns2:status_cwu_odp",
                     const std::string& ns = "https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5",
                     const std::string& patient = "")
{
    // Nothing is escaped here: patient goes in as ready-made XML, and it has to use the ns2 prefix
    // bound on the root.
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?><" + root + " xmlns:ns2=\"" + ns +
           "\"><ns2:status_cwu>" + statusCwu + "</ns2:status_cwu><ns2:numer_pesel>" + pesel +
           "</ns2:numer_pesel>" + patient + "</" + root + ">";
}

// The length counts bytes, not characters, so it is twice the ASCII document's size. It is held in
// 16 bits: a document of more than 32767 characters would wrap it.
fake::CheckAnswer insuredWith(const std::string& doc)
{
    fake::CheckAnswer a;
    a.record = fake::record(1, "Jan", "Kowalski");
    a.confirmation = utf16(doc);
    a.length = static_cast<std::uint16_t>(a.confirmation.size());
    return a;
}

// The name A starts the saved files' names and the report rows, and PasswordAppearsInNoReport
// searches the reports for this very password.
Account account(std::vector<Check> checks)
{
    Account a;
    a.line = 1;
    a.name = "A";
    a.login = "TEST";
    a.password = "sekret";
    a.identifier = "123456789";
    a.branch = 1;
    a.checks = std::move(checks);
    return a;
}

Check insuredCheck(std::vector<std::string> notes = {})
{
    Check c;
    c.line = 7;
    c.pesel = kPesel;
    c.status = kInsured;
    c.names = true;
    c.notes = std::move(notes);
    c.confirmation = true;
    return c;
}

class RunnerOverFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        fake::answerLogin({1, ""});
        // A parameterised test's name holds a slash, as in FailsItsRowWithTheFault/NotXml, so its
        // folder is nested.
        out_ = (fs::temp_directory_path() /
                ("scenarios_fake_" + std::string(::testing::UnitTest::GetInstance()
                                                     ->current_test_info()->name())))
                   .string();
        // Files left by a broken run would push new confirmations to suffixed names such as
        // A_79060804378-2.xml. The folder is left absent, so a test that needs it before the run
        // creates it itself.
        fs::remove_all(out_);
    }
    void TearDown() override { fs::remove_all(out_); }

    // Each repeat yields a login outcome followed by one outcome per check: one check repeated 3
    // times gives 3 * (1 + 1) = 6.
    RunReport run(std::vector<Check> checks, int repeat = 1)
    {
        ScenarioFile file;
        file.accounts.push_back(account(std::move(checks)));
        RunOptions options;
        options.outputDir = out_;
        options.repeat = repeat;
        return runScenarios(file, options);
    }

    std::string out_;
};

TEST_F(RunnerOverFake, AnswerAsExpectedPassesAndItsConfirmationIsKept)
{
    fake::answerCheck(insuredWith(document("1", kPesel, "ns2:status_cwu_odp",
                                           "https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5",
                                           "<ns2:pacjent><ns2:status_ubezp ozn_rec=\"DN\">1</ns2:status_ubezp>"
                                           "<ns2:informacje_dodatkowe><ns2:informacja kod=\"UKR\"/>"
                                           "</ns2:informacje_dodatkowe></ns2:pacjent>")));
    const RunReport report = run({insuredCheck({"DN", "UKR"})});
    ASSERT_EQ(report.outcomes.size(), 2u);
    for (const Outcome& o : report.outcomes) EXPECT_TRUE(o.pass) << o.difference;
    const fs::path saved = fs::path(out_) / "A_79060804378.xml";
    EXPECT_EQ(report.outcomes[1].savedFile, saved.string());
    std::ifstream in(saved, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // utf16() supplies no byte-order mark, so finding FF FE here shows that it was added when the
    // file was saved.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");

    // What the library was asked, as the window would ask it.
    const auto& calls = fake::calls();
    // The indexes below rest on this order: calls[1] is the login and calls[2] the check. Hence
    // the assertion, which stops the test before a shorter list is indexed.
    ASSERT_EQ(fake::functionsCalled(),
              (std::vector<fake::Fn>{fake::Fn::Create, fake::Fn::Login, fake::Fn::Sprawdz,
                                     fake::Fn::Logout, fake::Fn::Destroy}));
    EXPECT_EQ(calls[1].texts[1], "sekret");
    EXPECT_EQ(calls[1].oddzial, 1);
    EXPECT_EQ(calls[2].texts[0], kPesel);
}

// The difference is only a part of the message that the row must contain.
struct BadDocument {
    const char* name;
    std::string document;
    const char* difference;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name instead of the
// whole structure.
void PrintTo(const BadDocument& b, std::ostream* os) { *os << b.name; }

class BadConfirmation : public RunnerOverFake, public ::testing::WithParamInterface<BadDocument> {};

// The login must still pass, so the fault is charged to the check that received the document and
// to nothing before it.
TEST_P(BadConfirmation, FailsItsRowWithTheFault)
{
    fake::answerCheck(insuredWith(GetParam().document));
    const RunReport report = run({insuredCheck()});
    ASSERT_EQ(report.outcomes.size(), 2u);
    EXPECT_TRUE(report.outcomes[0].pass);
    EXPECT_FALSE(report.outcomes[1].pass);
    EXPECT_NE(report.outcomes[1].difference.find(GetParam().difference), std::string::npos)
        << report.outcomes[1].difference;
}

// Unclosed loses its last five characters, "_odp>", which leaves the closing tag unfinished. The
// cases from OtherRoot on are well-formed and fail on their content.
const BadDocument kBadDocuments[] = {
    {"NotXml", "status_cwu 1", "not well-formed"},
    {"Unclosed", document().substr(0, document().size() - 5), "not well-formed"},
    {"OtherRoot", document("1", kPesel, "ns2:status_cwu_pyt"), "root is ns2:status_cwu_pyt"},
    {"OtherNamespace", document("1", kPesel, "ns2:status_cwu_odp", "urn:other"), "namespace"},
    {"OtherPesel", document("1", "01010153201"), "numer_pesel: expected 79060804378"},
    {"NotInRegister", document("0"), "status_cwu: expected 1"},
    {"NoPesel", "<?xml version=\"1.0\"?><ns2:status_cwu_odp xmlns:ns2=\"https://ewus.nfz.gov.pl/ws/"
                "broker/ewus/status_cwu/v5\"><ns2:status_cwu>1</ns2:status_cwu></ns2:status_cwu_odp>",
     "no numer_pesel"},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, BadConfirmation, ::testing::ValuesIn(kBadDocuments),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunnerOverFake, OddLengthIsNoUtf16)
{
    fake::CheckAnswer a = insuredWith(document());
    // Only the stated length shrinks; the bytes stay. An even count less one is odd, which cannot
    // be whole UTF-16 units.
    a.length = static_cast<std::uint16_t>(a.length - 1);
    fake::answerCheck(a);
    const RunReport report = run({insuredCheck()});
    EXPECT_NE(report.outcomes[1].difference.find("odd number"), std::string::npos)
        << report.outcomes[1].difference;
}

TEST_F(RunnerOverFake, NoteExpectedButAbsentIsTheDifference)
{
    fake::answerCheck(insuredWith(document()));
    const RunReport report = run({insuredCheck({"DN"})});
    // Comparing the whole text also proves that status, names and confirmation raised no
    // difference of their own.
    EXPECT_EQ(report.outcomes[1].difference, "notes: expected DN, got none");
}

TEST_F(RunnerOverFake, MisbehavingLibraryGivesFailRowsAndNoCrash)
{
    fake::answerLogin({0, std::string(300, 'x')});  // no NUL within the buffer
    fake::CheckAnswer a;
    a.record = fake::record(1, std::string(300, 'I'), std::string(300, 'N'));
    a.confirmation = std::string(5120, '\xFF');
    // The length claims 65535 bytes where 5120 are given, so it cannot be taken as the amount to
    // read.
    a.length = 65535;
    fake::answerCheck(a);
    const RunReport report = run({insuredCheck(), insuredCheck()});
    // The checks still run and get rows of their own after the failed login.
    ASSERT_EQ(report.outcomes.size(), 3u);
    EXPECT_FALSE(report.outcomes[0].pass);
    EXPECT_NE(report.outcomes[0].difference.find("login: expected \"Zalogowany.\", got \"Wystąpił błąd: xxx"),
              std::string::npos)
        << report.outcomes[0].difference;
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_FALSE(report.outcomes[i].pass);
        EXPECT_NE(report.outcomes[i].difference.find("not well-formed"), std::string::npos)
            << report.outcomes[i].difference;
    }
    EXPECT_EQ(report.failures(), 3u);
}

TEST_F(RunnerOverFake, UnknownStatusAndNoAnswerAreReportedNotGuessed)
{
    fake::CheckAnswer a;
    a.record = fake::record(7);
    fake::answerCheck(a);
    const RunReport report = run({insuredCheck()});
    // The differences are joined in this order by semicolons, and status 7 is told as none rather
    // than as some known status.
    EXPECT_EQ(report.outcomes[1].difference,
              "status: expected \"Pacjent ubezpieczony.\", got none; names: expected some, got none; "
              "confirmation: expected one, got none");
}

TEST_F(RunnerOverFake, RepeatedChecksNeverReplaceAnEarlierConfirmation)
{
    fake::answerCheck(insuredWith(document()));
    // The earlier file takes the plain name, so the three repeats must move on to -2, -3 and -4.
    // The inner block closes the stream, so the text is written before the run starts.
    fs::create_directories(out_);
    { std::ofstream(fs::path(out_) / "A_79060804378.xml") << "earlier"; }
    const RunReport report = run({insuredCheck()}, 3);
    ASSERT_EQ(report.outcomes.size(), 6u);
    for (const Outcome& o : report.outcomes) EXPECT_TRUE(o.pass) << o.difference;
    std::ifstream earlier(fs::path(out_) / "A_79060804378.xml");
    std::string text;
    std::getline(earlier, text);
    EXPECT_EQ(text, "earlier");
    for (const char* name : {"A_79060804378-2.xml", "A_79060804378-3.xml", "A_79060804378-4.xml"})
        EXPECT_TRUE(fs::exists(fs::path(out_) / name)) << name;
    // Each repeat logs in anew, but the library is created once for the whole run.
    EXPECT_EQ(report.calls.at("Kalmoro_Sprawdz").size(), 3u);
    EXPECT_EQ(report.calls.at("Kalmoro_Login").size(), 3u);
    EXPECT_EQ(report.calls.at("Kalmoro_Create").size(), 1u);
}

TEST_F(RunnerOverFake, TableAndJUnitCarryTheDifference)
{
    fake::answerCheck(insuredWith(document("1", "01010153201")));
    const RunReport report = run({insuredCheck()});
    const std::string table = formatTable(report, false);
    EXPECT_NE(table.find("PASS  A login"), std::string::npos) << table;
    EXPECT_NE(table.find("FAIL  A 79060804378  line 7  confirmation's numer_pesel: expected "
                         "79060804378, got \"01010153201\""),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("2 scenarios: 1 passed, 1 failed"), std::string::npos) << table;
    const std::string junit = junitXml(report, false);
    EXPECT_NE(junit.find("<testsuites tests=\"2\" failures=\"1\""), std::string::npos) << junit;
    // The message attribute is delimited by double quotes, so those within the difference must be
    // escaped, while the apostrophe may stay.
    EXPECT_NE(junit.find("<failure message=\"confirmation's numer_pesel: expected 79060804378, got "
                         "&quot;01010153201&quot;\">"),
              std::string::npos)
        << junit;
}

TEST_F(RunnerOverFake, PasswordAppearsInNoReport)
{
    // A failed login puts the library's error text into the reports, so they are searched with a
    // login difference present.
    fake::answerLogin({0, "bad"});
    fake::answerCheck(insuredWith(document()));
    const RunReport report = run({insuredCheck()});
    for (const std::string& text : {formatTable(report, false), junitXml(report, false)})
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
    // None of the four bytes after "Zaz" belongs to a valid UTF-8 sequence: BF and B3 are stray
    // continuation bytes, and F3 and E6 lack the ones they need.
    o.difference = "confirmation /tmp/Zaz\xBF\xF3\xB3\xE6/A.xml: bad\x01";
    report.outcomes.push_back(o);
    const std::string junit = junitXml(report, false);
    // BF is left out of this search because the replacement character U+FFFD is itself encoded as
    // EF BF BD.
    EXPECT_EQ(junit.find_first_of("\x01\xF3\xB3\xE6"), std::string::npos) << junit;
    // Each bad byte is replaced singly, four in the folder's name and one for the control
    // character, and the text around them survives.
    EXPECT_NE(junit.find("Zaz\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD/A.xml: "
                         "bad\xEF\xBF\xBD"),
              std::string::npos)
        << junit;
}

}  // namespace
}  // namespace kalmoro::scenarios
