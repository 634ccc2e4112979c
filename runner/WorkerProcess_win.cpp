/*
 * Starts a worker with CreateProcessW and ties it to the runner by two anonymous pipes, one for
 * its input and one for its records. A thread in the runner drains the record pipe into a buffer
 * guarded by a mutex, and read waits on a condition variable for bytes, the pipe's end or the
 * deadline. The channel's handle value travels on the command line, where openChannel must accept
 * it before sendToRunner is used. A crash code set by endNow comes back as the exit code that wait
 * puts into words.
 */
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "ActionError.h"
#include "SystemError.h"
#include "WideText_win.h"
#include "WorkerProcess.h"

namespace kalmoro::scenarios {
namespace {

// Set by openChannel in the worker; sendToRunner writes to it.
HANDLE channel = INVALID_HANDLE_VALUE;

// One argument as the C runtime's command-line parsing gives it back unchanged.
std::wstring quoted(const std::wstring& a)
{
    // Backslashes matter to the parser only before a quote, so a plain path passes as it is. An
    // empty argument goes on to become a pair of quotes, or it would vanish from the command line.
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
    std::wstring out = L"\"";
    for (auto it = a.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != a.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == a.end()) {
            // These backslashes stand before the closing quote, so they are doubled: one at the
            // end of a folder name with a space becomes two, and the quote still closes the
            // argument.
            out.append(backslashes * 2, L'\\');
            break;
        }
        // Before a quote in the text, n backslashes become 2n + 1: with one backslash, three are
        // written, read back as one backslash and a literal quote. Before any other character they
        // stay as they are.
        out.append(*it == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        out.push_back(*it);
    }
    return out + L"\"";
}

void closeQuietly(HANDLE& h)
{
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
}

ActionError cannotStart(DWORD error)
{
    return kalmoro::ActionError("Cannot start the worker: " + kalmoro::systemReason(error));
}

LONG WINAPI endNow(EXCEPTION_POINTERS* exception)
{
    // The exception's code becomes the worker's exit code, which the runner reports.
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

struct WorkerProcess::Impl {
    HANDLE process = nullptr;
    HANDLE records = nullptr;  // our end of the channel
    HANDLE reader = nullptr;   // the thread that reads it: an anonymous pipe has no timed read
    bool ended = false;
    DWORD exitCode = 0;

    // Guards received and closed, which the reader thread and read share.
    std::mutex lock;
    std::condition_variable arrived;
    std::string received;
    bool closed = false;

    static DWORD WINAPI readAll(void* self)
    {
        Impl& impl = *static_cast<Impl*>(self);
        char buffer[65536];
        for (;;) {
            DWORD n = 0;
            // ReadFile fails once no write handle to the pipe is left, which is how the worker's
            // end shows here.
            const bool ok = ReadFile(impl.records, buffer, sizeof buffer, &n, nullptr) && n > 0;
            // Taken only after the blocking ReadFile, so read can take the buffer or time out
            // while the thread waits for bytes.
            const std::lock_guard<std::mutex> hold(impl.lock);
            if (!ok) {
                impl.closed = true;
                impl.arrived.notify_all();
                return 0;
            }
            impl.received.append(buffer, n);
            impl.arrived.notify_all();
        }
    }
};

WorkerProcess::WorkerProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& input)
    : impl_(std::make_unique<Impl>())
{
    // Both ends of each pipe start out inheritable; the runner's own ends lose that below, so that
    // the worker does not hold its own input open.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherited, 0)) throw cannotStart(GetLastError());
    if (!CreatePipe(&outRead, &outWrite, &inherited, 0)) {
        const DWORD error = GetLastError();
        closeQuietly(inRead);
        closeQuietly(inWrite);
        throw cannotStart(error);
    }
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    // What the library prints goes with the runner's messages, not into its table.
    HANDLE errors = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &errors, 0,
                    TRUE, DUPLICATE_SAME_ACCESS);

    std::wstring commandLine = quoted(kalmoro::widen(program));
    bool channelNamed = false;
    for (const std::string& a : arguments) {
        // Only the first argument equal to the placeholder is replaced, by the handle's value in
        // decimal, the form openChannel parses. An inherited handle has the same value in the
        // worker.
        const bool isChannel = !channelNamed && a == channelArgument();
        channelNamed = channelNamed || isChannel;
        commandLine += L" " + (isChannel ? std::to_wstring(reinterpret_cast<std::uintptr_t>(outWrite))
                                         : quoted(kalmoro::widen(a)));
    }

    // Only the worker's own three handles go to it, not every inheritable one of the runner.
    HANDLE handles[3] = {inRead, outWrite, errors};
    // If the duplicate of standard error could not be made, the list leaves out its null handle.
    const DWORD count = errors ? 3 : 2;
    SIZE_T size = 0;
    // This first call only asks for the size the list needs; the second sets up the list in the
    // buffer.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributeBytes(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
    InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                              count * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inRead;
    startup.StartupInfo.hStdOutput = errors;
    startup.StartupInfo.hStdError = errors;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION started{};
    // Handles must be inheritable and this flag TRUE for the handle list to pass them on.
    const BOOL ok = CreateProcessW(kalmoro::widen(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                   EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &started);
    // Read before the cleanup calls below, which may set another error.
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    closeQuietly(inRead);
    // While the runner held this write end, the reader would never see the channel close.
    closeQuietly(outWrite);
    closeQuietly(errors);
    impl_->records = outRead;
    if (!ok) {
        closeQuietly(inWrite);
        closeQuietly(impl_->records);
        throw kalmoro::ActionError("Cannot start the worker " + program + ": " + kalmoro::systemReason(error));
    }
    CloseHandle(started.hThread);
    impl_->process = started.hProcess;
    // The thread works on the Impl itself, which has a fixed place on the heap; the destructor
    // waits for the thread before that memory goes.
    impl_->reader = CreateThread(nullptr, 0, &Impl::readAll, impl_.get(), 0, nullptr);
    if (impl_->reader == nullptr) {
        const DWORD threadError = GetLastError();
        closeQuietly(inWrite);
        throw cannotStart(threadError);
    }
    // The worker reads all its input before it sends a record, so this cannot block for good.
    std::string_view rest = input;
    while (!rest.empty()) {
        DWORD n = 0;
        // At most 1 MiB a call, so the size fits a DWORD.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 20));
        if (!WriteFile(inWrite, rest.data(), chunk, &n, nullptr)) break;  // it has ended; its end tells why
        rest.remove_prefix(n);
    }
    // Closing the last write end is what gives the worker its end of input.
    closeQuietly(inWrite);
}

WorkerProcess::~WorkerProcess()
{
    if (!impl_) return;
    if (impl_->process != nullptr) {
        if (!impl_->ended) {
            // The process goes first, then the reader thread, and last the pipe handle that thread
            // reads from.
            kill();
            wait();
        }
        closeQuietly(impl_->process);
    }
    if (impl_->reader != nullptr) {
        // Whatever still holds the channel open, the read must end before the thread's data does.
        CancelSynchronousIo(impl_->reader);
        WaitForSingleObject(impl_->reader, INFINITE);
        closeQuietly(impl_->reader);
    }
    closeQuietly(impl_->records);
}

WorkerProcess::Read WorkerProcess::read(std::string& into,
                                        std::optional<std::chrono::steady_clock::time_point> deadline)
{
    std::unique_lock<std::mutex> hold(impl_->lock);
    const auto ready = [&] { return !impl_->received.empty() || impl_->closed; };
    if (deadline) {
        // The condition is tested before the time counts, so bytes already there are returned even
        // after the deadline.
        if (!impl_->arrived.wait_until(hold, *deadline, ready)) return Read::TimedOut;
    } else {
        impl_->arrived.wait(hold, ready);
    }
    // Bytes come before the end: what a worker sent before it died is handed over first, and the
    // next call says Closed.
    if (impl_->received.empty()) return Read::Closed;
    into += impl_->received;
    impl_->received.clear();
    return Read::Data;
}

void WorkerProcess::kill()
{
    // ERROR_TIMEOUT becomes the exit code, so wait reports a killed worker as "exit status 1460".
    if (!impl_->ended && impl_->process != nullptr) TerminateProcess(impl_->process, ERROR_TIMEOUT);
}

std::string WorkerProcess::wait()
{
    // The exit code is kept, so later calls, and the destructor after one, do not wait again.
    if (!impl_->ended) {
        WaitForSingleObject(impl_->process, INFINITE);
        GetExitCodeProcess(impl_->process, &impl_->exitCode);
        impl_->ended = true;
    }
    const DWORD code = impl_->exitCode;
    char text[32];
    // NTSTATUS error codes start here, and endNow passes such codes on; smaller ones, such as 3,
    // are reported as an exit status.
    if (code >= 0xC0000000u) {
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
        return text;
    }
    return code == 0 ? std::string() : "exit status " + std::to_string(code);
}

// Replaced in the worker's command line by the channel's handle, which only the runner knows.
std::string channelArgument() { return "channel"; }

bool openChannel(std::string_view argument)
{
    std::uintptr_t value = 0;
    for (char c : argument) {
        // Also turns down the placeholder itself, when it was never replaced by a handle.
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uintptr_t>(c - '0');
    }
    const HANDLE h = reinterpret_cast<HANDLE>(value);
    // A number that is no open pipe handle in this process is refused.
    if (argument.empty() || GetFileType(h) != FILE_TYPE_PIPE) return false;
    // Not passed on to anything the library may start.
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    channel = h;
    return true;
}

void sendToRunner(std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        // The runner no longer reads: the worker ends at once with exit code 3.
        if (!WriteFile(channel, bytes.data(), chunk, &n, nullptr)) TerminateProcess(GetCurrentProcess(), 3);
        bytes.remove_prefix(n);
    }
}

// Both settings hold for the whole process, so they cover the library's threads too.
void endAtOnceOnCrash()
{
    // No box, no debugger: the worker ends and the runner says where.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&endNow);
}

}  // namespace kalmoro::scenarios
