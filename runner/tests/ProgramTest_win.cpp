// What only a Windows library can do to the worker it lives in (threads of its own, programs
// it starts, an exception filter of its own, a DllMain that never returns), and a runner in
// a folder too long for MAX_PATH; the program run as a CI server runs it, through a pipe.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "FileHandle_win.h"
#include "ProgramFile.h"
#include "ReadText.h"
#include "WideText_win.h"

namespace kalmoro::scenarios {
namespace {

namespace fs = std::filesystem;
using kalmoro::Handle;

using test::readText;

fs::path binFolder() { return fs::path(kalmoro::widen(kalmoro::programFile().folder)); }

struct Finished {
    std::string failure;  // why the program did not start; empty when it did
    DWORD exit = 0;
    std::string output;   // its standard output and error, in the order written
    bool pipeClosed = false;  // once it had ended, nothing it started held its output open
};

std::string drain(HANDLE pipe)
{
    std::string out;
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        std::string chunk(available, '\0');
        DWORD n = 0;
        if (!ReadFile(pipe, chunk.data(), available, &n, nullptr)) break;
        out.append(chunk.data(), n);
    }
    return out;
}

// `program arguments` started from `folder`, with both outputs into one pipe that is never
// read in a way that waits, so that whatever holds it open once the program has ended is seen.
class PipedRun {
public:
    // Empty when the program started, else why not.
    std::string start(const fs::path& folder, const fs::path& program, const std::wstring& arguments)
    {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (!CreatePipe(&read, &write, &inheritable, 1 << 20))
            return "CreatePipe: error " + std::to_string(GetLastError());
        output_.reset(read);
        Handle input(write);
        SetHandleInformation(output_.get(), HANDLE_FLAG_INHERIT, 0);
        Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                               0, nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul.get();
        startup.hStdOutput = input.get();
        startup.hStdError = input.get();
        std::wstring commandLine = L"\"" + program.wstring() + L"\" " + arguments;
        // A program in a folder of MAX_PATH or more starts by a name relative to the current
        // folder only.
        const bool relative = program.wstring().size() >= MAX_PATH;
        const std::wstring here = fs::current_path().wstring();
        if (relative && !SetCurrentDirectoryW(program.parent_path().wstring().c_str()))
            return "SetCurrentDirectoryW: error " + std::to_string(GetLastError());
        const std::wstring application = relative ? L".\\" + program.filename().wstring() : program.wstring();
        PROCESS_INFORMATION started{};
        const BOOL ok = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                       folder.wstring().c_str(), &startup, &started);
        const DWORD error = GetLastError();
        if (relative) SetCurrentDirectoryW(here.c_str());
        if (!ok) return "CreateProcessW: error " + std::to_string(error);
        process_.reset(started.hProcess);
        CloseHandle(started.hThread);
        return {};
    }
    HANDLE process() const { return process_.get(); }
    // Waits for the program's end.
    Finished finish()
    {
        Finished f;
        while (WaitForSingleObject(process_.get(), 20) == WAIT_TIMEOUT) f.output += drain(output_.get());
        GetExitCodeProcess(process_.get(), &f.exit);
        f.output += drain(output_.get());
        DWORD available = 0;
        f.pipeClosed = !PeekNamedPipe(output_.get(), nullptr, 0, nullptr, &available, nullptr) &&
                       GetLastError() == ERROR_BROKEN_PIPE;
        return f;
    }

private:
    Handle process_{INVALID_HANDLE_VALUE};
    Handle output_{INVALID_HANDLE_VALUE};
};

Finished runThroughPipe(const fs::path& folder, const fs::path& program, const std::wstring& arguments)
{
    PipedRun run;
    Finished f;
    f.failure = run.start(folder, program, arguments);
    return f.failure.empty() ? run.finish() : f;
}

// `id`: a process id as the misbehaving library writes it, in decimal.
// `id`: "pid creation-time", as the misbehaving library writes it. Once that process has
// ended its number may name another one (other tests run beside this one), told apart by
// its creation time.
bool processAlive(const std::string& id)
{
    unsigned long pid = 0;
    unsigned long long creation = 0;
    if (std::sscanf(id.c_str(), "%lu %llu", &pid, &creation) != 2) return false;
    const HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (h == nullptr) return false;
    const Handle process(h);
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return false;
    const unsigned long long c = (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return c == creation && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

std::string account(const std::string& name)
{
    return "account " + name + "\nlogin TEST\npassword x\nidentifier 1\nbranch 1\n";
}

class WindowsWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("scenarios_win_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    fs::path dir_;
};

// Each misbehaviour costs its own row (or the end's) and names what happened where; the
// program a check started ends with the run, leaving the CI server's pipe closed; no
// debugger is asked for, whatever filter the library put in place.
TEST_F(WindowsWorker, MisbehaviourIsNamedAndNothingOutlivesTheRun)
{
    write("list.txt", account("child") +                                        // 1-5
                          "check spawn-child | any | any | any | any\n"          // 6
                          "check crash | any | any | any | any\n" +              // 7
                          account("thread") +                                    // 8-12
                          "check thread-crash | any | any | any | any\n" +       // 13
                          account("later") +                                     // 14-18
                          "check thread-crash-later | any | any | any | any\n"   // 19
                          "wait 3\n"                                             // 20
                          "check 79060804378 | any | any | any | any\n" +        // 21
                          account("filter") +                                    // 22-26
                          "check replace-filter | any | any | any | any\n"       // 27
                          "check replace-filter-crash | any | any | any | any\n" +  // 28
                          account("breakpoint") +                                // 29-33
                          "check breakpoint | any | any | any | any\n" +         // 34
                          account("exit") +                                      // 35-39
                          "check hang-at-exit | any | any | any | any\n");       // 40
    const fs::path library = binFolder() / "misbehaving-win" / "Kalmoro.dll";
    const Finished f = runThroughPipe(dir_, binFolder() / "Kalmoro_Scenarios.exe",
                                      L"--timeout 5 --library \"" + library.wstring() + L"\" list.txt");
    ASSERT_EQ(f.failure, "");
    EXPECT_EQ(f.exit, 1u) << f.output;
    const std::string crashed = "the library crashed in Kalmoro_Sprawdz: exception 0x";
    for (const std::string& row : {
             std::string("PASS  child check spawn-child +line 6 *\r?\n"),
             "ERROR child check crash +line 7  " + crashed + "C0000005\r?\n",
             std::string("ERROR thread check thread-crash +line 13  a thread of the library crashed during "
                         "Kalmoro_Sprawdz: exception 0xC0000005\r?\n"),
             std::string("PASS  later check thread-crash-later +line 19 *\r?\n"),
             std::string("ERROR later check 79060804378 +line 21  a thread of the library crashed while no call ran "
                         "\\(during the wait at line 20\\): exception 0xC0000005\r?\n"),
             std::string("PASS  filter check replace-filter +line 27 .*Kalmoro_Sprawdz replaced the worker's crash "
                         "handler; it was put back"),
             "ERROR filter check replace-filter-crash +line 28  " + crashed + "C0000005\r?\n",
             "ERROR breakpoint check breakpoint +line 34  " + crashed + "80000003\r?\n",
             std::string("PASS  exit check hang-at-exit +line 40 *\r?\n"),
             std::string("ERROR exit end .*the worker did not end within 5 s of Kalmoro_Destroy"),
         })
        EXPECT_TRUE(std::regex_search(f.output, std::regex(row))) << row << "\n" << f.output;
    // Wine's crash debugger, when asked for, says so on the same output.
    EXPECT_EQ(f.output.find("crash_report"), std::string::npos) << f.output;
    EXPECT_EQ(f.output.find("debugger"), std::string::npos) << f.output;

    const std::string pid = readText(dir_ / "child-pid.txt");
    ASSERT_FALSE(pid.empty());
    EXPECT_FALSE(processAlive(pid)) << pid;
    EXPECT_TRUE(f.pipeClosed);
}

// A runner that is ended (a CI server cancelling its job ends it so) takes its worker and
// what the library started with it, in the middle of a call.
TEST_F(WindowsWorker, EndsWithARunnerThatIsEnded)
{
    write("list.txt", account("A") + "check spawn-child | any | any | any | any\n"
                                      "check hang-marked | any | any | any | any\n");
    const fs::path library = binFolder() / "misbehaving-win" / "Kalmoro.dll";
    PipedRun run;
    ASSERT_EQ(run.start(dir_, binFolder() / "Kalmoro_Scenarios.exe",
                        L"--timeout 300 --library \"" + library.wstring() + L"\" list.txt"),
              "");
    std::string worker;
    for (int i = 0; i < 1200 && worker.find('\n') == std::string::npos; ++i) {
        Sleep(100);
        worker = readText(dir_ / "hanging.txt");
    }
    ASSERT_NE(worker.find('\n'), std::string::npos) << "the call did not start";
    const std::string child = readText(dir_ / "child-pid.txt");
    ASSERT_FALSE(child.empty());
    ASSERT_TRUE(processAlive(child));

    ASSERT_TRUE(TerminateProcess(run.process(), 9));
    const Finished f = run.finish();
    EXPECT_EQ(f.exit, 9u);
    const auto gone = [&] { return !processAlive(worker) && !processAlive(child); };
    for (int i = 0; i < 100 && !gone(); ++i) Sleep(100);
    EXPECT_TRUE(gone()) << "worker " << worker << "child " << child;
}

// Folders nested past MAX_PATH, each name within the 255 a file system allows.
fs::path longFolder(const fs::path& base, std::size_t length)
{
    fs::path folder = base;
    for (char c = 'a'; folder.wstring().size() < length; ++c) folder /= std::wstring(100, static_cast<wchar_t>(c));
    return folder;
}

std::wstring extended(const fs::path& path) { return L"\\\\?\\" + path.wstring(); }

// The runner, and its library beside it, in a folder longer than MAX_PATH: it starts its
// worker, which loads the library from there.
TEST_F(WindowsWorker, StartsItsWorkerFromAFolderOfMoreThanMaxPath)
{
    const fs::path folder = longFolder(dir_, 324);
    ASSERT_GE(folder.wstring().size(), 324u);
    std::wstring made = dir_.wstring();
    for (const fs::path& part : folder.lexically_relative(dir_)) {
        made += L"\\" + part.wstring();
        ASSERT_TRUE(CreateDirectoryW(extended(made).c_str(), nullptr)) << GetLastError();
    }
    const fs::path runner = folder / "Kalmoro_Scenarios.exe";
    ASSERT_TRUE(CopyFileW((binFolder() / "Kalmoro_Scenarios.exe").c_str(), extended(runner).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((binFolder() / "misbehaving" / "Kalmoro.dll").c_str(),
                          extended(folder / "Kalmoro.dll").c_str(), FALSE));
    write("list.txt", account("A") + "check 79060804378 | Pacjent ubezpieczony. | yes | - | yes\n");

    const Finished f = runThroughPipe(dir_, runner, L"list.txt");
    ASSERT_EQ(f.failure, "");
    EXPECT_EQ(f.exit, 0u) << f.output;
    EXPECT_TRUE(std::regex_search(f.output, std::regex("PASS  A check 79060804378 +line 6"))) << f.output;

    // Gone before the folders can be.
    DeleteFileW(extended(runner).c_str());
    DeleteFileW(extended(folder / "Kalmoro.dll").c_str());
    for (fs::path p = folder; p != dir_; p = p.parent_path()) RemoveDirectoryW(extended(p).c_str());
}

}  // namespace
}  // namespace kalmoro::scenarios
