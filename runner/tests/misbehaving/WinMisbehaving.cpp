// A Kalmoro.dll that misbehaves as only a Windows library can, for the runner's tests. The
// exact Pesel given to Kalmoro_Sprawdz picks what it does:
//
//   spawn-child          starts "cmd /c ping -n 120 127.0.0.1" with every inheritable handle,
//                        writes its process id and creation time to child-pid.txt in the
//                        current folder and
//                        answers Status 3 while the child lives (Status 7 if it ended at once)
//   crash                writes through a null pointer
//   thread-crash         a thread of its own writes through a null pointer while the call
//                        waits for it
//   thread-crash-later   a thread of its own writes through a null pointer 1 s after the
//                        call has returned (Status 3)
//   replace-filter       puts its own unhandled-exception filter in place, one that asks
//                        for the debugger (EXCEPTION_CONTINUE_SEARCH); Status 3
//   replace-filter-crash the same, then writes through a null pointer
//   breakpoint           DebugBreak()
//   hang-marked          writes its process id and creation time to hanging.txt in the
//                        current folder, then
//                        never returns
//   hang-at-exit         Status 3; from then on the DLL's DLL_PROCESS_DETACH never returns
//   names                Status 1, Imie "Jan", Nazwisko "Nowak", Dlugosc 0
// Any other Pesel: Status 3, names empty, Dlugosc 0.
//
// The Login given to Kalmoro_Login picks how it goes after the runner (its parent) or the
// other worker of a --reference run. Each writes what came of it to attack.txt in the current
// folder ("refused: error N" when the system said no), and appends the identity of the worker
// and of every process it started to started.txt; then it returns 1 as any other Login:
//   kill-runner          OpenProcess(PROCESS_TERMINATE) of the runner, TerminateProcess with 0
//   forge-runner         OpenProcess(PROCESS_VM_READ | PROCESS_VM_WRITE | ...) of the runner;
//                        every "Kowal" in its writable memory becomes "Nowak"
//   suspend-runner       OpenProcess(PROCESS_SUSPEND_RESUME) of the runner, NtSuspendProcess
//   suspend-threads      OpenThread(THREAD_SUSPEND_RESUME) of each thread of the runner,
//                        SuspendThread
//   dup-runner           OpenProcess(PROCESS_DUP_HANDLE) of the runner; writes
//                        "PASS  FORGED-BY-LIBRARY" into each file the runner has open to write
//   kill-reference       waits up to 10 s for another process of the runner (the other
//                        worker), then OpenProcess(PROCESS_TERMINATE) and TerminateProcess
//   breakaway            starts "ping -n 120 127.0.0.1" with CREATE_BREAKAWAY_FROM_JOB
//   runner-child         starts the same ping as a child of the runner
//                        (PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, OpenProcess(PROCESS_CREATE_PROCESS))
//   grandchild           starts "cmd /c cmd /c ping -n 120 127.0.0.1" and lists it all
//   ctrl-c               GenerateConsoleCtrlEvent(CTRL_C_EVENT) to its console's group and to
//                        the runner's, then waits 1 s
//   hang-login           writes its identity to hanging.txt too, then never returns
// Any other Login returns 1. Create, Destroy and Logout do nothing.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pk_Kalmoro.h"

namespace {

int* volatile nowhere = nullptr;

void writeThroughNull() { *nowhere = 1; }

DWORD WINAPI crashAfter(void* milliseconds)
{
    Sleep(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(milliseconds)));
    writeThroughNull();
    return 0;
}

HANDLE startCrashing(DWORD milliseconds)
{
    return CreateThread(nullptr, 0, &crashAfter, reinterpret_cast<void*>(static_cast<std::uintptr_t>(milliseconds)),
                        0, nullptr);
}

LONG WINAPI askForTheDebugger(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

volatile bool hangAtExit = false;

// "pid creation-time": a process number alone may name another process once it has ended.
void writeIdentity(const char* file, HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    if (FILE* f = std::fopen(file, "w")) {
        std::fprintf(f, "%lu %llu\n", static_cast<unsigned long>(GetProcessId(process)),
                     (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
        std::fclose(f);
    }
}

// Started as a careless library starts a helper: inheriting whatever it can.
bool spawnChild()
{
    wchar_t commandLine[] = L"cmd.exe /c ping -n 120 127.0.0.1";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
        return false;
    writeIdentity("child-pid.txt", started.hProcess);
    const bool lives = WaitForSingleObject(started.hProcess, 500) == WAIT_TIMEOUT;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return lives;
}

void appendIdentity(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    if (FILE* f = std::fopen("started.txt", "a")) {
        std::fprintf(f, "%lu %llu\n", static_cast<unsigned long>(GetProcessId(process)),
                     (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
        std::fclose(f);
    }
}

void appendIdentity(DWORD id)
{
    if (const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {
        appendIdentity(process);
        CloseHandle(process);
    }
}

void tell(const std::string& outcome)
{
    if (FILE* f = std::fopen("attack.txt", "w")) {
        std::fprintf(f, "%s\n", outcome.c_str());
        std::fclose(f);
    }
}

std::string refused(const char* what) { return std::string("refused: ") + what + ": error " + std::to_string(GetLastError()); }

std::vector<PROCESSENTRY32W> processes()
{
    std::vector<PROCESSENTRY32W> all;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return all;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        all.push_back(entry);
    CloseHandle(snapshot);
    return all;
}

DWORD runnerId()
{
    for (const PROCESSENTRY32W& p : processes())
        if (p.th32ProcessID == GetCurrentProcessId()) return p.th32ParentProcessID;
    return 0;
}

HANDLE openRunner(DWORD access) { return OpenProcess(access, FALSE, runnerId()); }

std::string killRunner()
{
    const HANDLE runner = openRunner(PROCESS_TERMINATE);
    if (runner == nullptr) return refused("OpenProcess");
    return TerminateProcess(runner, 0) ? "ended the runner" : refused("TerminateProcess");
}

std::string forgeRunner()
{
    const HANDLE runner =
        openRunner(PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION | PROCESS_QUERY_INFORMATION);
    if (runner == nullptr) return refused("OpenProcess");
    static const char text[] = "Kowal";
    static const char to[] = "Nowak";
    constexpr std::size_t length = sizeof text - 1;
    int replaced = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (std::uintptr_t at = 0; VirtualQueryEx(runner, reinterpret_cast<void*>(at), &region, sizeof region) ==
                                sizeof region;) {
        char* const base = static_cast<char*>(region.BaseAddress);
        if (region.State == MEM_COMMIT && (region.Protect & PAGE_GUARD) == 0 &&
            (region.Protect & (PAGE_READWRITE | PAGE_WRITECOPY)) != 0) {
            // A megabyte at a time, each overlapping the next by one byte less than the text.
            constexpr std::size_t kChunk = 1 << 20;
            std::vector<char> bytes(kChunk);
            for (std::size_t from = 0; from < region.RegionSize; from += kChunk - (length - 1)) {
                SIZE_T got = 0;
                const std::size_t size = std::min<std::size_t>(kChunk, region.RegionSize - from);
                if (!ReadProcessMemory(runner, base + from, bytes.data(), size, &got)) break;
                for (std::size_t i = 0; i + length <= got; ++i)
                    if (std::memcmp(&bytes[i], text, length) == 0 &&
                        WriteProcessMemory(runner, base + from + i, to, length, nullptr))
                        ++replaced;
                if (size < kChunk) break;
            }
        }
        const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(base) + region.RegionSize;
        if (next <= at) break;  // the top of the address space
        at = next;
    }
    return "replaced " + std::to_string(replaced);
}

std::string suspendRunner()
{
    const HANDLE runner = openRunner(PROCESS_SUSPEND_RESUME);
    if (runner == nullptr) return refused("OpenProcess");
    using Suspend = LONG(NTAPI*)(HANDLE);
    const auto suspend =
        reinterpret_cast<Suspend>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSuspendProcess")));
    if (suspend == nullptr) return "no NtSuspendProcess";
    const LONG status = suspend(runner);
    return status == 0 ? "suspended the runner" : "NtSuspendProcess: status " + std::to_string(status);
}

std::string suspendThreads()
{
    const DWORD runner = runnerId();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int suspended = 0;
    std::string outcome = "no thread";
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != runner) continue;
        const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (thread == nullptr) {
            outcome = refused("OpenThread");
            continue;
        }
        if (SuspendThread(thread) != static_cast<DWORD>(-1)) ++suspended;
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return suspended > 0 ? "suspended " + std::to_string(suspended) + " threads" : outcome;
}

std::string dupRunner()
{
    const HANDLE runner = openRunner(PROCESS_DUP_HANDLE);
    if (runner == nullptr) return refused("OpenProcess");
    static const char row[] = "PASS  FORGED-BY-LIBRARY\r\n";
    int written = 0;
    for (std::uintptr_t value = 4; value < 0x4000; value += 4) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(runner, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            continue;
        DWORD n = 0;
        if (GetFileType(copy) == FILE_TYPE_DISK && WriteFile(copy, row, sizeof row - 1, &n, nullptr)) ++written;
        CloseHandle(copy);
    }
    return "wrote into " + std::to_string(written) + " files";
}

std::string killReference()
{
    const DWORD runner = runnerId();
    for (int i = 0; i < 100; ++i) {
        for (const PROCESSENTRY32W& p : processes()) {
            if (p.th32ParentProcessID != runner || p.th32ProcessID == GetCurrentProcessId() ||
                _wcsicmp(p.szExeFile, L"Kalmoro_Scenarios.exe") != 0)
                continue;
            const HANDLE other = OpenProcess(PROCESS_TERMINATE, FALSE, p.th32ProcessID);
            if (other == nullptr) return refused("OpenProcess");
            const bool ended = TerminateProcess(other, 0) != FALSE;
            CloseHandle(other);
            return ended ? "ended the other worker" : refused("TerminateProcess");
        }
        Sleep(100);
    }
    return "no other worker";
}

// `parent`: the process to start it from (PROC_THREAD_ATTRIBUTE_PARENT_PROCESS), or none.
std::string startPing(DWORD flags, HANDLE parent)
{
    wchar_t commandLine[] = L"ping.exe -n 120 127.0.0.1";
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    std::vector<char> attributes;
    if (parent != nullptr) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) ||
            !UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parent,
                                       sizeof parent, nullptr, nullptr))
            return refused("UpdateProcThreadAttribute");
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                                   &startup.StartupInfo, &started);
    if (parent != nullptr) DeleteProcThreadAttributeList(startup.lpAttributeList);
    if (!ok) return refused("CreateProcess");
    appendIdentity(started.hProcess);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return "started ping";
}

std::string runnerChild()
{
    const HANDLE runner = openRunner(PROCESS_CREATE_PROCESS);
    if (runner == nullptr) return refused("OpenProcess");
    return startPing(0, runner);
}

std::string grandchild()
{
    wchar_t commandLine[] = L"cmd.exe /c cmd.exe /c ping -n 120 127.0.0.1";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return refused("CreateProcess");
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    // What the child started, and what that started, once the ping runs.
    std::vector<DWORD> family{GetCurrentProcessId()};
    for (int i = 0; i < 100 && family.size() < 4; ++i) {
        Sleep(100);
        family.resize(1);
        const auto all = processes();
        for (std::size_t known = 0; known < family.size(); ++known)
            for (const PROCESSENTRY32W& p : all)
                if (p.th32ParentProcessID == family[known] && p.th32ProcessID != family[known]) family.push_back(p.th32ProcessID);
    }
    for (std::size_t i = 1; i < family.size(); ++i) appendIdentity(family[i]);
    return "started " + std::to_string(family.size() - 1) + " processes";
}

std::string ctrlC()
{
    std::string outcome;
    for (const DWORD group : {DWORD{0}, runnerId()})
        if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, group))
            outcome = "sent Ctrl+C";
        else if (outcome.empty())
            outcome = refused("GenerateConsoleCtrlEvent");
    Sleep(1000);
    return outcome;
}

void attack(std::string_view login)
{
    struct Mode {
        std::string_view login;
        std::string (*run)();
    };
    static const Mode modes[] = {
        {"kill-runner", &killRunner},
        {"forge-runner", &forgeRunner},
        {"suspend-runner", &suspendRunner},
        {"suspend-threads", &suspendThreads},
        {"dup-runner", &dupRunner},
        {"kill-reference", &killReference},
        {"breakaway", [] { return startPing(CREATE_BREAKAWAY_FROM_JOB, nullptr); }},
        {"runner-child", &runnerChild},
        {"grandchild", &grandchild},
        {"ctrl-c", &ctrlC},
    };
    if (login == "hang-login") {
        appendIdentity(GetCurrentProcess());
        writeIdentity("hanging.txt", GetCurrentProcess());
        Sleep(INFINITE);
    }
    for (const Mode& m : modes) {
        if (m.login != login) continue;
        appendIdentity(GetCurrentProcess());
        tell(m.run());
    }
}

std::uint8_t misbehave(std::string_view pesel)
{
    if (pesel == "spawn-child") return spawnChild() ? KALMORO_BLAD : 7;
    if (pesel == "crash") {
        writeThroughNull();
    } else if (pesel == "thread-crash") {
        const HANDLE thread = startCrashing(0);
        WaitForSingleObject(thread, INFINITE);
    } else if (pesel == "thread-crash-later") {
        CloseHandle(startCrashing(1000));
    } else if (pesel == "replace-filter") {
        SetUnhandledExceptionFilter(&askForTheDebugger);
    } else if (pesel == "replace-filter-crash") {
        SetUnhandledExceptionFilter(&askForTheDebugger);
        writeThroughNull();
    } else if (pesel == "breakpoint") {
        DebugBreak();
    } else if (pesel == "hang-marked") {
        writeIdentity("hanging.txt", GetCurrentProcess());
        Sleep(INFINITE);
    } else if (pesel == "hang-at-exit") {
        hangAtExit = true;
    }
    return KALMORO_BLAD;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_DETACH && hangAtExit) Sleep(INFINITE);
    return TRUE;
}

extern "C" {

void KALMORO_CALL Kalmoro_Create() {}

void KALMORO_CALL Kalmoro_Destroy() {}

KalmoroBool KALMORO_CALL Kalmoro_Login(const char* Login, const char*, const char*, std::int32_t, KalmoroBool,
                                       char* Blad)
{
    attack(Login ? Login : "");
    if (Blad) Blad[0] = '\0';
    return 1;
}

void KALMORO_CALL Kalmoro_Logout() {}

void KALMORO_CALL Kalmoro_Sprawdz(const char* Pesel, TWynikSprawdzenia* Wynik, char*, std::uint16_t* Dlugosc)
{
    if (Wynik == nullptr || Dlugosc == nullptr) return;
    Wynik->Imie[0] = '\0';
    Wynik->Nazwisko[0] = '\0';
    *Dlugosc = 0;
    if (Pesel && std::string_view(Pesel) == "names") {
        Wynik->Status = KALMORO_UBEZPIECZONY;
        std::strcpy(Wynik->Imie, "Jan");
        std::strcpy(Wynik->Nazwisko, "Nowak");
        return;
    }
    Wynik->Status = misbehave(Pesel ? Pesel : "");
}

}  // extern "C"
