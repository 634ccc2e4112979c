#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ActionError.h"
#include "FileHandle_win.h"
#include "ProcessDescriptor_win.h"
#include "SystemError.h"
#include "WideText_win.h"
#include "Wire.h"
#include "WorkerProcess.h"

namespace kalmoro::scenarios {
namespace {

using Clock = std::chrono::steady_clock;
using kalmoro::Handle;

constexpr DWORD kPipeSize = 1 << 16;
// The exit code of a worker the runner ended.
constexpr DWORD kKilled = 1;
// How long the answers' reader may still take, once the worker has exited, to hand over
// what the worker wrote before it ended. Only a channel that something outside the worker
// holds open needs all of it: otherwise its end follows at once.
constexpr auto kDrainGrace = std::chrono::milliseconds(500);

HANDLE owned(HANDLE h) { return h == nullptr ? INVALID_HANDLE_VALUE : h; }

std::atomic<int> interruptSignal{0};
HANDLE interruptEvent = nullptr;  // manual reset: set once for good

BOOL WINAPI onConsoleEvent(DWORD event)
{
    int none = 0;
    interruptSignal.compare_exchange_strong(none, event == CTRL_C_EVENT ? 2 : 15);  // SIGINT, SIGTERM
    if (interruptEvent != nullptr) SetEvent(interruptEvent);
    // The system ends the runner once this returns from these: the run writes its reports
    // and exits first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(INFINITE);
    return TRUE;
}

bool interrupted() { return interruptSignal.load() != 0; }

// One argument as the C runtime's command-line parsing gives it back unchanged.
std::wstring quoted(const std::wstring& a)
{
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
    std::wstring out = L"\"";
    for (auto it = a.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != a.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == a.end()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        out.append(*it == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        out.push_back(*it);
    }
    return out + L"\"";
}

// A handle a child inherits: only its lower 32 bits mean anything, in either bitness.
std::uint32_t handleNumber(HANDLE h) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h)); }

kalmoro::ActionError cannotStart(DWORD error)
{
    return kalmoro::ActionError("Cannot start the worker: " + kalmoro::systemReason(error));
}

DWORD millisecondsUntil(std::optional<Clock::time_point> until)
{
    if (!until) return INFINITE;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
    return static_cast<DWORD>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
}

std::wstring currentFolder()
{
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
        if (n == 0) return {};
        if (n < folder.size()) {
            folder.resize(n);
            return folder;
        }
        folder.resize(n);
    }
}

// CreateProcessW as the worker needs it: `program` is a full path. A path of MAX_PATH or
// more is refused as the application's name (Wine cuts the image's name to MAX_PATH, even
// from a short name, which it makes long again), but a name relative to the current
// folder is not; so a long one is started by its name from its own folder, with the
// runner's folder given back to the worker. The runner's current folder is another for
// that moment only, while nothing else of the runner uses a path.
bool createProcess(const std::wstring& program, std::wstring& commandLine, DWORD flags, STARTUPINFOW& startup,
                   PROCESS_INFORMATION& started)
{
    const auto create = [&](const wchar_t* application, const wchar_t* folder) {
        return CreateProcessW(application, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, folder,
                              &startup, &started) != FALSE;
    };
    if (program.size() < MAX_PATH) return create(program.c_str(), nullptr);
    const std::size_t slash = program.find_last_of(L'\\');
    const std::wstring here = currentFolder();
    if (slash != std::wstring::npos && !here.empty()) {
        const std::wstring folder = program.substr(0, slash + 1);
        std::wstring shortFolder(32768, L'\0');
        const DWORD n = GetShortPathNameW(folder.c_str(), shortFolder.data(), 32768);
        shortFolder.resize(n < 32768 ? n : 0);
        for (const std::wstring& f : {folder, shortFolder}) {
            if (f.empty() || !SetCurrentDirectoryW(f.c_str())) continue;
            const bool ok = create((L".\\" + program.substr(slash + 1)).c_str(), here.c_str());
            const DWORD error = GetLastError();
            SetCurrentDirectoryW(here.c_str());
            SetLastError(error);
            if (ok) return true;
        }
    }
    // Where the system takes long paths.
    const std::wstring extended = program.starts_with(L"\\\\?\\")  ? program
                                  : program.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + program.substr(2)
                                                                 : L"\\\\?\\" + program;
    return create(extended.c_str(), nullptr);
}

// What the answers' reader thread hands over (an anonymous pipe has no timed read). Shared
// with the thread, so that one that cannot be ended at once never outlives what it uses.
struct AnswerReader {
    Handle pipe{INVALID_HANDLE_VALUE};
    Handle ready{INVALID_HANDLE_VALUE};  // manual reset: set while there is news
    std::mutex lock;
    std::condition_variable taken;  // `received` is empty again, or the reading is to stop
    std::string received;           // one read at most: the rest waits in the pipe, as on Linux
    bool closed = false;
    bool stop = false;

    void finish()
    {
        closed = true;
        SetEvent(ready.get());
    }
};

DWORD WINAPI readAnswers(void* share)
{
    const std::unique_ptr<std::shared_ptr<AnswerReader>> own(static_cast<std::shared_ptr<AnswerReader>*>(share));
    AnswerReader& r = **own;
    static constexpr DWORD kChunk = 1 << 16;
    const std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(r.lock);
            r.taken.wait(hold, [&] { return r.received.empty() || r.stop; });
            if (r.stop) {
                r.finish();
                return 0;
            }
        }
        DWORD n = 0;
        const bool ok = ReadFile(r.pipe.get(), buffer.get(), kChunk, &n, nullptr) != FALSE;
        const std::lock_guard<std::mutex> hold(r.lock);
        if (!ok || r.stop) {
            r.finish();
            return 0;
        }
        r.received.append(buffer.get(), n);
        if (n > 0) SetEvent(r.ready.get());
    }
}

std::string describeExit(DWORD code)
{
    if (code == 0) return {};
    if (code >= 0x80000000u) {
        char text[32];
        std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
        return text;
    }
    return "exit status " + std::to_string(code);
}

}  // namespace

struct WorkerProcess::Impl {
    Handle process{INVALID_HANDLE_VALUE};
    Handle job{INVALID_HANDLE_VALUE};  // none where the system would not put the worker in one
    Handle requests{INVALID_HANDLE_VALUE};
    Handle readerThread{INVALID_HANDLE_VALUE};
    std::shared_ptr<AnswerReader> answers = std::make_shared<AnswerReader>();
    bool closedReported = false;
    std::optional<Clock::time_point> exitSeen;
    bool killed = false;

    bool exited() const { return !process.valid() || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; }
    void terminate()
    {
        if (exited() && !job.valid()) return;
        killed = killed || !exited();
        // The job holds the worker and everything it started.
        if (job.valid()) TerminateJobObject(job.get(), kKilled);
        if (process.valid()) TerminateProcess(process.get(), kKilled);
    }
    void reap()
    {
        terminate();
        // An ended process is gone at once; a system too busy to end it must not hold the run.
        const auto until = Clock::now() + std::chrono::seconds(10);
        if (process.valid()) WaitForSingleObject(process.get(), millisecondsUntil(until));
        // Nor is the run over before what the worker started is gone too.
        while (job.valid() && Clock::now() < until) {
            JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts{};
            if (!QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &counts, sizeof counts,
                                           nullptr) ||
                counts.ActiveProcesses == 0)
                break;
            Sleep(1);
        }
    }
    void endReader()
    {
        if (!readerThread.valid()) return;
        {
            const std::lock_guard<std::mutex> hold(answers->lock);
            answers->stop = true;
        }
        answers->taken.notify_all();
        // The unit has ended, so the pipe normally has; the cancel covers a copy of its end
        // held elsewhere, and a read begun just after a cancel gets the next one.
        for (int i = 0; i < 100; ++i) {
            CancelSynchronousIo(readerThread.get());
            if (WaitForSingleObject(readerThread.get(), 10) == WAIT_OBJECT_0) break;
        }
        // A thread that did not end keeps its own share of the reader.
        readerThread.close();
    }
};

WorkerProcess::WorkerProcess(const std::string& program, const std::string& library)
    : impl_(std::make_unique<Impl>())
{
    AnswerReader& reader = *impl_->answers;
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, kPipeSize)) throw cannotStart(GetLastError());
    Handle requestsRead(read);
    impl_->requests.reset(write);
    if (!CreatePipe(&read, &write, nullptr, kPipeSize)) throw cannotStart(GetLastError());
    reader.pipe.reset(read);
    Handle answersWrite(write);
    reader.ready.reset(owned(CreateEventW(nullptr, TRUE, FALSE, nullptr)));
    if (!reader.ready.valid()) throw cannotStart(GetLastError());

    // The worker's ends, and no handle else of the runner's, go to the worker.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    SetHandleInformation(requestsRead.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(answersWrite.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    // The library reads no console input of the runner's; what it prints goes with the
    // runner's messages, not into its table.
    Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr));
    if (!nul.valid()) throw cannotStart(GetLastError());
    HANDLE duplicate = nullptr;
    const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (standardError == nullptr || standardError == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), standardError, GetCurrentProcess(), &duplicate, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        duplicate = nullptr;
    Handle errors(owned(duplicate));
    const HANDLE output = errors.valid() ? errors.get() : nul.get();

    HANDLE handles[4] = {requestsRead.get(), answersWrite.get(), nul.get(), errors.get()};
    const DWORD count = errors.valid() ? 4 : 3;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributeBytes(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) throw cannotStart(GetLastError());
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
        const DWORD error = GetLastError();
        DeleteProcThreadAttributeList(attributes);
        throw cannotStart(error);
    }

    // Killed, with all it started, when the runner closes the job, however the runner ends.
    Handle job(owned(CreateJobObjectW(nullptr, nullptr)));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (job.valid() && !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        job.close();

    const WorkerOrders orders{library, handleNumber(requestsRead.get()), handleNumber(answersWrite.get()),
                              GetCurrentProcessId()};
    const std::wstring wideProgram = kalmoro::widen(program);
    std::wstring commandLine = quoted(wideProgram);
    for (const std::string& a : orders.arguments()) commandLine += L" " + quoted(kalmoro::widen(a));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul.get();
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    startup.lpAttributeList = attributes;
    // Before the library exists: the runner and its threads (a --reference run's other
    // side among them) closed to the processes of its user.
    if (const DWORD protectError = protectRunnerProcess()) {
        DeleteProcThreadAttributeList(attributes);
        throw cannotStart(protectError);
    }
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job and carries the runner's descriptor. No console, as
    // the tester's window has none: a Ctrl+C the library sends reaches no console group of
    // the runner's, and a console program it starts gets a console of its own, as from the
    // window. A group of its own, so that a console's Ctrl+C is the runner's.
    const DWORD flags = CREATE_SUSPENDED | DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT;
    const bool ok = createProcess(wideProgram, commandLine, flags, startup.StartupInfo, started);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!ok) throw kalmoro::ActionError("Cannot start the worker " + program + ": " + kalmoro::systemReason(error));
    impl_->process.reset(started.hProcess);
    Handle thread(started.hThread);
    // The other worker's library must no more reach this one than the runner: the descriptor
    // holds for the process and the thread that makes the library's calls.
    DWORD protectError = protectProcess(impl_->process.get());
    if (protectError == 0) protectError = protectThread(thread.get());
    if (protectError != 0) {
        impl_->reap();
        throw cannotStart(protectError);
    }
    // A job that cannot take it (a system without nested jobs, for one) leaves the worker
    // alone in the unit; it still ends with its runner (bindToRunner).
    if (job.valid() && !AssignProcessToJobObject(job.get(), impl_->process.get())) job.close();
    impl_->job.reset(job.release());
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const DWORD resumeError = GetLastError();
        impl_->reap();
        throw cannotStart(resumeError);
    }

    auto* share = new std::shared_ptr<AnswerReader>(impl_->answers);
    impl_->readerThread.reset(owned(CreateThread(nullptr, 0, &readAnswers, share, CREATE_SUSPENDED, nullptr)));
    if (!impl_->readerThread.valid()) {
        const DWORD threadError = GetLastError();
        delete share;
        impl_->reap();
        throw cannotStart(threadError);
    }
    // Closed as the runner's other threads, before it runs.
    protectThread(impl_->readerThread.get());
    ResumeThread(impl_->readerThread.get());
}

WorkerProcess::~WorkerProcess()
{
    if (!impl_) return;
    impl_->reap();
    impl_->endReader();
}

bool WorkerProcess::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        if (!impl_->requests.valid() || !WriteFile(impl_->requests.get(), bytes.data(), chunk, &n, nullptr))
            return false;
        bytes.remove_prefix(n);
    }
    return true;
}

void WorkerProcess::closeRequests() { impl_->requests.close(); }

WorkerProcess::Event WorkerProcess::wait(std::string& into, std::optional<Deadline> deadline)
{
    AnswerReader& r = *impl_->answers;
    for (;;) {
        if (interrupted()) return Event::Interrupted;
        bool closed = false;
        {
            const std::lock_guard<std::mutex> hold(r.lock);
            if (!r.received.empty()) {
                into += r.received;
                r.received.clear();
                if (!r.closed) ResetEvent(r.ready.get());
                r.taken.notify_one();
                return Event::Data;
            }
            closed = r.closed;
            if (!closed) ResetEvent(r.ready.get());
        }
        if (closed && !impl_->closedReported) {
            impl_->closedReported = true;
            return Event::Closed;
        }
        std::optional<Clock::time_point> until = deadline;
        if (impl_->exited()) {
            if (closed) return Event::Ended;
            // What the worker wrote before it ended comes first, though the reader may not
            // have handed it over yet; the deadline no longer matters, the answer is no hang.
            if (!impl_->exitSeen) impl_->exitSeen = Clock::now();
            until = *impl_->exitSeen + kDrainGrace;
            if (Clock::now() >= *until) return Event::Ended;
        } else if (deadline && Clock::now() >= *deadline) {
            return Event::TimedOut;
        }
        HANDLE handles[3];
        DWORD count = 0;
        if (!closed) handles[count++] = r.ready.get();
        if (!impl_->exited()) handles[count++] = impl_->process.get();
        if (interruptEvent != nullptr) handles[count++] = interruptEvent;
        const DWORD timeout = millisecondsUntil(until);
        const DWORD result = WaitForMultipleObjects(count, handles, FALSE, timeout);
        if (result == WAIT_FAILED)
            throw kalmoro::ActionError("Cannot wait for the worker: " + kalmoro::systemReason(GetLastError()));
    }
}

bool WorkerProcess::waitForEnd(std::optional<Deadline> deadline)
{
    for (;;) {
        if (impl_->exited()) return true;
        if (interrupted()) return false;
        if (deadline && Clock::now() >= *deadline) return false;
        HANDLE handles[2] = {impl_->process.get(), interruptEvent};
        const DWORD result =
            WaitForMultipleObjects(interruptEvent != nullptr ? 2 : 1, handles, FALSE, millisecondsUntil(deadline));
        if (result == WAIT_FAILED)
            throw kalmoro::ActionError("Cannot wait for the worker: " + kalmoro::systemReason(GetLastError()));
    }
}

bool WorkerProcess::ended() { return impl_->exited(); }

std::optional<Usage> WorkerProcess::usage()
{
    if (impl_->exited()) return std::nullopt;
    const HANDLE process = impl_->process.get();
    Usage u;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory))
        return std::nullopt;
    // Wine gives no private usage of another process; its working set stands in there.
    u.privateBytes = memory.PrivateUsage   ? memory.PrivateUsage
                     : memory.PagefileUsage ? memory.PagefileUsage
                                            : memory.WorkingSetSize;
    DWORD handles = 0;
    if (GetProcessHandleCount(process, &handles)) u.descriptors = handles;
    u.gdiObjects = GetGuiResources(process, GR_GDIOBJECTS);
    u.userObjects = GetGuiResources(process, GR_USEROBJECTS);
    // The system lists threads only for all processes at once.
    const DWORD id = GetProcessId(process);
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    if (snapshot.valid() && Thread32First(snapshot.get(), &entry)) {
        do {
            if (entry.th32OwnerProcessID == id) ++u.threads;
        } while (Thread32Next(snapshot.get(), &entry));
    }
    return u;
}

// Windows counts no time a thread waited for a CPU.
std::optional<std::chrono::nanoseconds> WorkerProcess::waitedForCpu() { return std::nullopt; }

std::optional<std::chrono::nanoseconds> runnerWaitedForCpu() { return std::nullopt; }

void WorkerProcess::kill() { impl_->terminate(); }

std::string WorkerProcess::ending()
{
    impl_->reap();
    DWORD code = 0;
    if (!impl_->process.valid() || !GetExitCodeProcess(impl_->process.get(), &code)) return "no exit status";
    if (impl_->killed && code == kKilled) return "ended by the runner";
    return describeExit(code);
}

void catchInterrupts()
{
    if (interruptEvent == nullptr) interruptEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Ctrl+C reaches the runner even when whoever started it made it ignore Ctrl+C.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
}

int interruption() { return interruptSignal.load(); }

}  // namespace kalmoro::scenarios
