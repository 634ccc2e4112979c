#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "FileHandle_win.h"
#include "SystemError.h"
#include "Utf8Path.h"
#include "WideText_win.h"

namespace kalmoro::scenarios::test {
namespace {

// One argument as CommandLineToArgvW and the C library read it back: in double quotes
// when it is empty or holds a blank or a quote, the backslashes before a quote doubled.
std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

// An inheritable handle for one of the child's standard streams; INVALID_HANDLE_VALUE when
// it is to have none.
HANDLE streamHandle(const std::filesystem::path& folder, const std::string& name, bool input)
{
    if (!input && name.empty()) return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::filesystem::path path = input ? std::filesystem::path(L"NUL") : folder / kalmoro::utf8Path(name);
    const HANDLE h = CreateFileW(path.c_str(), input ? GENERIC_READ : GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                 input ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        ADD_FAILURE() << "cannot open " << path.string() << ": " << kalmoro::systemReason(GetLastError());
    return h;
}

}  // namespace

struct Started::Impl {
    kalmoro::Handle process{INVALID_HANDLE_VALUE};
    std::optional<int> status;
    kalmoro::Handle reader{INVALID_HANDLE_VALUE};  // the pipe's end the test reads
};

Started::Started(const std::filesystem::path& folder, const std::filesystem::path& program, const Launch& launch)
    : impl_(std::make_unique<Impl>())
{
    const std::wstring file = program.wstring() + L".exe";
    std::wstring line = quoted(file);
    for (const std::string& a : launch.arguments) line += L" " + quoted(kalmoro::widen(a));
    const kalmoro::Handle in(launch.input ? streamHandle(folder, "", true) : INVALID_HANDLE_VALUE);
    kalmoro::Handle out(streamHandle(folder, launch.outReaderGone ? "" : launch.out, false));
    if (launch.outReaderGone) {
        // The reader closed before the program starts, so its first write already fails.
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
            ADD_FAILURE() << "no pipe: " << kalmoro::systemReason(GetLastError());
        else
            CloseHandle(readEnd);
        out.reset(writeEnd ? writeEnd : INVALID_HANDLE_VALUE);
    }
    if (launch.terminal) ADD_FAILURE() << "no terminal to give a Windows program here";
    if (launch.outPipe) {
        // Only the writing end is inherited: the program's end of the pipe is its alone.
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0) || !SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0))
            ADD_FAILURE() << "no pipe: " << kalmoro::systemReason(GetLastError());
        impl_->reader.reset(readEnd ? readEnd : INVALID_HANDLE_VALUE);
        out.reset(writeEnd ? writeEnd : INVALID_HANDLE_VALUE);
    }
    const kalmoro::Handle err(streamHandle(folder, launch.err, false));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // No handle at all where the stream is left out, as a service or a scheduler starts one.
    startup.hStdInput = in.valid() ? in.get() : nullptr;
    startup.hStdOutput = out.valid() ? out.get() : nullptr;
    startup.hStdError = err.valid() ? err.get() : nullptr;
    PROCESS_INFORMATION started{};
    // Not CREATE_NO_WINDOW: under Wine that gives the program a console host of its own,
    // which outlives it for a moment and holds its folder. A loaded wineserver now and then
    // refuses a start ("Błąd wewnętrzny"); the runner tries its worker's start again too.
    bool made = false;
    for (int attempt = 1; attempt <= 3 && !made; ++attempt) {
        made = CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                              &startup, &started) != 0;
        if (!made && attempt < 3) Sleep(200 * attempt);
    }
    if (!made) {
        ADD_FAILURE() << "cannot start " << program.string() << ".exe in " << folder.string() << ": "
                      << kalmoro::systemReason(GetLastError());
        return;
    }
    CloseHandle(started.hThread);
    impl_->process.reset(started.hProcess);
}

Started::~Started() { wait(); }

int Started::wait()
{
    if (!impl_->process.valid()) return -1;
    if (!impl_->status) {
        DWORD code = 0;
        if (WaitForSingleObject(impl_->process.get(), INFINITE) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(impl_->process.get(), &code)) {
            ADD_FAILURE() << "cannot wait for the program: " << kalmoro::systemReason(GetLastError());
            impl_->status = -1;
        } else if (code >= 0xC0000000u) {
            char text[16];
            std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(code));
            ADD_FAILURE() << "the program did not exit: ended by exception 0x" << text;
            impl_->status = -1;
        } else {
            impl_->status = static_cast<int>(code);
        }
    }
    return *impl_->status;
}

bool Started::running()
{
    return impl_->process.valid() && !impl_->status && WaitForSingleObject(impl_->process.get(), 0) == WAIT_TIMEOUT;
}

bool Started::readMore()
{
    char chunk[4096];
    DWORD n = 0;
    // A pipe whose writers have all gone fails with ERROR_BROKEN_PIPE: its end.
    if (!impl_->reader.valid() || !ReadFile(impl_->reader.get(), chunk, sizeof chunk, &n, nullptr) || n == 0)
        return false;
    pending_.append(chunk, n);
    return true;
}

std::filesystem::path foreignLibrary()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(L"kernel32.dll"), path, MAX_PATH);
    return path;
}

const bool kWindows = true;

std::string forOtherMachine(std::string bytes, bool otherWidth)
{
    const auto put16 = [&](std::size_t at, unsigned value) {
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>(value >> 8);
    };
    // The file header's machine, after the PE signature that e_lfanew points to.
    const std::size_t pe = static_cast<unsigned char>(bytes[0x3C]) | static_cast<unsigned char>(bytes[0x3D]) << 8;
    constexpr bool k64 = sizeof(void*) == 8;
    put16(pe + 4, otherWidth ? (k64 ? 0x14C : 0x8664) : 0xAA64);
    return bytes;
}

void setEnvironment(const std::string& name, const std::string& value)
{
    _putenv_s(name.c_str(), value.c_str());
}

void unsetEnvironment(const std::string& name) { _putenv_s(name.c_str(), ""); }

const bool kReadsXml = false;

std::optional<SuiteCounts> readSuite(const std::string&) { return std::nullopt; }

std::vector<unsigned long> libraryProcessesAlive(const std::filesystem::path& pids)
{
    std::vector<unsigned long> alive;
    std::ifstream in(pids);
    for (unsigned long pid = 0; in >> pid;) {
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
        if (process == nullptr) continue;
        DWORD code = 0;
        if (GetExitCodeProcess(process, &code) && code == STILL_ACTIVE) alive.push_back(pid);
        CloseHandle(process);
    }
    return alive;
}

void endLibraryProcesses(const std::filesystem::path& pids)
{
    for (unsigned long pid : libraryProcessesAlive(pids)) {
        const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
        if (process == nullptr) continue;
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
}

}  // namespace kalmoro::scenarios::test
