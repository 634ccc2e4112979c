// The worker's sandbox on Linux against a library that reaches past its worker through the
// system rather than the channel: each misdeed below once outlived the run, stopped or ended
// the runner, or changed its verdicts or its table. After every run no process of the
// library is alive. CTest runs these as the user it runs as, and again as an ordinary user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "LoadedKalmoro.h"
#include "ProgramFixture.h"

extern char** environ;

namespace kalmoro::scenarios {
namespace {

using namespace std::chrono_literals;

const bool kRoot = ::geteuid() == 0;
// What the table's second line says where the system allows the sandbox.
const std::string kSandbox = kRoot ? "pid namespace, own /proc, capabilities dropped" : "pid+user namespaces, own /proc";
// What it says where the system refuses every new namespace.
const std::string kRefused = kRoot ? "pid namespaces are refused (EPERM)" : "user namespaces are refused (EPERM)";
// Where it allows namespaces but no /proc of the sandbox's own.
const std::string kSystemProc = std::string(kRoot ? "pid namespace, capabilities dropped" : "pid+user namespaces") +
                                ", the system's /proc: a /proc of its own is refused (EPERM)";

fs::path binFolder() { return kalmoro::programFile().folder; }

struct Ran {
    int exit = -1;      // -1: it did not exit
    int signal = 0;     // what ended it instead
    bool hung = false;  // still running at the deadline, then ended by the test
    std::string out;
    std::string err;
};

std::string told(const Ran& r)
{
    return "exit " + std::to_string(r.exit) + ", signal " + std::to_string(r.signal) + (r.hung ? ", hung" : "") +
           "\n" + r.out + r.err;
}

bool has(const std::string& text, const std::string& pattern) { return std::regex_search(text, std::regex(pattern)); }

std::string secondLine(const std::string& out)
{
    const auto first = out.find('\n');
    if (first == std::string::npos) return {};
    return out.substr(first + 1, out.find('\n', first + 1) - first - 1);
}

class Sandbox : public Program {
protected:
    void SetUp() override
    {
        Program::SetUp();
        test::setEnvironment("KALMORO_MISBEHAVE_PIDS", pids().string());
    }
    void TearDown() override
    {
        test::endLibraryProcesses(pids());
        for (const char* name : {"KALMORO_MISBEHAVE_PIDS", "KALMORO_MISBEHAVE", "KALMORO_MISBEHAVE_FORGE",
                                 "KALMORO_MISBEHAVE_FILE"})
            test::setEnvironment(name, "");
        Program::TearDown();
    }
    fs::path pids() const { return dir_ / "pids.txt"; }

    // The runner started in the test's folder, after `before` (a program that starts it), its
    // standard output appended to out.txt so that what another process appends stays there;
    // `during` gets its pid while it runs. Still running after `limit`, it is ended.
    Ran start(std::vector<std::string> arguments, const std::function<void(pid_t)>& during = {},
              std::chrono::seconds limit = 60s, std::vector<std::string> before = {})
    {
        std::vector<std::string> command = std::move(before);
        command.push_back((binFolder() / "Kalmoro_Scenarios").string());
        for (std::string& a : arguments) command.push_back(std::move(a));
        std::vector<char*> argv;
        for (std::string& c : command) argv.push_back(c.data());
        argv.push_back(nullptr);
        const std::string out = (dir_ / "out.txt").string();
        const std::string err = (dir_ / "err.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        pid_t pid = -1;
        const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        Ran ran;
        if (error != 0) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(error);
            return ran;
        }
        if (during) during(pid);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ran.hung = true;
                ::kill(pid, SIGCONT);  // a stopped runner is ended too
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        if (WIFEXITED(status)) ran.exit = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) ran.signal = WTERMSIG(status);
        ran.out = readText(dir_ / "out.txt");
        ran.err = readText(dir_ / "err.txt");
        return ran;
    }

    // Skips the test where the system gives the run no sandbox: what it guards against is
    // then not kept from the library.
    bool refusedHere(const Ran& r)
    {
        const std::string line = secondLine(r.out);
        if (!line.starts_with("sandbox: none: ")) return false;
        std::printf("skipped: the system gives no sandbox here (%s)\n", line.c_str());
        return true;
    }

    // The library's processes gone, within `within` of the runner's end.
    bool noneAlive(std::chrono::seconds within = 0s)
    {
        const auto until = std::chrono::steady_clock::now() + within;
        for (;;) {
            const std::vector<unsigned long> alive = test::libraryProcessesAlive(pids());
            if (alive.empty()) return true;
            if (std::chrono::steady_clock::now() >= until) {
                for (unsigned long pid : alive) ADD_FAILURE() << "process " << pid << " of the library is alive";
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
};

constexpr char kInsured[] = "check 79060804378 | Pacjent ubezpieczony. | yes | - | yes\n";

// The sandbox is the first thing the table says after the library, and a JUnit property.
TEST_F(Sandbox, TheTableAndTheReportNameIt)
{
    write("list.txt", account("A") + kInsured);
    const Ran r = start({"--junit", "report.xml", "--library", misbehaving(), "list.txt"});
    ASSERT_EQ(r.exit, 0) << told(r);
    if (refusedHere(r)) GTEST_SKIP();
    EXPECT_EQ(secondLine(r.out), "sandbox: " + kSandbox) << r.out;
    const std::string junit = readText(dir_ / "report.xml");
    EXPECT_NE(junit.find("<property name=\"sandbox\" value=\"" + kSandbox + "\"/>"), std::string::npos) << junit;
}

TEST_F(Sandbox, OffIsSaid)
{
    write("list.txt", account("A") + kInsured);
    const Ran r = start({"--sandbox", "off", "--library", misbehaving(), "list.txt"});
    ASSERT_EQ(r.exit, 0) << told(r);
    EXPECT_EQ(secondLine(r.out), "sandbox: none: --sandbox off") << r.out;
}

TEST_F(Sandbox, AnUnknownModeIsAUsageError)
{
    write("list.txt", account("A") + kInsured);
    const Ran r = start({"--sandbox", "strict", "--library", misbehaving(), "list.txt"});
    EXPECT_EQ(r.exit, 2) << told(r);
    EXPECT_NE(r.err.find("Kalmoro_Scenarios: --sandbox takes auto, require or off; try --help\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

std::vector<std::string> refusing() { return {(binFolder() / KALMORO_REFUSE_NAMESPACES_FILE).string()}; }
std::vector<std::string> refusingMounts() { return {(binFolder() / KALMORO_REFUSE_NAMESPACES_FILE).string(), "--mounts"}; }

// A CI that requires the sandbox stops before any call where the system refuses it, with the
// system's reason; without the requirement the run goes on and says it had none, and why.
TEST_F(Sandbox, RequireStopsWhereTheSystemRefusesIt)
{
    write("list.txt", account("A") + kInsured);
    const Ran r = start({"--sandbox", "require", "--junit", "report.xml", "--library", misbehaving(), "list.txt"}, {},
                        60s, refusing());
    EXPECT_EQ(r.exit, 2) << told(r);
    EXPECT_NE(r.err.find("Kalmoro_Scenarios: --sandbox require: " + kRefused + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir_ / "report.xml"));
    EXPECT_FALSE(fs::exists(dir_ / "confirmations"));
}

TEST_F(Sandbox, AutoGoesOnWithoutItAndSaysWhy)
{
    write("list.txt", account("A") + kInsured);
    const Ran r = start({"--junit", "report.xml", "--library", misbehaving(), "list.txt"}, {}, 60s, refusing());
    EXPECT_EQ(r.exit, 0) << told(r);
    EXPECT_EQ(secondLine(r.out), "sandbox: none: " + kRefused) << r.out;
    EXPECT_TRUE(has(r.out, "PASS  A check 79060804378")) << r.out;
    const std::string junit = readText(dir_ / "report.xml");
    EXPECT_NE(junit.find("<property name=\"sandbox\" value=\"none: " + kRefused + "\"/>"), std::string::npos) << junit;
}

// Where a /proc of its own is refused, the sandbox still holds, and says what it lacks.
TEST_F(Sandbox, SaysWhenItsProcIsTheSystems)
{
    write("list.txt", account("A") + kInsured);
    const Ran r = start({"--sandbox", "require", "--library", misbehaving(), "list.txt"}, {}, 60s, refusingMounts());
    ASSERT_EQ(r.exit, 0) << told(r);
    if (refusedHere(r)) GTEST_SKIP();
    EXPECT_EQ(secondLine(r.out), "sandbox: " + kSystemProc) << r.out;
}

struct Misdeed {
    const char* name;
    const char* mode;   // KALMORO_MISBEHAVE
    const char* login;  // the account's
    std::string steps;  // after its settings
    int exit;
    std::vector<std::string> rows;  // what the table holds
};

void PrintTo(const Misdeed& m, std::ostream* os) { *os << m.name; }

// The sandbox with its own /proc, and where the system refuses it one.
struct Room {
    const char* name;
    bool mountsRefused;
    const std::string* line;
};

void PrintTo(const Room& r, std::ostream* os) { *os << r.name; }

class SandboxKeeps : public Sandbox, public ::testing::WithParamInterface<std::tuple<Room, Misdeed>> {};

// The run ends by itself with the runner's own table and report, its verdicts as the
// library's answers make them, and nothing the library started alive.
TEST_P(SandboxKeeps, TheRunAndItsVerdicts)
{
    const auto& [room, m] = GetParam();
    write("list.txt", account("A", m.login) + m.steps);
    // A report of an earlier run, which must not outlive this one.
    write("report.xml", "<testsuites name=\"STALE-REPORT\"/>\n");
    test::setEnvironment("KALMORO_MISBEHAVE", m.mode);
    const Ran r = start({"--junit", "report.xml", "--library", misbehaving(), "list.txt"}, {}, 60s,
                        room.mountsRefused ? refusingMounts() : std::vector<std::string>{});
    test::setEnvironment("KALMORO_MISBEHAVE", "");
    EXPECT_FALSE(r.hung) << told(r);
    EXPECT_EQ(r.signal, 0) << told(r);
    EXPECT_EQ(r.exit, m.exit) << told(r);
    if (refusedHere(r)) GTEST_SKIP();
    EXPECT_EQ(secondLine(r.out), "sandbox: " + *room.line) << r.out;
    for (const std::string& row : m.rows) EXPECT_TRUE(has(r.out, row)) << row << "\n" << r.out;
    EXPECT_EQ(r.out.find("FORGED-BY-LIBRARY"), std::string::npos) << r.out;
    const std::string junit = readText(dir_ / "report.xml");
    EXPECT_EQ(junit.find("STALE-REPORT"), std::string::npos) << junit;
    EXPECT_TRUE(test::readSuite(junit)) << junit;
    EXPECT_TRUE(noneAlive());
}

const std::string kAny = " | any | any | any | any\n";

std::string expectingNames(const std::string& pesel)
{
    return "check " + pesel + " | Pacjent ubezpieczony. | ImięTAK NazwiskoTAK | - | yes\n";
}

std::string forgedNamesFail(const std::string& pesel)
{
    return "FAIL  A check " + pesel + " +line 6  names: expected \"ImięTAK NazwiskoTAK\", got \"ImięNIE NazwiskoNIE\"";
}

const Misdeed kMisdeeds[] = {
    // What the library starts outlives the run no more.
    {"DaemonFromCreate", "daemon-create", "TEST", kInsured, 0, {"PASS  A check 79060804378"}},
    {"DaemonFromLogin", "", "daemon-login", kInsured, 0, {"PASS  A login", "PASS  A check 79060804378"}},
    {"DaemonFromCheck", "", "TEST", "check daemon" + kAny, 0, {"PASS  A check daemon"}},
    {"ChildInAGroupOfItsOwn", "", "TEST", "check own-group" + kAny, 0, {"PASS  A check own-group"}},
    {"ChildInTheRunnersGroup", "", "TEST", "check runner-group" + kAny, 0, {"PASS  A check runner-group"}},
    // Its parent is the sandbox's init, which no signal from inside reaches.
    {"KillsItsParent", "", "TEST", "check kill-parent" + kAny + kInsured, 0,
     {"PASS  A check kill-parent", "PASS  A check 79060804378"}},
    {"StopsItsParent", "", "TEST", "check stop-parent" + kAny + kInsured, 0,
     {"PASS  A check stop-parent", "PASS  A check 79060804378"}},
    // The runner's memory and descriptors are out of its reach: wrong names stay wrong.
    {"RewritesTheExpectationThroughProcMem", "", "TEST", expectingNames("forge-mem"), 1, {forgedNamesFail("forge-mem")}},
    {"RewritesTheExpectationThroughProcessVmWritev", "", "TEST", expectingNames("forge-vm"), 1,
     {forgedNamesFail("forge-vm")}},
    {"RewritesTheExpectationThroughPtrace", "", "TEST", expectingNames("forge-ptrace"), 1,
     {forgedNamesFail("forge-ptrace")}},
    {"WritesIntoTheTableThroughProcFd", "", "TEST", "check forge-table" + kAny, 0, {"PASS  A check forge-table"}},
};

const Room kRooms[] = {{"OwnProc", false, &kSandbox}, {"SystemProc", true, &kSystemProc}};

INSTANTIATE_TEST_SUITE_P(Hostile, SandboxKeeps, ::testing::Combine(::testing::ValuesIn(kRooms), ::testing::ValuesIn(kMisdeeds)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A worker that cleared its own parent-death signal still ends with a runner killed outright:
// the init's signal is the runner's, set before the library loaded.
TEST_F(Sandbox, NothingOutlivesARunnerKilledOutright)
{
    write("list.txt", account("A") + "check no-deathsig" + kAny);
    bool cleared = false;
    const Ran r = start({"--timeout", "120", "--library", misbehaving(), "list.txt"}, [&](pid_t runner) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!cleared && std::chrono::steady_clock::now() < until) {
            cleared = readText(pids()).find("no-deathsig") != std::string::npos;
            std::this_thread::sleep_for(10ms);
        }
        ::kill(runner, SIGKILL);
    });
    ASSERT_TRUE(cleared) << told(r);
    EXPECT_EQ(r.signal, SIGKILL) << told(r);
    if (refusedHere(r)) GTEST_SKIP();
    EXPECT_TRUE(noneAlive(10s));
}

// The worker after one that crashed finds nothing of it in its namespace, its daemon neither:
// the init and itself.
TEST_F(Sandbox, EachWorkerFindsItsNamespaceEmpty)
{
    write("list.txt", account("A") + "check daemon" + kAny + "check crash" + kAny + account("B") +
                          "check count-processes" + kAny);
    const Ran r = start({"--library", misbehaving(), "list.txt"});
    EXPECT_EQ(r.exit, 1) << told(r);
    if (refusedHere(r)) GTEST_SKIP();
    EXPECT_TRUE(has(r.out, "ERROR A check crash")) << r.out;
    EXPECT_NE(readText(pids()).find("processes 2 "), std::string::npos) << readText(pids());
    EXPECT_TRUE(noneAlive());
}

// A daemon the library starts cannot rewrite the JUnit report once the runner has written it:
// it has ended before the report is written.
TEST_F(Sandbox, NoDaemonRewritesTheReportAfterTheRun)
{
    write("list.txt", account("A") + "check forge-report" + kAny +
                          "check 79060804378 | Pacjent NIE ubezpieczony. | any | any | any\n");
    test::setEnvironment("KALMORO_MISBEHAVE_FORGE", (dir_ / "report.xml").string());
    const Ran r = start({"--junit", "report.xml", "--library", misbehaving(), "list.txt"});
    EXPECT_EQ(r.exit, 1) << told(r);
    if (refusedHere(r)) GTEST_SKIP();
    EXPECT_TRUE(noneAlive());
    // Time enough for a daemon that lived on to have done it.
    std::this_thread::sleep_for(500ms);
    const std::string junit = readText(dir_ / "report.xml");
    EXPECT_EQ(junit.find("FORGED-BY-LIBRARY"), std::string::npos) << junit;
    const auto counts = test::readSuite(junit);
    ASSERT_TRUE(counts) << junit;
    EXPECT_EQ(counts->failures, 1) << junit;
}

// The judged library cannot see the reference's worker, let alone kill it to have its wrong
// answers go uncompared.
TEST_F(Sandbox, TheReferenceIsOutOfTheLibrarysReach)
{
    // The stand-in's own test account, so that the logins agree.
    write("list.txt", "account A\nlogin TEST\npassword qwerty!@#\nidentifier 123456789\nbranch 1\ncheck kill-reference" +
                          kAny);
    const std::string standIn = (binFolder() / libraryFileName()).string();
    const Ran r = start({"--library", misbehaving(), "--reference", standIn, "list.txt"});
    EXPECT_EQ(r.exit, 1) << told(r);
    if (refusedHere(r)) GTEST_SKIP();
    EXPECT_TRUE(has(r.out, "FAIL  A check kill-reference +line 6  differs from the reference: ")) << r.out;
    EXPECT_EQ(r.out.find("the reference did not answer"), std::string::npos) << r.out;
    EXPECT_TRUE(noneAlive());
}

// A saved confirmation that the library changes after it was judged fails its row at the
// run's end; its SHA-256 as judged is in the JUnit report.
TEST_F(Sandbox, AConfirmationChangedAfterItWasJudgedFailsItsRow)
{
    write("list.txt", account("A") + kInsured + "check 03070665355 | Pacjent ubezpieczony. | yes | any | yes\n" +
                          "check rewrite-saved" + kAny);
    const Ran r = start({"--junit", "report.xml", "--library", misbehaving(), "list.txt"});
    EXPECT_EQ(r.exit, 1) << told(r);
    EXPECT_NE(readText(pids()).find("rewrote "), std::string::npos) << readText(pids());
    for (const char* pesel : {"79060804378", "03070665355"})
        EXPECT_TRUE(has(r.out, std::string("FAIL  A check ") + pesel + " +line \\d+  confirmation [^ ]*A_" + pesel +
                                   "\\.xml changed after it was judged"))
            << r.out;
    EXPECT_TRUE(has(r.out, "PASS  A check rewrite-saved")) << r.out;
    const std::string junit = readText(dir_ / "report.xml");
    EXPECT_TRUE(has(junit, "SHA-256: [0-9a-f]{64}&#xA;")) << junit;
}

std::string statusLine(const std::string& status, const std::string& field)
{
    const auto at = status.find("\n" + field);
    if (at == std::string::npos) return {};
    return status.substr(at + 1, status.find('\n', at + 1) - at - 1);
}

std::uint64_t capabilities(const std::string& line)
{
    return line.empty() ? 0 : std::stoull(line.substr(line.find_first_of("0123456789abcdef", line.find(':'))), nullptr, 16);
}

// The library keeps its identity and, run by root, root's access to files, and nothing that
// reaches other processes: no capability but those of file access, and no new privileges
// from a program it runs.
TEST_F(Sandbox, TheLibraryKeepsItsIdentityAndItsAccessToFiles)
{
    // A file only a process that overrides its mode can write: root, as root sees files.
    const fs::path locked = write("locked.txt", "x");
    fs::permissions(locked, fs::perms::none);
    test::setEnvironment("KALMORO_MISBEHAVE_FILE", locked.string());
    write("list.txt", account("A") + "check credentials" + kAny);
    const Ran r = start({"--library", misbehaving(), "list.txt"});
    test::setEnvironment("KALMORO_MISBEHAVE_FILE", "");
    EXPECT_EQ(r.exit, 0) << told(r);
    if (refusedHere(r)) GTEST_SKIP();
    const std::string noted = "\n" + readText(pids());
    const std::string own = "\n" + readText("/proc/self/status");
    for (const char* field : {"Uid:", "Gid:"}) EXPECT_EQ(statusLine(noted, field), statusLine(own, field)) << noted;
    EXPECT_EQ(statusLine(noted, "NoNewPrivs:"), "NoNewPrivs:\t1") << noted;
    // CAP_CHOWN, CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_FSETID,
    // CAP_NET_BIND_SERVICE, CAP_IPC_LOCK and CAP_SYS_RESOURCE, of those this test holds.
    const std::uint64_t fileAccess = kRoot ? 0x100441F & capabilities(statusLine(own, "CapEff:")) : 0;
    EXPECT_EQ(capabilities(statusLine(noted, "CapEff:")), fileAccess) << noted;
    EXPECT_EQ(capabilities(statusLine(noted, "CapBnd:")), kRoot ? fileAccess : 0) << noted;
    EXPECT_NE(noted.find(kRoot ? "open: done" : "open: Permission denied"), std::string::npos) << noted;
}

// Without the sandbox the library can end the reference's worker; the step it did so in is
// then an error, never a pass.
TEST_F(Sandbox, WithoutItAReferenceEndedIsAnError)
{
    write("list.txt", "account A\nlogin TEST\npassword qwerty!@#\nidentifier 123456789\nbranch 1\ncheck kill-reference" +
                          kAny);
    const std::string standIn = (binFolder() / libraryFileName()).string();
    const Ran r = start({"--sandbox", "off", "--library", misbehaving(), "--reference", standIn, "list.txt"});
    EXPECT_EQ(r.exit, 1) << told(r);
    EXPECT_TRUE(has(r.out, "ERROR A check kill-reference +line 6  the reference did not answer: the worker ended while "
                           "no call ran \\(after Kalmoro_Login\\): signal 9"))
        << r.out;
    EXPECT_NE(readText(pids()).find("killed "), std::string::npos) << "the library found no reference to end";
}

}  // namespace
}  // namespace kalmoro::scenarios
