// A library that goes after the runner or the other worker of a --reference run through the
// system rather than the channel, in Kalmoro_Login: opening the runner to end, suspend, read,
// write or take handles from it, ending the other worker, starting what outlives the job, or
// sending Ctrl+C to the runner's console. Each is refused, the run's verdict and reports are
// the runner's, and nothing of the library is alive once the runner has ended.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandle_win.h"
#include "ProcessDescriptor_win.h"
#include "ProgramFile.h"
#include "ReadText.h"
#include "WideText_win.h"

namespace kalmoro::scenarios {
namespace {

namespace fs = std::filesystem;
using kalmoro::Handle;

using test::readText;

fs::path binFolder() { return fs::path(kalmoro::widen(kalmoro::programFile().folder)); }

// The runner started from `folder` as a CI or a terminal starts it, its standard output and
// error into out.txt and err.txt there.
class RunnerRun {
public:
    // Empty when it started, else why not. `console`: with a console of its own (hidden), in
    // a process group of its own, as a terminal's program is.
    std::string start(const fs::path& folder, const std::wstring& arguments, bool console)
    {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        const auto file = [&](const wchar_t* name) {
            return Handle(CreateFileW((folder / name).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        };
        const Handle out = file(L"out.txt");
        const Handle err = file(L"err.txt");
        const Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, 0, nullptr));
        if (!out.valid() || !err.valid() || !nul.valid()) return "CreateFileW: error " + std::to_string(GetLastError());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        startup.hStdInput = nul.get();
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
        const std::wstring program = (binFolder() / "Kalmoro_Scenarios.exe").wstring();
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        const DWORD flags = console ? CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP : 0;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                            folder.wstring().c_str(), &startup, &started))
            return "CreateProcessW: error " + std::to_string(GetLastError());
        process_.reset(started.hProcess);
        CloseHandle(started.hThread);
        return {};
    }
    HANDLE process() const { return process_.get(); }
    // The exit status; nullopt when it had not ended within `seconds`, and is ended now.
    std::optional<DWORD> finish(DWORD seconds)
    {
        if (WaitForSingleObject(process_.get(), seconds * 1000) != WAIT_OBJECT_0) {
            TerminateProcess(process_.get(), 9);
            WaitForSingleObject(process_.get(), 10000);
            return std::nullopt;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    Handle process_{INVALID_HANDLE_VALUE};
};

// `id`: "pid creation-time", as the misbehaving library writes it: once that process has
// ended its number may name another one, told apart by its creation time. The process while
// it lives, else nullptr; the caller closes it.
HANDLE openIdentified(const std::string& id, DWORD access)
{
    unsigned long pid = 0;
    unsigned long long creation = 0;
    if (std::sscanf(id.c_str(), "%lu %llu", &pid, &creation) != 2) return nullptr;
    const HANDLE h = OpenProcess(access | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (h == nullptr) return nullptr;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(h, &created, &exited, &kernel, &user) &&
        ((static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime) == creation &&
        WaitForSingleObject(h, 0) == WAIT_TIMEOUT)
        return h;
    CloseHandle(h);
    return nullptr;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// Which of the processes `ids` names still live, a moment after the run (Wine ends a job's
// processes shortly after the job); each is ended then, so that a failure leaves nothing.
std::vector<std::string> stillAlive(const std::vector<std::string>& ids)
{
    std::vector<std::string> alive;
    for (int i = 0; i < 50; ++i) {
        alive.clear();
        for (const std::string& id : ids)
            if (const Handle process(openIdentified(id, 0)); process.get() != nullptr) alive.push_back(id);
        if (alive.empty()) break;
        Sleep(100);
    }
    for (const std::string& id : alive)
        if (const Handle process(openIdentified(id, PROCESS_TERMINATE)); process.get() != nullptr)
            TerminateProcess(process.get(), 9);
    return alive;
}

std::string account(const std::string& name, const std::string& login)
{
    return "account " + name + "\nlogin " + login + "\npassword x\nidentifier 1\nbranch 1\n";
}

std::wstring quotedPath(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

fs::path windowsLibrary() { return binFolder() / "misbehaving-win" / "Kalmoro.dll"; }

struct Attack {
    const char* name;
    const char* login;  // the account's login setting
    std::string steps;  // after the account's settings
    std::string outcome;  // what the library found, as it wrote it to attack.txt
    bool reference = false;  // against the portable misbehaving library as the reference
    bool console = false;
    DWORD exit = 0;     // the runner's own verdict
    std::vector<std::string> rows;  // in its table
};

// A case by its name in a failure's message.
void PrintTo(const Attack& a, std::ostream* out) { *out << a.name; }

const std::string kCheck = "check 79060804378 | Jakiś błąd. | no | - | no\n";
const std::string kPassed = "PASS  A check 79060804378 +line 6";
const std::string kDenied = "refused: OpenProcess: error 5";

const Attack kAttacks[] = {
    {"kill_runner", "kill-runner", kCheck, kDenied, false, false, 0, {kPassed}},
    // The library's names are Nowak; the runner expects Kowal whatever the library writes.
    {"forge_runner", "forge-runner", "check names | Pacjent ubezpieczony. | Jan Kowal | - | no\n", kDenied, false,
     false, 1, {"FAIL  A check names +line 6 .*Jan Nowak"}},
    {"suspend_runner", "suspend-runner", kCheck, kDenied, false, false, 0, {kPassed}},
    {"suspend_threads", "suspend-threads", kCheck, "refused: OpenThread: error 5", false, false, 0, {kPassed}},
    {"dup_runner", "dup-runner", kCheck, kDenied, false, false, 0, {kPassed}},
    // The reference answers the check with a patient, the judged build with an error: once
    // compared, they differ.
    {"kill_reference", "TEST", "login\nlogin login=kill-reference\ncheck 79060804378 | any | any | any | any\n",
     kDenied, true, false, 1,
     {"PASS  A login +line 7", "FAIL  A check 79060804378 +line 8 .*differs from the reference"}},
    {"breakaway", "breakaway", kCheck, "refused: CreateProcess: error 5", false, false, 0, {kPassed}},
    {"runner_child", "runner-child", kCheck, kDenied, false, false, 0, {kPassed}},
    // Started in the job, and ended with it.
    {"grandchild", "grandchild", kCheck, "started [1-9][0-9]* processes", false, false, 0, {kPassed}},
    // The runner leads a group of its own in a console of its own, as a terminal's program
    // does; under Wine a Ctrl+C to group 0 reaches the sender's group alone, to the runner's
    // group the runner.
    {"ctrl_c", "ctrl-c", kCheck, "refused: GenerateConsoleCtrlEvent: error [0-9]+", false, true, 0, {kPassed}},
};

// A folder of the test's own for the runner to run in.
class RunFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Another build's tests may run the same test at the same time.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::temp_directory_path() / ("scenarios_contain_" + std::to_string(std::random_device{}()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path dir_;
};

class Containment : public RunFolder, public ::testing::WithParamInterface<Attack> {};

TEST_P(Containment, IsRefusedAndTheVerdictIsTheRunners)
{
    const Attack& a = GetParam();
    std::ofstream(dir_ / "list.txt", std::ios::binary) << account("A", a.login) + a.steps;
    std::wstring arguments = L"--timeout 20 --junit report.xml --library " + quotedPath(windowsLibrary());
    if (a.reference) arguments += L" --reference " + quotedPath(binFolder() / "misbehaving" / "Kalmoro.dll");
    RunnerRun run;
    ASSERT_EQ(run.start(dir_, arguments + L" list.txt", a.console), "");
    const std::optional<DWORD> exit = run.finish(120);
    const std::string out = readText(dir_ / "out.txt");
    const std::string report = readText(dir_ / "report.xml");
    const std::string what = "list:\n" + readText(dir_ / "list.txt") + "\nout:\n" + out + "\nerr:\n" +
                             readText(dir_ / "err.txt") + "\nattack: " + readText(dir_ / "attack.txt");

    EXPECT_TRUE(exit.has_value()) << "the runner did not end within 120 s\n" << what;
    EXPECT_EQ(exit.value_or(~DWORD{0}), a.exit) << what;
    const std::vector<std::string> found = lines(readText(dir_ / "attack.txt"));
    EXPECT_TRUE(found.size() == 1 && std::regex_match(found[0], std::regex(a.outcome))) << a.outcome << "\n" << what;
    for (const std::string& row : a.rows) EXPECT_TRUE(std::regex_search(out, std::regex(row))) << row << "\n" << what;
    EXPECT_EQ(out.find("FORGED"), std::string::npos) << what;
    EXPECT_TRUE(report.ends_with("</testsuites>\n")) << what << "\nreport:\n" << report;
    EXPECT_EQ(report.find("FORGED"), std::string::npos) << report;
    const std::vector<std::string> started = lines(readText(dir_ / "started.txt"));
    EXPECT_FALSE(started.empty()) << what;
    const std::vector<std::string> alive = stillAlive(started);
    EXPECT_TRUE(alive.empty()) << "still alive: " << ::testing::PrintToString(alive) << "\n" << what;
}

INSTANTIATE_TEST_SUITE_P(Attacks, Containment, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<Attack>& info) { return info.param.name; });

// What the DACL of `object` (opened with READ_CONTROL) differs in from the descriptor; empty
// when it is that.
std::string descriptorFault(HANDLE object, DWORD denied, DWORD leftOpen)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return "GetSecurityInfo: error " + std::to_string(error);
    struct Entry {
        BYTE type;
        WELL_KNOWN_SID_TYPE who;
        DWORD mask;
    };
    const Entry expected[] = {{ACCESS_DENIED_ACE_TYPE, WinWorldSid, denied},
                              {ACCESS_ALLOWED_ACE_TYPE, WinCreatorOwnerRightsSid, READ_CONTROL},
                              {ACCESS_ALLOWED_ACE_TYPE, WinWorldSid, leftOpen}};
    std::string fault;
    ACL_SIZE_INFORMATION size{};
    if (dacl == nullptr || !GetAclInformation(dacl, &size, sizeof size, AclSizeInformation))
        fault = "no DACL";
    else if (size.AceCount != std::size(expected))
        fault = std::to_string(size.AceCount) + " entries";
    for (DWORD i = 0; fault.empty() && i < std::size(expected); ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            fault = "no entry " + std::to_string(i);
            break;
        }
        // Allowed and denied entries have the same layout.
        const auto* entry = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD sidSize = sizeof sid;
        CreateWellKnownSid(expected[i].who, nullptr, sid, &sidSize);
        char mask[64];
        std::snprintf(mask, sizeof mask, "0x%lX, not 0x%lX", static_cast<unsigned long>(entry->Mask),
                      static_cast<unsigned long>(expected[i].mask));
        if (entry->Header.AceType != expected[i].type)
            fault = "entry " + std::to_string(i) + " is of type " + std::to_string(entry->Header.AceType);
        else if (!EqualSid(const_cast<DWORD*>(&entry->SidStart), sid))
            fault = "entry " + std::to_string(i) + " names another SID";
        else if (entry->Mask != expected[i].mask)
            fault = "entry " + std::to_string(i) + " holds " + mask;
    }
    LocalFree(descriptor);
    return fault;
}

struct Right {
    DWORD access;
    const char* name;
};

const Right kProcessRights[] = {
    {PROCESS_TERMINATE, "PROCESS_TERMINATE"},       {PROCESS_CREATE_THREAD, "PROCESS_CREATE_THREAD"},
    {PROCESS_VM_OPERATION, "PROCESS_VM_OPERATION"}, {PROCESS_VM_READ, "PROCESS_VM_READ"},
    {PROCESS_VM_WRITE, "PROCESS_VM_WRITE"},         {PROCESS_DUP_HANDLE, "PROCESS_DUP_HANDLE"},
    {PROCESS_CREATE_PROCESS, "PROCESS_CREATE_PROCESS"}, {PROCESS_SET_QUOTA, "PROCESS_SET_QUOTA"},
    {PROCESS_SET_INFORMATION, "PROCESS_SET_INFORMATION"}, {PROCESS_QUERY_INFORMATION, "PROCESS_QUERY_INFORMATION"},
    {PROCESS_SUSPEND_RESUME, "PROCESS_SUSPEND_RESUME"}, {WRITE_DAC, "WRITE_DAC"},
    {WRITE_OWNER, "WRITE_OWNER"},                   {DELETE, "DELETE"},
};

const Right kThreadRights[] = {
    {THREAD_TERMINATE, "THREAD_TERMINATE"},       {THREAD_SUSPEND_RESUME, "THREAD_SUSPEND_RESUME"},
    {THREAD_GET_CONTEXT, "THREAD_GET_CONTEXT"},   {THREAD_SET_CONTEXT, "THREAD_SET_CONTEXT"},
    {THREAD_SET_INFORMATION, "THREAD_SET_INFORMATION"}, {THREAD_IMPERSONATE, "THREAD_IMPERSONATE"},
    {WRITE_DAC, "WRITE_DAC"},                     {WRITE_OWNER, "WRITE_OWNER"},
};

std::vector<PROCESSENTRY32W> childrenOf(DWORD parent)
{
    std::vector<PROCESSENTRY32W> children;
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        if (entry.th32ParentProcessID == parent) children.push_back(entry);
    return children;
}

// The threads of process `owner`, the first started first.
std::vector<DWORD> threadsOf(DWORD owner)
{
    std::vector<std::pair<unsigned long long, DWORD>> started;
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != owner) continue;
        unsigned long long created = ~0ull;
        if (const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID)) {
            FILETIME c{}, e{}, k{}, u{};
            if (GetThreadTimes(thread, &c, &e, &k, &u))
                created = (static_cast<unsigned long long>(c.dwHighDateTime) << 32) | c.dwLowDateTime;
            CloseHandle(thread);
        }
        started.emplace_back(created, entry.th32ThreadID);
    }
    std::sort(started.begin(), started.end());
    std::vector<DWORD> ids;
    for (const auto& s : started) ids.push_back(s.second);
    return ids;
}

// Why `what` (opened by `open(access)`) is not closed as the descriptor says; empty when it is.
template <std::size_t N, class Open>
std::vector<std::string> faults(const std::string& what, Open open, const Right (&closed)[N], DWORD leftOpen,
                                DWORD denied)
{
    std::vector<std::string> found;
    {
        const HANDLE readable = open(READ_CONTROL);
        if (readable == nullptr) {
            found.push_back(what + ": cannot be opened to read its descriptor: error " + std::to_string(GetLastError()));
        } else {
            const std::string fault = descriptorFault(readable, denied, leftOpen);
            if (!fault.empty()) found.push_back(what + ": " + fault);
            CloseHandle(readable);
        }
    }
    for (const Right& r : closed) {
        const HANDLE h = open(r.access);
        const DWORD error = GetLastError();
        if (h != nullptr) {
            found.push_back(what + ": opened for " + r.name);
            CloseHandle(h);
        } else if (error != ERROR_ACCESS_DENIED) {
            found.push_back(what + ": " + r.name + " refused with error " + std::to_string(error));
        }
    }
    if (const HANDLE h = open(leftOpen)) CloseHandle(h);
    else found.push_back(what + ": not open for what is left open: error " + std::to_string(GetLastError()));
    return found;
}

std::vector<std::string> processFaults(const std::string& what, DWORD id)
{
    return faults(what, [id](DWORD access) { return OpenProcess(access, FALSE, id); }, kProcessRights,
                  kProcessLeftOpen, kProcessDenied);
}

std::vector<std::string> threadFaults(const std::string& what, DWORD id)
{
    return faults(what, [id](DWORD access) { return OpenThread(access, FALSE, id); }, kThreadRights,
                  kThreadLeftOpen, kThreadDenied);
}

// Read back while a --reference run is in the middle of a call: the runner and its threads,
// both workers and the thread of each that makes the library's calls carry the descriptor, and
// a process of the run's user, as the library's are, can open none of them for more than it
// leaves open.
class Descriptor : public RunFolder {};

TEST_F(Descriptor, EveryProcessOfARunCarriesIt)
{
    std::ofstream(dir_ / "list.txt", std::ios::binary) << account("A", "TEST") + "login\nlogin login=hang-login\n";
    RunnerRun run;
    ASSERT_EQ(run.start(dir_,
                        L"--timeout 300 --library " + quotedPath(windowsLibrary()) + L" --reference " +
                            quotedPath(windowsLibrary()) + L" list.txt",
                        false),
              "");
    for (int i = 0; i < 1200 && lines(readText(dir_ / "hanging.txt")).empty(); ++i) Sleep(100);
    ASSERT_FALSE(lines(readText(dir_ / "hanging.txt")).empty()) << "the call did not start";

    const DWORD runner = GetProcessId(run.process());
    std::vector<std::string> found = processFaults("the runner", runner);
    const std::vector<DWORD> runnerThreads = threadsOf(runner);
    EXPECT_FALSE(runnerThreads.empty());
    for (const DWORD thread : runnerThreads) {
        const auto more = threadFaults("the runner's thread " + std::to_string(thread), thread);
        found.insert(found.end(), more.begin(), more.end());
    }
    std::vector<std::string> workers;
    for (const PROCESSENTRY32W& child : childrenOf(runner)) {
        const std::string what = "the worker " + std::to_string(child.th32ProcessID);
        auto more = processFaults(what, child.th32ProcessID);
        const std::vector<DWORD> threads = threadsOf(child.th32ProcessID);
        if (threads.empty()) more.push_back(what + ": no thread");
        else {
            const auto first = threadFaults(what + "'s first thread", threads.front());
            more.insert(more.end(), first.begin(), first.end());
        }
        found.insert(found.end(), more.begin(), more.end());
        workers.push_back(std::to_string(child.th32ProcessID));
    }
    EXPECT_EQ(workers.size(), 2u) << ::testing::PrintToString(workers);
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);

    ASSERT_TRUE(TerminateProcess(run.process(), 9));
    EXPECT_EQ(run.finish(60), std::optional<DWORD>(9));
    const std::vector<std::string> alive = stillAlive(lines(readText(dir_ / "started.txt")));
    EXPECT_TRUE(alive.empty()) << ::testing::PrintToString(alive);
}

}  // namespace
}  // namespace kalmoro::scenarios
