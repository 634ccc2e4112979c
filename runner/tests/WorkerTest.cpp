// The worker as a broken library treats it: nothing the library does in its process can
// forge a verdict, stall the run past its deadline, or outlive the run.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramFixture.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALMORO_TEST_ASAN 1
#endif
#endif

namespace kalmoro::scenarios {
namespace {

std::vector<unsigned long> pidsIn(const fs::path& file)
{
    std::vector<unsigned long> pids;
    std::istringstream in(readText(file));
    for (unsigned long pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
}

void expectRows(const std::string& out, std::initializer_list<std::string> rows)
{
    for (const std::string& row : rows) EXPECT_TRUE(std::regex_search(out, std::regex(row))) << row << "\n" << out;
}

constexpr char kSignalOrException[] = "(signal \\d+ \\([^)]*\\)|exception 0x[0-9A-F]{8})";

// Bytes the library writes to the worker's channel are never taken for an answer, and the
// run goes on from the next account, each row run once.
TEST_F(Program, ChannelCarriesOnlyTheAnswerToTheCallInProgress)
{
    write("list.txt", account("junk") + "check channel-junk | any | any | any | any\n"
                                        "check 79060804378 | any | any | any | any\n" +
                          account("after") + "check 79060804378 | Pacjent ubezpieczony. | yes | - | yes\n");
    const Result r = run("--timing calls.csv --library \"" + misbehaving() + "\" list.txt");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    expectRows(r.out, {"ERROR junk check channel-junk +line 6  the worker's channel carried something other than "
                       "the answer to Kalmoro_Sprawdz",
                       "SKIP  junk check 79060804378 +line 7  not run: the library failed earlier",
                       "PASS  after check 79060804378", "5 steps: 3 passed, 0 failed, 1 errors, 1 not run"});
    const std::string csv = readText(dir_ / "calls.csv");
    EXPECT_EQ(count(csv, "Kalmoro_Sprawdz"), 1u) << csv;
    EXPECT_EQ(count(csv, "Kalmoro_Login"), 2u) << csv;
}

// A report's new file has no name the library could reach while the run writes it: a
// library that puts a forgery in place of every hidden file beside the reports reaches none.
TEST_F(Program, ReportsHaveNoNameTheLibraryCouldSwap)
{
    write("list.txt", account("A") + "check swap-reports | any | any | any | any\n");
    const Result r = run("--junit report.xml --timing calls.csv --library \"" + misbehaving() + "\" list.txt");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    const std::string junit = readText(dir_ / "report.xml");
    EXPECT_EQ(junit.find("FORGED"), std::string::npos) << junit;
    EXPECT_NE(junit.find("name=\"check swap-reports\""), std::string::npos) << junit;
    EXPECT_TRUE(readText(dir_ / "calls.csv").starts_with("account,step,function,")) << readText(dir_ / "calls.csv");
}

struct GuardFault {
    const char* name;
    const char* login;
    std::string steps;  // after the account's settings
    std::string row;
};

void PrintTo(const GuardFault& f, std::ostream* os) { *os << f.name; }

class ProgramGuards : public Program, public ::testing::WithParamInterface<GuardFault> {};

// Every buffer and argument the library gets ends at a page it may not touch: a write past
// one, into an argument or a read past its NUL is named by what was touched, and the worker
// is replaced as after a crash. A write hidden from the fault, in a page the library made
// writable for it and protected again, is named after the call and fails its step.
TEST_P(ProgramGuards, NameWhatTheLibraryTouched)
{
    write("list.txt", account("A", GetParam().login) + GetParam().steps + account("B") +
                          "check 79060804378 | Pacjent ubezpieczony. | yes | - | yes\n");
    const Result r = run("--library \"" + misbehaving() + "\" list.txt");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    expectRows(r.out, {GetParam().row, "PASS  B check 79060804378"});
}

const GuardFault kGuardFaults[] = {
    {"PastTheRecord", "TEST", "check past-record | any | any | any | any\n",
     "ERROR A check past-record +line 6  Kalmoro_Sprawdz wrote past the end of the 513-byte record"},
    {"PastTheConfirmation", "TEST", "check past-confirmation | any | any | any | any\n",
     "ERROR A check past-confirmation +line 6  Kalmoro_Sprawdz wrote past the end of the 5120-byte confirmation buffer"},
    {"BeforeTheRecord", "TEST", "check before-record | any | any | any | any\n",
     "FAIL  A check before-record +line 6  the library broke its promise: Kalmoro_Sprawdz wrote 2 bytes before the "
     "start of the 513-byte record"},
    {"PastTheLength", "TEST", "check past-length | any | any | any | any\n",
     "ERROR A check past-length +line 6  Kalmoro_Sprawdz wrote past the end of the 2-byte confirmation length"},
    {"IntoThePesel", "TEST", "check pesel-overwrite | any | any | any | any\n",
     "ERROR A check pesel-overwrite +line 6  Kalmoro_Sprawdz wrote into its Pesel argument"},
    {"PastThePesel", "TEST", "check read-past-pesel | any | any | any | any\n",
     "ERROR A check read-past-pesel +line 6  Kalmoro_Sprawdz read past the end of its Pesel argument \\(15 characters\\)"},
    {"PastTheErrorBuffer", "past-blad", "login-result any\n",
     "ERROR A login +line 1  Kalmoro_Login wrote past the end of the 256-byte error buffer"},
    {"IntoTheLogin", "write-login", "", "ERROR A login +line 1  Kalmoro_Login wrote into its Login argument"},
    // Pages the library unprotected for its write and protected again: found after the call.
    {"PastPagesUnprotected", "TEST", "check unprotected-past | any | any | any | any\n",
     "FAIL  A check unprotected-past +line 6  the library broke its promise: Kalmoro_Sprawdz wrote past the end of "
     "the 513-byte record; Kalmoro_Sprawdz wrote past the end of the 5120-byte confirmation buffer"},
    {"IntoThePeselUnprotected", "TEST", "check unprotected-pesel | any | any | any | any\n",
     "FAIL  A check unprotected-pesel +line 6  the library broke its promise: Kalmoro_Sprawdz wrote into its Pesel "
     "argument"},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, ProgramGuards, ::testing::ValuesIn(kGuardFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Each breach of the calling convention fails its step by name; the worker goes on.
struct ConventionFault {
    const char* name;
    const char* login;
    std::string steps;
    std::string row;
};

void PrintTo(const ConventionFault& f, std::ostream* os) { *os << f.name; }

class ProgramConvention : public Program, public ::testing::WithParamInterface<ConventionFault> {};

TEST_P(ProgramConvention, BreachIsNamedAndTheRunGoesOn)
{
    write("list.txt", account("A", GetParam().login) + GetParam().steps +
                          "check 79060804378 | Pacjent ubezpieczony. | yes | - | yes\n");
    const Result r = run("--library \"" + misbehaving() + "\" list.txt");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    expectRows(r.out, {GetParam().row, "PASS  A check 79060804378"});
}

constexpr bool k32Bit = sizeof(void*) == 4;
const std::string kKept = k32Bit ? "EBX" : "RBX";

const ConventionFault kConventionFaults[] = {
    {"DirectionFlag", "TEST", "check abi-direction | any | any | any | any\n",
     "FAIL  A check abi-direction +line 6  the library broke its promise: Kalmoro_Sprawdz returned with the "
     "direction flag set"},
    {"CalleeSavedRegister", "TEST", "check abi-clobber | any | any | any | any\n",
     "FAIL  A check abi-clobber +line 6  the library broke its promise: Kalmoro_Sprawdz did not keep " + kKept},
    {"X87StackLeftFull", "TEST", "check abi-x87 | any | any | any | any\n",
     "FAIL  A check abi-x87 +line 6  the library broke its promise: Kalmoro_Sprawdz left 8 values on the x87 stack"},
#ifdef _WIN32
    {"FloatingPointControl", "TEST", "check fp-control | any | any | any | any\n",
     "FAIL  A check fp-control +line 6  the library broke its promise: Kalmoro_Sprawdz changed MXCSR, from 0x1F80 "
     "to 0x0000; Kalmoro_Sprawdz changed the x87 control word, from 0x037F to 0x0372"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Scenarios, ProgramConvention, ::testing::ValuesIn(kConventionFaults),
                         [](const auto& info) { return std::string(info.param.name); });

#if defined(_WIN32) && !defined(_WIN64)
// The 32-bit build is the one for the maker's DLL: its stack is checked against __stdcall.
const ConventionFault kStackFaults[] = {
    {"Cdecl", "TEST", "check abi-cdecl | any | any | any | any\n",
     "FAIL  A check abi-cdecl +line 6  the library broke its promise: Kalmoro_Sprawdz left its 16 bytes of arguments "
     "on the stack: it is __cdecl, not __stdcall"},
    {"RemovesMore", "TEST", "check abi-more | any | any | any | any\n",
     "FAIL  A check abi-more +line 6  the library broke its promise: Kalmoro_Sprawdz removed 4 bytes more than its "
     "arguments"},
    {"CdeclLogin", "abi-cdecl-login", "",
     "FAIL  A login +line 1  the library broke its promise: Kalmoro_Login left its 24 bytes of arguments on the "
     "stack: it is __cdecl, not __stdcall"},
};

INSTANTIATE_TEST_SUITE_P(Stack, ProgramConvention, ::testing::ValuesIn(kStackFaults),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

struct HostChange {
    const char* name;
    const char* pesel;
    std::string remark;
};

void PrintTo(const HostChange& c, std::ostream* os) { *os << c.name; }

class ProgramHost : public Program, public ::testing::WithParamInterface<HostChange> {};

// What the library changes in its host is remarked on the call that changed it, not failed,
// and put back for the calls after it.
TEST_P(ProgramHost, ChangeIsARemarkOnItsCall)
{
    write("list.txt", account("A") + "check " + GetParam().pesel + " | any | any | any | any\n"
                                     "check 79060804378 | Pacjent ubezpieczony. | yes | - | yes\n");
    const Result r = run("--library \"" + misbehaving() + "\" list.txt");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    expectRows(r.out, {"PASS  A check " + std::string(GetParam().pesel) + " +line 6  \\(Kalmoro_Sprawdz " +
                           GetParam().remark + "; it was put back\\)",
                       "PASS  A check 79060804378 +line 7\r?\n"});
}

const HostChange kHostChanges[] = {
    {"CurrentFolder", "chdir", "changed the current folder, from .* to [/\\\\A-Z:]+"},
    {"CrashHandler", "own-handler", "replaced the worker's crash handler"},
#ifndef _WIN32
    // The Windows C library has no such locale to change to.
    {"Locale", "locale", "changed the C locale, from C to C.UTF-8"},
    // On Linux the floating-point control state is remarked on; on Windows it is a breach (above).
    {"FloatingPoint", "fp-control", "changed MXCSR, from 0x1F80 to 0x0000; it was put back\\)  \\(Kalmoro_Sprawdz "
                                    "changed the x87 control word, from 0x037F to 0x0372"},
    {"SignalDisposition", "sigpipe", "changed the disposition of SIGPIPE"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Scenarios, ProgramHost, ::testing::ValuesIn(kHostChanges),
                         [](const auto& info) { return std::string(info.param.name); });

struct Leak {
    const char* name;
    const char* pesel;
    std::string figure;
};

void PrintTo(const Leak& l, std::ostream* os) { *os << l.name; }

class ProgramGrowth : public Program, public ::testing::WithParamInterface<Leak> {};

// A function after which the worker grows on every call is a failed row of its own, with
// its rate; the table shows every function's figures.
TEST_P(ProgramGrowth, LeakIsARowWithItsRate)
{
    write("list.txt", account("A") + "check " + GetParam().pesel + " | any | any | any | any\n");
    const Result r = run("--soak 12 --junit report.xml --library \"" + misbehaving() + "\" list.txt");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    expectRows(r.out, {"FAIL  library resources Kalmoro_Sprawdz .*the library grows: Kalmoro_Sprawdz: " +
                           GetParam().figure + " per call over 9 calls",
                       "growth per call +calls", "Kalmoro_Login +9 "});
    EXPECT_NE(readText(dir_ / "report.xml").find("name=\"resources Kalmoro_Sprawdz\""), std::string::npos);
    EXPECT_NE(r.err.find("--soak 12 makes 12 times as many"), std::string::npos) << r.err;
}

const Leak kLeaks[] = {
#if !defined(__SANITIZE_ADDRESS__) && !defined(KALMORO_TEST_ASAN)
    {"Memory", "leak-memory", "\\+64.0 KB private memory"},
#endif
#ifndef _WIN32
    // Wine counts no handles of another process, so this one is shown on Linux alone here.
    {"Descriptor", "leak-descriptor", "\\+1 descriptor"},
#endif
    {"Thread", "leak-thread", "(\\+[0-9.]+ (KB|MB) private memory and )?\\+1 thread"},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, ProgramGrowth, ::testing::ValuesIn(kLeaks),
                         [](const auto& info) { return std::string(info.param.name); });

// A call that runs away with memory is stopped at the limit and named.
TEST_F(Program, MemoryPastTheLimitIsAnErrorOfItsCall)
{
    write("list.txt", account("A") + "check huge-memory | any | any | any | any\n" + account("B") +
                          "check 79060804378 | Pacjent ubezpieczony. | yes | - | yes\n");
    const Result r = run("--memory 64 --library \"" + misbehaving() + "\" list.txt");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    expectRows(r.out, {"ERROR A check huge-memory +line 6  the library used more than 64 MB in Kalmoro_Sprawdz",
                       "PASS  B check 79060804378"});
}

struct LifeFault {
    const char* name;
    const char* mode;
    std::string row;
};

void PrintTo(const LifeFault& f, std::ostream* os) { *os << f.name; }

class ProgramLife : public Program, public ::testing::WithParamInterface<LifeFault> {};

// Loading the library and the worker's end after Kalmoro_Destroy are bounded by the same
// deadline as each call, and reported by name; the reports are written whole.
TEST_P(ProgramLife, IsBoundedAndNamed)
{
    write("list.txt", account("A") + "check 79060804378 | any | any | any | any\n");
    test::setEnvironment("KALMORO_MISBEHAVE", GetParam().mode);
    const Result r = run("--timeout 2 --junit report.xml --library \"" + misbehaving() + "\" list.txt");
    test::setEnvironment("KALMORO_MISBEHAVE", "");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    expectRows(r.out, {GetParam().row});
    const std::string junit = readText(dir_ / "report.xml");
    EXPECT_EQ(count(junit, "<error "), 1u) << junit;
    if (test::kReadsXml) {
        EXPECT_TRUE(test::readSuite(junit)) << junit;
    }
}

const LifeFault kLifeFaults[] = {
    {"HangWhileLoading", "hang-load", "ERROR A login +line 1  the library did not finish loading in 2 s"},
#ifndef _WIN32
    // Windows's loader catches a crash in DllMain and fails the load with its reason.
    {"CrashWhileLoading", "crash-load", "ERROR A login +line 1  the library crashed while loading: " +
                                            std::string(kSignalOrException)},
#endif
    {"HangAtTheEnd", "hang-unload", "ERROR A end +line 0  the worker did not end within 2 s of Kalmoro_Destroy"},
#ifndef _WIN32
    // Windows's loader swallows a crash in DllMain as the process ends.
    {"CrashAtTheEnd", "crash-unload", "ERROR A end +line 0  the library crashed as the worker ended, after "
                                      "Kalmoro_Destroy: " + std::string(kSignalOrException)},
#endif
};

INSTANTIATE_TEST_SUITE_P(Scenarios, ProgramLife, ::testing::ValuesIn(kLifeFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A thread of the library that dies while no call runs is blamed on no call.
TEST_F(Program, DeathOnALibraryThreadIsPlaced)
{
    write("list.txt", account("A") + "login\n"                                              // line 6
                                     "check thread-crash | any | any | any | any\n"        // 7
                                     "wait 2\n"                                            // 8
                                     "check 79060804378 | any | any | any | any\n");        // 9
    const Result r = run("--library \"" + misbehaving() + "\" list.txt");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    expectRows(r.out, {"PASS  A check thread-crash +line 7",
                       "ERROR A check 79060804378 +line 9  a thread of the library crashed while no call ran "
                       "\\(during the wait at line 8\\): " + std::string(kSignalOrException)});
}

// A child the library starts ends with the worker: its crash is a crash, not a hang, and
// nothing the run started outlives it.
TEST_F(Program, ChildOfTheLibraryEndsWithTheWorker)
{
    write("list.txt", account("A") + "check child-crash | any | any | any | any\n" + account("B") +
                          "check 79060804378 | Pacjent ubezpieczony. | yes | - | yes\n");
    test::setEnvironment("KALMORO_MISBEHAVE_PIDS", (dir_ / "pids.txt").string());
    const Result r = run("--timeout 60 --library \"" + misbehaving() + "\" list.txt");
    test::setEnvironment("KALMORO_MISBEHAVE_PIDS", "");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    expectRows(r.out, {"ERROR A check child-crash +line 6  the library crashed in Kalmoro_Sprawdz: " +
                           std::string(kSignalOrException),
                       "PASS  B check 79060804378"});
    // The name held for the crashed check's confirmation is given up.
    EXPECT_FALSE(fs::exists(dir_ / "confirmations" / "A_child-crash.xml"));
    const std::vector<unsigned long> pids = pidsIn(dir_ / "pids.txt");
    EXPECT_EQ(pids.size(), 1u);
    EXPECT_TRUE(test::libraryProcessesAlive(dir_ / "pids.txt").empty());
    test::endLibraryProcesses(dir_ / "pids.txt");
}

#ifndef _WIN32
// The worker is a process group of its own: a library that signals its group reaches the
// worker, never the runner.
TEST_F(Program, LibrarySignallingItsGroupEndsOnlyTheWorker)
{
    write("list.txt", account("A") + "check kill-group | any | any | any | any\n" + account("B") +
                          "check 79060804378 | Pacjent ubezpieczony. | yes | - | yes\n");
    const Result r = run("--junit report.xml --library \"" + misbehaving() + "\" list.txt");
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    expectRows(r.out, {"ERROR A check kill-group +line 6  the library crashed in Kalmoro_Sprawdz: signal 15",
                       "PASS  B check 79060804378", "4 steps: 3 passed, 0 failed, 1 errors"});
    EXPECT_TRUE(test::readSuite(readText(dir_ / "report.xml")));
}

struct Interruption {
    const char* name;
    int signal;
    int exit;
};

void PrintTo(const Interruption& i, std::ostream* os) { *os << i.name; }

class ProgramInterrupted : public Program, public ::testing::WithParamInterface<Interruption> {};

// Ctrl+C or a cancelled CI job ends the worker and still writes the table and every report,
// with what did not run as not run.
TEST_P(ProgramInterrupted, WritesEveryReport)
{
    write("list.txt", account("A") + "check hang | any | any | any | any\n"
                                     "check 79060804378 | any | any | any | any\n");
    const std::string program = (fs::path(kalmoro::programFile().folder) / "Kalmoro_Scenarios").string();
    const std::string command = "cd '" + dir_.string() + "' && { '" + program +
                                "' --timeout 120 --junit report.xml --timing calls.csv --library '" + misbehaving() +
                                "' list.txt >out.txt 2>err.txt & pid=$!; sleep 1; kill -" +
                                std::to_string(GetParam().signal) + " $pid; wait $pid; }";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), GetParam().exit) << readText(dir_ / "err.txt");
    const std::string out = readText(dir_ / "out.txt");
    expectRows(out, {"SKIP  A check 79060804378 +line 7  interrupted", "not run"});
    const std::string junit = readText(dir_ / "report.xml");
    EXPECT_TRUE(test::readSuite(junit)) << junit;
    EXPECT_NE(junit.find("<skipped message=\"interrupted\"/>"), std::string::npos) << junit;
    EXPECT_NE(readText(dir_ / "calls.csv").find("account,step,function"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ProgramInterrupted,
                         ::testing::Values(Interruption{"Sigint", SIGINT, 130}, Interruption{"Sigterm", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace kalmoro::scenarios
