#include "Channel.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "FileHandle_win.h"
#include "Guards.h"
#include "Wire.h"

namespace kalmoro::scenarios {
namespace {

using kalmoro::Handle;

HANDLE handleFrom(std::uint32_t number) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number)); }

}  // namespace

std::optional<WorkerChannel> WorkerChannel::open(const WorkerOrders& orders)
{
    const HANDLE requests = handleFrom(orders.requests);
    const HANDLE answers = handleFrom(orders.answers);
    for (HANDLE h : {requests, answers}) {
        if (GetFileType(h) != FILE_TYPE_PIPE) return std::nullopt;
        // Not handed on to a program the library starts.
        SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    }
    WorkerChannel channel;
    channel.requests = reinterpret_cast<std::intptr_t>(requests);
    channel.answers = reinterpret_cast<std::intptr_t>(answers);
    return channel;
}

std::optional<std::string> WorkerChannel::receive(std::size_t bytes)
{
    std::string out(bytes, '\0');
    std::size_t got = 0;
    while (got < bytes) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes - got, 1u << 20));
        if (!ReadFile(reinterpret_cast<HANDLE>(requests), out.data() + got, chunk, &n, nullptr) || n == 0)
            return std::nullopt;
        got += n;
    }
    return out;
}

void WorkerChannel::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        if (!WriteFile(reinterpret_cast<HANDLE>(answers), bytes.data(), chunk, &n, nullptr))
            TerminateProcess(GetCurrentProcess(), 3);
        bytes.remove_prefix(n);
    }
}

namespace {

BOOL WINAPI ignoreInterrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

DWORD parentProcessId()
{
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
    return 0;
}

std::uint64_t creationTime(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return ~std::uint64_t{0};
    return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

DWORD WINAPI endWithRunner(void* runner)
{
    WaitForSingleObject(static_cast<HANDLE>(runner), INFINITE);
    TerminateProcess(GetCurrentProcess(), 3);
    return 0;
}

}  // namespace

void bindToRunner(const WorkerOrders& orders)
{
    // Ctrl+C and Ctrl+Break are the runner's to handle: it ends the worker then.
    SetConsoleCtrlHandler(&ignoreInterrupt, TRUE);
    // A runner that ended before this line, or a process id that is no longer its, is no
    // runner of this worker.
    if (parentProcessId() != orders.parent) TerminateProcess(GetCurrentProcess(), 3);
    const HANDLE runner = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, orders.parent);
    if (runner == nullptr || WaitForSingleObject(runner, 0) != WAIT_TIMEOUT ||
        creationTime(runner) > creationTime(GetCurrentProcess()))
        TerminateProcess(GetCurrentProcess(), 3);
    // The runner's job ends the worker with the runner. Outside any job (the system would
    // not nest one) a thread does; not otherwise, as a second thread changes how a 32-bit
    // process under qemu takes an exception.
    BOOL inJob = FALSE;
    if (IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) && inJob) {
        CloseHandle(runner);
        return;
    }
    const HANDLE watcher = CreateThread(nullptr, 0, &endWithRunner, runner, 0, nullptr);
    if (watcher == nullptr) TerminateProcess(GetCurrentProcess(), 3);
    CloseHandle(watcher);
}

namespace {

constexpr UINT kErrorMode = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
HANDLE crashAnswers = INVALID_HANDLE_VALUE;
DWORD callingThread = 0;
volatile LONG dying = 0;
volatile LONG replacedMeanwhile = 0;

LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception)
{
    const DWORD code = exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode : 0;
    // The first crash is the one reported; any other thread's waits for the end it brings.
    if (InterlockedExchange(&dying, 1) != 0) Sleep(INFINITE);
    // Nothing that allocates: the frame is made on the stack and written.
    Death d;
    d.code = code;
    d.onCallingThread = GetCurrentThreadId() == callingThread;
    const EXCEPTION_RECORD* record = exception ? exception->ExceptionRecord : nullptr;
    if (code == EXCEPTION_ACCESS_VIOLATION && record && record->NumberParameters >= 2) {
        // The access (0 read, 1 write, 8 execute) and the address it touched.
        const GuardHit hit = guardAt(reinterpret_cast<const void*>(record->ExceptionInformation[1]));
        d.region = static_cast<std::uint8_t>(hit.region);
        d.place = static_cast<std::uint8_t>(hit.place);
        d.distance = hit.distance;
        d.write = record->ExceptionInformation[0] == 1;
    }
    char frame[kHeaderSize + kDeathPayload];
    const std::size_t size = encodeDeath(d, frame);
    DWORD written = 0;
    WriteFile(crashAnswers, frame, static_cast<DWORD>(size), &written, nullptr);
    // The exception's code becomes the worker's exit code; no debugger is asked for.
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Called first for every exception, handled or not: whatever filter the library put in the
// place of the report (one that asks for a debugger, which waits, or none), the report is
// what an exception that nothing handles reaches.
LONG CALLBACK keepReport(EXCEPTION_POINTERS* exception)
{
    if (SetUnhandledExceptionFilter(&reportCrash) != &reportCrash) InterlockedExchange(&replacedMeanwhile, 1);
    // A touch of a guard page is the library's fault whatever handler it has: reported at once.
    const EXCEPTION_RECORD* record = exception ? exception->ExceptionRecord : nullptr;
    if (record && record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2 &&
        guardAt(reinterpret_cast<const void*>(record->ExceptionInformation[1])).region != Region::None)
        return reportCrash(exception);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void armCrashReport(const WorkerChannel& channel)
{
    SetErrorMode(kErrorMode);
    crashAnswers = reinterpret_cast<HANDLE>(channel.answers);
    callingThread = GetCurrentThreadId();
    SetUnhandledExceptionFilter(&reportCrash);
    AddVectoredExceptionHandler(1, &keepReport);
}

bool rearmCrashReport()
{
    SetErrorMode(kErrorMode);
    const bool replaced = SetUnhandledExceptionFilter(&reportCrash) != &reportCrash;
    return InterlockedExchange(&replacedMeanwhile, 0) != 0 || replaced;
}

}  // namespace kalmoro::scenarios
