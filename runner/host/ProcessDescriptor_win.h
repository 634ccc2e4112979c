// The security descriptor that the runner's process and threads and each worker's process and
// first thread carry, so that no process of the run's user (the library's, or whatever it
// starts) can open one to end or suspend it, read or write its memory, take its handles, start
// a thread or a process in it, or change the descriptor. The runner keeps what it needs
// through the handles it already holds: what the system gives the creator of a process or a
// thread, and a process's own pseudo-handles, are not checked against the descriptor.
//
// A DACL on these objects rather than a restricted token or a low integrity level: Windows
// checks it against every process of the same user, and Wine does too, while the library's
// token, and with it what it may do with files, the registry and the network, stays the
// tester's. A restricted token or a lower integrity level would change exactly that access,
// and Wine ignores both. An administrator's SeDebugPrivilege passes a DACL on Windows.
#pragma once

#include <windows.h>

namespace kalmoro::scenarios {

// Left to every process of the user: to wait for the end, read the id, times and exit code
// (a worker's bond to its runner, a CI's watch), and read the descriptor.
inline constexpr DWORD kProcessLeftOpen = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | READ_CONTROL;
inline constexpr DWORD kThreadLeftOpen = SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION | READ_CONTROL;
// Every other right, denied to Everyone by name, so that no later entry can grant it.
inline constexpr DWORD kSpecificRights = 0xFFFF;
inline constexpr DWORD kProcessDenied = (STANDARD_RIGHTS_REQUIRED | kSpecificRights) & ~kProcessLeftOpen;
inline constexpr DWORD kThreadDenied = (STANDARD_RIGHTS_REQUIRED | kSpecificRights) & ~kThreadLeftOpen;

// Gives the process or the thread behind the handle (one that holds WRITE_DAC and
// WRITE_OWNER) the descriptor; returns the system's error, or 0.
DWORD protectProcess(HANDLE process);
DWORD protectThread(HANDLE thread);
// The runner's own process, and each of its threads not protected yet; returns the error of
// the process's, or 0. A thread the runner starts later is protected by whoever starts it,
// or by the next call.
DWORD protectRunnerProcess();

}  // namespace kalmoro::scenarios
