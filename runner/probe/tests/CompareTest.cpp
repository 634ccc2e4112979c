// Two builds judged side by side: what the window shows, compared step by step, and each
// function's time compared by a rank test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Compare.h"
#include "Report.h"
#include "fake_kalmoro.h"

namespace kalmoro::scenarios {
namespace {

namespace fs = std::filesystem;

// The benchmark comparison tools' p (the normal approximation, corrected for ties and for
// continuity), worked out apart from this code.
struct Samples {
    // Becomes the last part of the test's name, so it must be unique within its list and hold just
    // letters, digits and underscores.
    const char* name;
    std::vector<double> a;
    std::vector<double> b;
    double p;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its reports
// instead of a dump of the struct's bytes.
void PrintTo(const Samples& s, std::ostream* os) { *os << s.name; }

class RankTest : public ::testing::TestWithParam<Samples> {};

TEST_P(RankTest, GivesTheToolsP)
{
    EXPECT_NEAR(mannWhitneyP(GetParam().a, GetParam().b), GetParam().p, 1e-12);
    // Swapping the samples mirrors U about its mean, which a two-sided p must not notice.
    EXPECT_NEAR(mannWhitneyP(GetParam().b, GetParam().a), GetParam().p, 1e-12) << "two-sided";
}

// In Apart no value of the first sample exceeds one of the second, so U is 0 against a mean of
// 9*9/2 = 40.5; the standard deviation is sqrt(81*19/12) = 11.32, and z = (40.5 - 0.5) / 11.32 =
// 3.53 gives 0.00041. AllTheSame has no spread left once ties are corrected for, and Empty has
// nothing to rank: both must come back as 1, not as a division by zero.
INSTANTIATE_TEST_SUITE_P(
    Compare, RankTest,
    ::testing::Values(
        // SciPy's own example, method="asymptotic": 0.11134688653314041.
        Samples{"NoTies", {19, 22, 16, 29, 24}, {20, 11, 17, 12}, 0.11134688653314041},
        Samples{"Ties", {1, 2, 2, 3, 5, 5, 5, 8, 9}, {2, 5, 6, 7, 7, 8, 9, 10, 11, 12}, 0.032443853631419245},
        Samples{"Apart", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}, 0.0004122948020616911},
        Samples{"AllTheSame", {4, 4, 4}, {4, 4, 4}, 1.0}, Samples{"Empty", {}, {1, 2}, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<CallTime> calls(kalmoro::LibraryCall call, std::initializer_list<int> micros)
{
    std::vector<CallTime> out;
    for (int us : micros) out.push_back({"A", "check 1", call, std::chrono::microseconds(us), "1", std::nullopt, 0});
    return out;
}

// Adds 0, 1 and 2 in turn to `micros`, so that the sample is not one tied value: 2100 nine times
// gives three each of 2100, 2101 and 2102. The medians the tests expect are therefore one above
// the number they pass.
std::vector<CallTime> repeated(kalmoro::LibraryCall call, int micros, int times)
{
    std::vector<CallTime> out;
    for (int i = 0; i < times; ++i) out.push_back({"A", "step", call, std::chrono::microseconds(micros + i % 3), "", std::nullopt, 0});
    return out;
}

TEST(CompareTimes, JudgesAFunctionFromNineCallsInEachBuild)
{
    // Sprawdz goes in before Login on both sides, yet Login is expected first below: the order of
    // the comparisons does not come from the order of the calls.
    auto slow = repeated(kalmoro::LibraryCall::Sprawdz, 2100, 9);
    auto login = repeated(kalmoro::LibraryCall::Login, 100, 8);
    slow.insert(slow.end(), login.begin(), login.end());
    auto fast = repeated(kalmoro::LibraryCall::Sprawdz, 100, 12);
    auto theirLogin = repeated(kalmoro::LibraryCall::Login, 100, 30);
    fast.insert(fast.end(), theirLogin.begin(), theirLogin.end());

    const std::vector<TimeComparison> times = compareTimes(slow, fast);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0].function, "Kalmoro_Login");
    EXPECT_EQ(times[0].count, 8u);
    EXPECT_FALSE(times[0].p) << "8 calls in one build: shown, not judged";
    EXPECT_EQ(times[1].function, "Kalmoro_Sprawdz");
    // Nine is the smallest count that is judged, and the builds need not have made equally many
    // calls.
    EXPECT_EQ(times[1].count, 9u);
    EXPECT_EQ(times[1].referenceCount, 12u);
    EXPECT_DOUBLE_EQ(times[1].median, 2101);
    EXPECT_DOUBLE_EQ(times[1].referenceMedian, 101);
    ASSERT_TRUE(times[1].p);
    EXPECT_TRUE(times[1].significant());
}

// One comparison put through the gate. The reference's calls take about 1000 us throughout; what
// varies is the judged build's time, the number of calls (the same in both builds) and the factor
// beyond which slowness fails.
struct Gate {
    const char* name;
    // nullopt leaves the gate off: the comparison is reported and nothing fails.
    std::optional<double> slowerThan;
    // Goes through repeated(), so 3001 has the median 3002, against the reference's 1001: a ratio
    // of 2.999, printed as 3.00.
    int judgedMicros;
    int calls;
    Verdict verdict;
    // A part of what the row says, so that the digits of a small p need not be pinned.
    const char* says;
};

void PrintTo(const Gate& g, std::ostream* os) { *os << g.name; }

class TimeRowTest : public ::testing::TestWithParam<Gate> {};

TEST_P(TimeRowTest, FailsOnlyWhatIsSignificantlySlowerThanTheFactor)
{
    const Gate& g = GetParam();
    const auto times = compareTimes(repeated(kalmoro::LibraryCall::Sprawdz, g.judgedMicros, g.calls),
                                    repeated(kalmoro::LibraryCall::Sprawdz, 1000, g.calls));
    const std::vector<Outcome> rows = timeRows(times, g.slowerThan);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].account + " " + rows[0].subject, "reference time Kalmoro_Sprawdz");
    EXPECT_EQ(rows[0].verdict, g.verdict);
    // Joins the difference and the first remark, so a case need not say which of the two carries
    // its text.
    const std::string said = rows[0].difference + (rows[0].remarks.empty() ? "" : rows[0].remarks[0]);
    EXPECT_NE(said.find(g.says), std::string::npos) << said;
}

// Failing takes both a significant difference and a median beyond the factor: 3.00 times fails at
// 1.5 and passes at 5.0. Without a factor, or with 8 calls, the same 3.00 times passes, and so
// does a build that is faster.
INSTANTIATE_TEST_SUITE_P(
    Compare, TimeRowTest,
    ::testing::Values(
        Gate{"NoGate", std::nullopt, 3001, 20, Verdict::Pass, "3.00 times, 20 and 20 calls: significantly slower (p "},
        Gate{"BeyondTheFactor", 1.5, 3001, 20, Verdict::Fail,
             "Kalmoro_Sprawdz is slower than the reference by more than 1.5 times: median 3002.0 us against the "
             "reference's 1001.0 us, 3.00 times"},
        Gate{"WithinTheFactor", 5.0, 3001, 20, Verdict::Pass, "significantly slower"},
        Gate{"Faster", 1.5, 1, 20, Verdict::Pass, "significantly faster"},
        Gate{"Same", 1.5, 1000, 20, Verdict::Pass, "no significant difference (p 1)"},
        Gate{"TooFewCalls", 1.5, 3001, 8, Verdict::Pass, "not judged, fewer than 9 calls"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompareTimes, CsvSaysWhichBuildEachLineIsFrom)
{
    // The judged build's lines come first and keep their call order; the last column is what tells
    // the builds apart.
    const std::string csv = comparedTimingCsv(calls(kalmoro::LibraryCall::Sprawdz, {5, 6}),
                                              calls(kalmoro::LibraryCall::Login, {7}));
    EXPECT_EQ(csv,
              "account,step,function,microseconds,result,build\n"
              "A,check 1,Kalmoro_Sprawdz,5.0,1,library\n"
              "A,check 1,Kalmoro_Sprawdz,6.0,1,library\n"
              "A,check 1,Kalmoro_Login,7.0,1,reference\n");
}

// A document as a library hands it over: UTF-16LE, ASCII only here.
std::string utf16(const std::string& ascii)
{
    std::string out;
    // The braces matter: they build a string of two characters, c and a NUL, where parentheses
    // would ask for c copies of NUL. 'A' becomes the bytes 41 00, low byte first.
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

// The patient number is fixed, so the tests' checks ask for 79060804378 to agree with it. `notes`
// is put in as raw XML.
std::string document(const std::string& notes, char statusUbezp)
{
    // The char is added to a std::string and so is appended as a character; added to a bare
    // literal it would move the pointer instead.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><ns2:status_cwu_odp xmlns:ns2=\""
                       "https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5\"><ns2:status_cwu>1</ns2:status_cwu>"
                       "<ns2:numer_pesel>79060804378</ns2:numer_pesel><ns2:pacjent><ns2:status_ubezp>") +
           statusUbezp + "</ns2:status_ubezp><ns2:informacje_dodatkowe>" + notes +
           "</ns2:informacje_dodatkowe></ns2:pacjent></ns2:status_cwu_odp>";
}

// Scripts what the library gives back for a check. Statuses 1 and 2 bring a confirmation, whose
// insurance flag is 1 for status 1 and 0 for status 2; other statuses bring none. An empty `imie`
// leaves the surname empty too.
fake::CheckAnswer answer(std::uint8_t status, const std::string& imie, const std::string& notes = {})
{
    fake::CheckAnswer a;
    a.record = fake::record(status, imie, imie.empty() ? "" : "Kowalski");
    if (status == 1 || status == 2) {
        a.confirmation = utf16(document(notes, status == 1 ? '1' : '0'));
        // Counted in bytes, twice the document's characters; beyond 65535 the cast would cut it.
        a.length = static_cast<std::uint16_t>(a.confirmation.size());
    }
    return a;
}

struct Builds {
    const char* name;
    fake::LoginAnswer ourLogin;
    fake::CheckAnswer ourCheck;
    fake::LoginAnswer theirLogin;
    fake::CheckAnswer theirCheck;
    const char* loginDifference;  // "" for none
    const char* checkDifference;
};

void PrintTo(const Builds& b, std::ostream* os) { *os << b.name; }

const std::string kUkr = "<ns2:informacja kod=\"UKR\"/>";

// Two builds in one process: the scripted library answers as the build whose turn it is.
class SideBySideTest : public ::testing::TestWithParam<Builds> {
protected:
    void SetUp() override
    {
        // The scripted library is shared by the whole process, so each test starts by resetting
        // it.
        fake::reset();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name holds a slash before the case's name, which would make a
        // nested folder of it.
        std::replace(name.begin(), name.end(), '/', '_');
        out_ = fs::temp_directory_path() / ("scenarios_compare_" + name);
        // What a run that was cut short left behind must not pass for this run's output.
        fs::remove_all(out_);
    }
    void TearDown() override { fs::remove_all(out_); }

    // Puts `steps` behind a complete account. The login may show anything, so its row can fail
    // through the comparison alone.
    ScenarioFile file(const std::string& steps)
    {
        return parseScenarios("account A\nlogin TEST\npassword x\nidentifier 1\nbranch 1\nlogin-result any\n" + steps,
                              [](const std::string&) { return std::nullopt; });
    }

    // Takes the answers as an argument and not from GetParam(), which the TEST_F cases of this
    // fixture cannot call.
    SideBySide run(const ScenarioFile& f, const Builds& b)
    {
        Side ours;
        ours.options.outputDir = (out_ / "ours").string();
        // Runs when the turn passes to this build: it notes whose turn it is and rescripts the one
        // library, so that the next call answers as this build would.
        ours.use = [&] {
            side_ = "ours";
            fake::answerLogin(b.ourLogin);
            fake::answerCheck(b.ourCheck);
        };
        Side theirs;
        theirs.options.outputDir = (out_ / "theirs").string();
        theirs.use = [&] {
            side_ = "theirs";
            fake::answerLogin(b.theirLogin);
            fake::answerCheck(b.theirCheck);
        };
        // Records each library call together with the build whose turn it is, as in "ours Login".
        fake::duringCalls([&](fake::Fn fn) { order_.push_back(side_ + " " + fake::nameOf(fn)); });
        return runSideBySide(f, ours, theirs);
    }

    fs::path out_;
    std::string side_;
    std::vector<std::string> order_;
};

TEST_P(SideBySideTest, FailsTheStepThatShowsSomethingElseAndSaysBoth)
{
    const Builds& b = GetParam();
    // With checks alone the language adds a login before and a logout after, which makes three
    // rows: 0 is the login, 1 the check.
    SideBySide both = run(file("check 79060804378 | any | any | any | any\n"), b);
    compareRows(both.judged, both.reference);
    ASSERT_EQ(both.judged.outcomes.size(), 3u);
    for (const auto& [row, expected] : {std::pair{0, b.loginDifference}, std::pair{1, b.checkDifference}}) {
        const Outcome& o = both.judged.outcomes[static_cast<std::size_t>(row)];
        // Tests the first character: an empty expectation starts with its NUL, and then the row
        // must pass.
        EXPECT_EQ(o.verdict, *expected ? Verdict::Fail : Verdict::Pass) << o.subject << ": " << o.difference;
        EXPECT_EQ(o.difference, *expected ? "differs from the reference: " + std::string(expected) : "");
    }
    for (const Outcome& o : both.reference.outcomes) EXPECT_EQ(o.difference, "") << "the reference is not judged";
}

// Just the parts that differ are named, the judged build's first: Names has equal statuses and
// notes and speaks of names alone, while NoPatient lists status, names and confirmation. In
// LoginMessage the login fails and the check still passes, as each step is compared with its own
// counterpart.
INSTANTIATE_TEST_SUITE_P(
    Compare, SideBySideTest,
    ::testing::Values(
        Builds{"Alike", {1, ""}, answer(1, "Jan", kUkr), {1, ""}, answer(1, "Jan", kUkr), "", ""},
        Builds{"Status", {1, ""}, answer(2, "Jan", kUkr), {1, ""}, answer(1, "Jan", kUkr), "",
               "Pacjent NIE ubezpieczony. / reference: Pacjent ubezpieczony."},
        Builds{"Names", {1, ""}, answer(1, "Jam", kUkr), {1, ""}, answer(1, "Jan", kUkr), "",
               "names Jam Kowalski / reference: names Jan Kowalski"},
        Builds{"NoPatient", {1, ""}, answer(3, ""), {1, ""}, answer(1, "Jan"), "",
               "Jakiś błąd., no names, no confirmation / reference: Pacjent ubezpieczony., names Jan Kowalski, a "
               "confirmation"},
        Builds{"Notes", {1, ""}, answer(1, "Jan"), {1, ""}, answer(1, "Jan", kUkr), "",
               "no notes / reference: notes UKR"},
        Builds{"LoginMessage", {0, "Zle"}, answer(3, ""), {1, ""}, answer(3, ""),
               "Wystąpił błąd: Zle / reference: Zalogowany.", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The two builds' rows for one step, made by hand, so that the reference can crash or be skipped
// without a library that does so.
struct Unanswered {
    const char* name;
    Verdict ours;
    Verdict theirs;
    const char* why;  // the reference's row's
    Verdict verdict;
    const char* difference;
};

void PrintTo(const Unanswered& u, std::ostream* os) { *os << u.name; }

class UnansweredTest : public ::testing::TestWithParam<Unanswered> {};

// A step the reference did not answer is never a pass of the judged build: it errs with the
// reference's reason, and a step that failed on its own stays failed, with it.
TEST_P(UnansweredTest, IsNoPass)
{
    const Unanswered& u = GetParam();
    Outcome ours;
    ours.account = "A";
    ours.subject = "check 79060804378";
    ours.kind = RowKind::Check;
    ours.shown.memo = {"Pacjent ubezpieczony."};
    ours.verdict = u.ours;
    if (u.ours == Verdict::Fail) ours.difference = "status: expected \"Jakiś błąd.\"";
    // A copy, so that both rows name the same step and show the same memo: what changes the judged
    // row is the reference's verdict and reason alone.
    Outcome theirs = ours;
    theirs.verdict = u.theirs;
    theirs.difference = u.why;
    RunReport judged;
    judged.outcomes = {ours};
    RunReport reference;
    reference.outcomes = {theirs};
    compareRows(judged, reference);
    EXPECT_EQ(judged.outcomes[0].verdict, u.verdict);
    EXPECT_EQ(judged.outcomes[0].difference, u.difference);
}

// An error or a skip of the reference turns a pass into an error. The judged build's own failure
// outranks that: the verdict stays Fail, and the two reasons are joined by a semicolon.
INSTANTIATE_TEST_SUITE_P(
    Compare, UnansweredTest,
    ::testing::Values(
        Unanswered{"Crashed", Verdict::Pass, Verdict::Error, "the library crashed in Kalmoro_Sprawdz: signal 9 (Killed)",
                   Verdict::Error, "the reference did not answer: the library crashed in Kalmoro_Sprawdz: signal 9 (Killed)"},
        Unanswered{"NotRun", Verdict::Pass, Verdict::Skipped, "not run: the library failed earlier", Verdict::Error,
                   "the reference did not answer: not run: the library failed earlier"},
        Unanswered{"FailedOnItsOwn", Verdict::Fail, Verdict::Error, "no answer from Kalmoro_Sprawdz in 60 s",
                   Verdict::Fail,
                   "status: expected \"Jakiś błąd.\"; the reference did not answer: no answer from Kalmoro_Sprawdz in 60 s"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each step goes to the judged build and then to the reference, before the next step, each
// build with a window of its own; what follows the last step is each build's own.
TEST_F(SideBySideTest, TakesEachStepInTurn)
{
    const Builds b{"", {1, ""}, answer(1, "Jan"), {1, ""}, answer(1, "Jan"), "", ""};
    const SideBySide both = run(file("login\ncheck 79060804378 | any | any | any | any\nwait 0\nlogout\n"), b);
    // The wait leaves no entry, since it calls no library function.
    EXPECT_EQ(order_, (std::vector<std::string>{"ours Create", "theirs Create", "ours Login", "theirs Login",
                                                "ours Sprawdz", "theirs Sprawdz", "ours Logout", "ours Destroy",
                                                "theirs Logout", "theirs Destroy"}));
    // Create, Login, Sprawdz, Logout and Destroy: the times are kept per build although the calls
    // were interleaved.
    EXPECT_EQ(both.judged.calls.size(), 5u);
    EXPECT_EQ(both.reference.calls.size(), 5u);
    // Both builds save under the same file name, so they need a folder each.
    EXPECT_TRUE(fs::exists(out_ / "ours" / "A_79060804378.xml"));
    EXPECT_TRUE(fs::exists(out_ / "theirs" / "A_79060804378.xml"));
}

// The notes compared are the ones read as the call was judged: what becomes of the saved
// files afterwards (the probe removes them) changes nothing.
TEST_F(SideBySideTest, ComparesTheNotesAsTheyWereJudged)
{
    const Builds b{"", {1, ""}, answer(1, "Jan"), {1, ""}, answer(1, "Jan", kUkr), "", ""};
    SideBySide both = run(file("check 79060804378 | any | any | any | any\n"), b);
    // Removed between the run and the comparison: notes read from the files at this point would be
    // missing on both sides, and the builds would look alike.
    fs::remove_all(out_);
    compareRows(both.judged, both.reference);
    ASSERT_EQ(both.judged.outcomes.size(), 3u);
    EXPECT_EQ(both.judged.outcomes[1].difference, "differs from the reference: no notes / reference: notes UKR");
}

// --soak: every pass of a step is compared, the later passes' rows named "(soak 2)" and on.
TEST_F(SideBySideTest, ComparesEachPassOfASoak)
{
    const Builds b{"", {0, "Zle"}, answer(1, "Jam"), {1, ""}, answer(1, "Jan"), "", ""};
    SideBySide both = run(soaked(file("login\ncheck 79060804378 | any | any | any | any\nlogout\n"), 2), b);
    compareRows(both.judged, both.reference);
    // Three rows a pass, so row 3 * pass is the login, the next one the check and the one after it
    // the logout.
    ASSERT_EQ(both.judged.outcomes.size(), 6u);
    for (std::size_t pass = 0; pass < 2; ++pass) {
        const std::string soak = pass == 0 ? "" : " (soak 2)";
        const Outcome& login = both.judged.outcomes[3 * pass];
        const Outcome& check = both.judged.outcomes[3 * pass + 1];
        const Outcome& logout = both.judged.outcomes[3 * pass + 2];
        EXPECT_EQ(login.subject, "login" + soak);
        EXPECT_EQ(login.verdict, Verdict::Fail) << login.subject;
        EXPECT_EQ(login.difference, "differs from the reference: Wystąpił błąd: Zle / reference: Zalogowany.")
            << login.subject;
        EXPECT_EQ(check.verdict, Verdict::Fail) << check.subject;
        EXPECT_EQ(check.difference, "differs from the reference: names Jam Kowalski / reference: names Jan Kowalski")
            << check.subject;
        EXPECT_EQ(logout.subject, "logout" + soak);
        // Both builds' logouts show the same, so the differences of the login and the check must
        // not spill over into this row.
        EXPECT_EQ(logout.verdict, Verdict::Pass) << logout.subject << ": " << logout.difference;
    }
}

}  // namespace
}  // namespace kalmoro::scenarios
