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
// Any other Pesel: Status 3, names empty, Dlugosc 0. Login returns 1; Create, Destroy and
// Logout do nothing.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string_view>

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

KalmoroBool KALMORO_CALL Kalmoro_Login(const char*, const char*, const char*, std::int32_t, KalmoroBool, char* Blad)
{
    if (Blad) Blad[0] = '\0';
    return 1;
}

void KALMORO_CALL Kalmoro_Logout() {}

void KALMORO_CALL Kalmoro_Sprawdz(const char* Pesel, TWynikSprawdzenia* Wynik, char*, std::uint16_t* Dlugosc)
{
    if (Wynik == nullptr || Dlugosc == nullptr) return;
    Wynik->Status = misbehave(Pesel ? Pesel : "");
    Wynik->Imie[0] = '\0';
    Wynik->Nazwisko[0] = '\0';
    *Dlugosc = 0;
}

}  // extern "C"
