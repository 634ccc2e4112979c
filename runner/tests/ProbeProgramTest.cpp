// The built program probing a library with random call sequences, and judging it against a
// reference build, as a maker's CI would run it.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "LoadedKalmoro.h"
#include "ProgramFixture.h"
#include "ScenarioFile.h"

namespace kalmoro::scenarios {
namespace {

constexpr char kAccount[] =
    "account A\nlogin TEST\npassword qwerty!@#\nidentifier 123456789\nbranch 1\n"
    "check 79060804378 | any | any | any | any\n";

std::string standIn() { return (fs::path(kalmoro::programFile().folder) / libraryFileName()).string(); }

// The misbehaving library in one of its modes for as long as it lives; the modes that pass
// calls on pass them to the stand-in.
class Misbehave {
public:
    explicit Misbehave(const char* mode)
    {
        test::setEnvironment("KALMORO_MISBEHAVE", mode);
        test::setEnvironment("KALMORO_MISBEHAVE_LIBRARY", standIn());
    }
    ~Misbehave()
    {
        test::setEnvironment("KALMORO_MISBEHAVE", "");
        test::setEnvironment("KALMORO_MISBEHAVE_LIBRARY", "");
    }
    Misbehave(const Misbehave&) = delete;
    Misbehave& operator=(const Misbehave&) = delete;
};

// The table's rows and totals, without the times.
std::string tableOf(const std::string& out) { return out.substr(0, out.find("\nfunction ")); }

bool has(const std::string& text, const std::string& pattern) { return std::regex_search(text, std::regex(pattern)); }

// The steps a file runs as written, not the ones the language adds.
std::size_t writtenSteps(const std::string& text)
{
    const ScenarioFile f = parseScenarios(text, [](const std::string&) { return std::nullopt; });
    std::size_t n = 0;
    for (const Step& s : f.accounts.at(0).steps) n += s.line != f.accounts.at(0).line ? 1 : 0;
    return n;
}

// Each sequence starts a worker of its own, which Wine takes a tenth of a second or more to
// start: under Wine the probes run fewer sequences of the same seeds (the same ones, the
// first of them, as the sequences are alike on every system).
#ifdef _WIN32
constexpr int kStandInSequences = 100;
constexpr int kOrderSequences = 40;
#else
constexpr int kStandInSequences = 500;
constexpr int kOrderSequences = 200;
#endif

TEST_F(Program, ProbeOfTheStandInFindsNothing)
{
    write("list.txt", kAccount);
    const std::string n = std::to_string(kStandInSequences);
    const Result r = run("--probe " + n + " --seed 7 --probe-calls 100000 list.txt");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("PASS  A probe  line 1  (seed 7: " + n + " sequences, none failed)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Probe: seed 7, " + n + " of " + n + " sequences run, "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Probe: seed 7 (--seed 7 repeats it)"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(dir_ / "confirmations")) << "the sequences' confirmations are not kept";
}

// A fault only an order shows: found, shrunk to at most 3 steps, and written as a file that
// the plain runner fails in the same way; the same seed gives the same table and file.
TEST_F(Program, ProbeFindsTheOrderFaultAndShrinksIt)
{
    write("list.txt", kAccount);
    const Misbehave mode("order-fault");
    const std::string n = std::to_string(kOrderSequences);
    const std::string probe =
        "--probe " + n + " --seed 1 --probe-calls 100000 --junit report.xml --library \"" + misbehaving() + "\" list.txt";
    const Result r = run(probe);
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "FAIL  A probe 1  line 1  check .* \\(line \\d+\\): the library broke its promise: the "
                           "confirmation's numer_pesel is .*; seed 1, sequence \\d+: \\d steps? shrunk to [1-3], in "
                           ".*confirmations[/\\\\]probe-1-1\\.txt; \\d+ of " + n + " sequences failed so\n"))
        << r.out;
    EXPECT_EQ(count(r.out, " probe "), 1u) << "one kind of fault, one row: " << r.out;
    const std::string file = readText(dir_ / "confirmations" / "probe-1-1.txt");
    EXPECT_LE(writtenSteps(file), 3u) << file;
    EXPECT_FALSE(fs::exists(dir_ / "confirmations" / "probe-1-2.txt"));

    const std::string junit = readText(dir_ / "report.xml");
    EXPECT_TRUE(has(junit, "<testcase classname=\"Kalmoro_Scenarios\\.A\" name=\"probe 1\" [^>]*>\n      <failure ")) << junit;
    // The saves' folder is made absolute before any call.
    EXPECT_TRUE(has(junit, "Saved: [^&]*confirmations[/\\\\]probe-1-1\\.txt")) << junit;
    EXPECT_NE(junit.find("<property name=\"probe.seed\" value=\"1\"/>"), std::string::npos) << junit;
    if (test::kReadsXml) {
        EXPECT_TRUE(test::readSuite(junit)) << junit;
    }

    const Result replay = run("--library \"" + misbehaving() + "\" confirmations/probe-1-1.txt");
    EXPECT_EQ(replay.exit, 1) << replay.out << replay.err;
    EXPECT_TRUE(has(replay.out, "FAIL  A check .*  the library broke its promise: the confirmation's numer_pesel is "))
        << replay.out;

    const Result again = run(probe);
    EXPECT_EQ(tableOf(again.out), tableOf(r.out));
    EXPECT_EQ(readText(dir_ / "confirmations" / "probe-1-1.txt"), file);
}

// The budget bounds every library call of the probe, and the table says it was reached.
TEST_F(Program, ProbeStaysWithinItsCalls)
{
    write("list.txt", kAccount);
    const Result r = run("--probe 200 --seed 1 --probe-calls 40 --timing calls.csv list.txt");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "PASS  A probe  line 1  \\(seed 1: \\d+ sequences of 200, --probe-calls 40 reached, none "
                           "failed\\)"))
        << r.out;
    EXPECT_TRUE(has(r.out, "library calls of at most 40 \\(reached\\)")) << r.out;
    const std::string csv = readText(dir_ / "calls.csv");
    EXPECT_LE(count(csv, "\n"), 41u) << csv;
    EXPECT_GT(count(csv, "Kalmoro_Create"), 0u) << csv;
}

TEST_F(Program, ProbeSeedFromTheClockIsPrinted)
{
    write("list.txt", kAccount);
    const Result r = run("--probe 2 list.txt");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    std::smatch seed;
    ASSERT_TRUE(std::regex_search(r.err, seed, std::regex("Probe: seed (\\d+) \\(--seed \\1 repeats it\\)"))) << r.err;
    EXPECT_NE(r.out.find("(seed " + seed[1].str() + ": 2 sequences, none failed)"), std::string::npos) << r.out;
}

struct Misuse {
    const char* name;
    const char* arguments;
    const char* says;
};

void PrintTo(const Misuse& m, std::ostream* os) { *os << m.name; }

class ProbeMisuse : public Program, public ::testing::WithParamInterface<Misuse> {};

TEST_P(ProbeMisuse, IsAUsageError)
{
    const Result r = run(GetParam().arguments);
    EXPECT_EQ(r.exit, 2) << r.out << r.err;
    // One line, and where help is (the run's own reading drops Windows' CR).
    EXPECT_EQ(r.err, "Kalmoro_Scenarios: " + std::string(GetParam().says) + "; try --help\n");
    EXPECT_FALSE(fs::exists(dir_ / "confirmations"));
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ProbeMisuse,
    ::testing::Values(Misuse{"SeedAlone", "--seed 1", "--seed and --probe-calls go with --probe"},
                      Misuse{"CallsAlone", "--probe-calls 5", "--seed and --probe-calls go with --probe"},
                      Misuse{"FactorAlone", "--slower-than 2", "--slower-than goes with --reference"},
                      Misuse{"NoSequences", "--probe 0", "--probe takes a number from 1 to 1000000"},
                      Misuse{"NoValue", "--probe", "--probe takes a number from 1 to 1000000"},
                      Misuse{"NoCalls", "--probe 1 --probe-calls 0", "--probe-calls takes a number from 1 to 1000000000"},
                      Misuse{"LetteredSeed", "--probe 1 --seed x1", "--seed takes a number from 0 to 9223372036854775807"},
                      Misuse{"NegativeSeed", "--probe 1 --seed -1", "--seed takes a number from 0 to 9223372036854775807"},
                      Misuse{"SmallFactor", "--reference x --slower-than 0.5", "--slower-than takes a factor from 1 to 1000, as 1.5"},
                      Misuse{"CommaFactor", "--reference x --slower-than 1,5", "--slower-than takes a factor from 1 to 1000, as 1.5"},
                      Misuse{"Repeated", "--probe 1 --repeat 2", "--repeat does not go with --probe"},
                      Misuse{"Soaked", "--probe 1 --soak 2", "--soak does not go with --probe"},
                      Misuse{"SoakedFirst", "--soak 3 --seed 4 --probe 1", "--soak does not go with --probe"},
                      Misuse{"EmptyReference", "--reference \"\"", "--reference takes a library"}),
    [](const auto& info) { return std::string(info.param.name); });

std::size_t rowsOf(const std::string& list)
{
    const ScenarioFile file = parseScenarios(list, [](const std::string&) { return std::nullopt; });
    std::size_t n = 0;
    for (const Account& a : file.accounts)
        for (const Step& s : a.steps) n += s.kind != Step::Kind::Wait && !s.implicit ? 1 : 0;
    return n;
}

// The step that answers otherwise fails and says both answers; every other step passes.
TEST_F(Program, ReferenceFailsTheStepThatAnswersOtherwise)
{
    const Misbehave mode("wrong-answer");
    const Result r = run("--library \"" + misbehaving() + "\" --reference \"" + standIn() +
                         "\" --junit report.xml --timing calls.csv");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_EQ(count(r.out, "FAIL  "), 1u) << r.out;
    EXPECT_TRUE(has(r.out, "FAIL  TEST-01 check 03070665355 +line \\d+  status: expected \"Pacjent ubezpieczony.\", got "
                           "\"Pacjent NIE ubezpieczony.\"; differs from the reference: Pacjent NIE ubezpieczony. / "
                           "reference: Pacjent ubezpieczony.\n"))
        << r.out;
    EXPECT_EQ(count(r.out, "PASS  "), rowsOf(defaultList()) - 1 + 5) << "each step but one, and a row per function";
    EXPECT_TRUE(has(r.out, "PASS  reference time Kalmoro_Sprawdz +line 0  \\(median [\\d.]+ us against the "
                           "reference's [\\d.]+ us, [\\d.]+ times, 16 and 16 calls: "))
        << r.out;
    EXPECT_NE(r.out.find("\nThe reference, " + standIn() + ":\nfunction "), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir_ / "confirmations" / "reference" / "TEST-01_03070665355.xml"));

    const std::string csv = readText(dir_ / "calls.csv");
    EXPECT_TRUE(csv.starts_with("account,step,function,microseconds,result,build\n")) << csv;
    EXPECT_EQ(count(csv, ",library\n"), count(csv, ",reference\n")) << csv;
    EXPECT_EQ(count(csv, "TEST-01,check 03070665355,Kalmoro_Sprawdz,"), 2u) << csv;

    const std::string junit = readText(dir_ / "report.xml");
    EXPECT_NE(junit.find("<testcase classname=\"Kalmoro_Scenarios.reference\" name=\"time Kalmoro_Sprawdz\""), std::string::npos) << junit;
    EXPECT_NE(junit.find("<property name=\"reference\" value=\""), std::string::npos) << junit;
    if (test::kReadsXml) {
        const auto suite = test::readSuite(junit);
        ASSERT_TRUE(suite) << junit;
        EXPECT_EQ(suite->failures, 1);
    }
}

// A build 2 ms slower per check is significantly slower, with the ratio; a factor makes
// that a failure.
TEST_F(Program, ReferenceFindsASlowerBuild)
{
    const Misbehave mode("slow-check");
    const std::string both = "--library \"" + misbehaving() + "\" --reference \"" + standIn() + "\"";
    const Result r = run(both);
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    std::smatch ratio;
    ASSERT_TRUE(std::regex_search(r.out, ratio,
                                  std::regex("PASS  reference time Kalmoro_Sprawdz +line 0  \\(median [\\d.]+ us "
                                             "against the reference's [\\d.]+ us, ([\\d.]+) times, 16 and 16 calls: "
                                             "significantly slower \\(p [^)]+\\)\\)")))
        << r.out;
    EXPECT_GT(std::stod(ratio[1].str()), 1.5);

    const Result gated = run(both + " --slower-than 1.5");
    EXPECT_EQ(gated.exit, 1) << gated.out << gated.err;
    EXPECT_TRUE(has(gated.out, "FAIL  reference time Kalmoro_Sprawdz +line 0  Kalmoro_Sprawdz is slower than the "
                               "reference by more than 1.5 times: median "))
        << gated.out;
    EXPECT_EQ(count(gated.out, "FAIL  "), 1u) << gated.out;
}

// A build that fakes its worker's clock (each check takes 20 ms, the worker's figure of it
// about 2 us) is timed by what the runner measured: significantly slower than the
// reference, failed by a factor, and each check says why the worker's figure went.
TEST_F(Program, FakedWorkerClockIsTimedByTheRoundTrip)
{
    const Misbehave mode("fake-clock");
    const Result r = run("--library \"" + misbehaving() + "\" --reference \"" + standIn() +
                         "\" --timing calls.csv --slower-than 2");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "FAIL  reference time Kalmoro_Sprawdz +line 0  Kalmoro_Sprawdz is slower than the "
                           "reference by more than 2 times: median "))
        << r.out;
    EXPECT_EQ(count(r.out, "FAIL  "), 1u) << r.out;
    EXPECT_TRUE(has(r.out, "PASS  TEST-01 check 79060804378 +line \\d+  \\(Kalmoro_Sprawdz's own time, \\d+ us, is far "
                           "shorter than its round trip, \\d+ us: the round trip less the channel's \\d+ us is kept\\)"))
        << r.out;
    std::istringstream csv(readText(dir_ / "calls.csv"));
    std::size_t checks = 0;
    for (std::string line; std::getline(csv, line);) {
        if (line.find(",Kalmoro_Sprawdz,") == std::string::npos || !line.ends_with(",library")) continue;
        ++checks;
        const std::string micros = line.substr(line.find(",Kalmoro_Sprawdz,") + 17);
        EXPECT_GE(std::stol(micros), 40000) << line;
    }
    EXPECT_EQ(checks, 16u);
}

// Probing with a reference: the minimal file expects the reference's answers, so that the
// plain runner fails it without the reference.
TEST_F(Program, ProbeWithAReferenceWritesItsAnswers)
{
    write("list.txt", kAccount);
    const Misbehave mode("wrong-answer");
    const Result r = run("--library \"" + misbehaving() + "\" --reference \"" + standIn() +
                         "\" --probe 100 --seed 3 --probe-calls 100000 list.txt");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "FAIL  A probe 1 +line 1  check 03070665355 \\(line \\d+\\): differs from the reference: "
                           "Pacjent NIE ubezpieczony. / reference: Pacjent ubezpieczony.; seed 3, "))
        << r.out;
    const std::string file = readText(dir_ / "confirmations" / "probe-3-1.txt");
    EXPECT_NE(file.find("check 03070665355 | Pacjent ubezpieczony. | ImięUKR NazwiskoUKR | UKR | yes\n"), std::string::npos)
        << file;

    const Result replay = run("--library \"" + misbehaving() + "\" confirmations/probe-3-1.txt");
    EXPECT_EQ(replay.exit, 1) << replay.out << replay.err;
    EXPECT_TRUE(has(replay.out, "FAIL  A check 03070665355 +line \\d+  status: expected \"Pacjent ubezpieczony.\", got "
                                "\"Pacjent NIE ubezpieczony.\"\n"))
        << replay.out;
    EXPECT_EQ(count(replay.out, "FAIL  "), 1u) << replay.out;
}

// A reference that cannot be read, or that a report would replace, stops the run before
// anything is written or called.
TEST_F(Program, UnusableReferenceStopsBeforeAnyOutput)
{
    const Result missing = run("--reference missing.so --junit report.xml");
    EXPECT_EQ(missing.exit, 2) << missing.out << missing.err;
    EXPECT_NE(missing.err.find("Kalmoro_Scenarios: the reference library missing.so: "), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(dir_ / "report.xml"));
    EXPECT_FALSE(fs::exists(dir_ / "confirmations"));

    write("kept.xml", "kept");
    const Result replaced = run("--reference kept.xml --junit kept.xml");
    EXPECT_EQ(replaced.exit, 2) << replaced.out << replaced.err;
    EXPECT_NE(replaced.err.find("Cannot write file \"kept.xml\". It is one of the run's inputs"), std::string::npos)
        << replaced.err;
    EXPECT_EQ(readText(dir_ / "kept.xml"), "kept");
}

}  // namespace
}  // namespace kalmoro::scenarios
