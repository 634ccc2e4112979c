/* The crash debugger of the build's Wine sessions (scripts/wine-run.sh puts it in each
 * prefix as C:\kalmoro\crash_report.exe and names it under the AeDebug key). When a
 * program's exception goes unhandled, Wine prints where ("wine: Unhandled page fault on
 * write access to 00000000 at address ...") and starts the debugger as
 *
 *     crash_report.exe PID EVENT
 *
 * then waits until the debugger sets EVENT or ends. This one debugs nothing: it sets the
 * event at once, the program goes on to its exception handler, which ends it with the
 * exception code as its exit code, and once it has ended this says which program ended by
 * which exception, on the standard error it shares with the program:
 *
 *     crash_report: crash.exe (process 0118) ended on an unhandled exception c0000005 (access violation)
 *
 * (Wine's own debugger, winedbg, waits for a click on its crash dialog instead, and under
 * qemu fails on a 32-bit process: qemu maps the guest's memory at an offset from the
 * addresses the process uses, so reading or writing another process's memory, as any
 * debugger does and Wine's server does when one attaches, misses. Nothing here reads or
 * writes the other process.)
 *
 * The code is known only once the program has ended, so a runner could be gone before the
 * report is written. While it reports, this keeps a file named by its process id in the
 * folder that the environment variable KALMORO_CRASH_MARKS names, if any (the program's
 * environment is the debugger's); wine-run.sh waits for that folder to empty. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static const struct {
    DWORD code;
    const char *name;
} names[] = {
    {0xc0000005, "access violation"},
    {0xc0000006, "page fault in a mapped file"},
    {0xc000001d, "illegal instruction"},
    {0xc0000025, "noncontinuable exception"},
    {0xc000008c, "array bounds exceeded"},
    {0xc000008d, "floating-point denormal operand"},
    {0xc000008e, "floating-point division by zero"},
    {0xc000008f, "floating-point inexact result"},
    {0xc0000090, "floating-point invalid operation"},
    {0xc0000091, "floating-point overflow"},
    {0xc0000092, "floating-point stack check"},
    {0xc0000093, "floating-point underflow"},
    {0xc0000094, "integer division by zero"},
    {0xc0000095, "integer overflow"},
    {0xc0000096, "privileged instruction"},
    {0xc00000fd, "stack overflow"},
    {0xc0000374, "heap corruption"},
    {0xc0000409, "stack buffer overrun or fast fail"},
    {0xc0000420, "assertion failure"},
    {0x80000002, "misaligned data"},
    {0x80000003, "breakpoint"},
    {0x80000004, "single step"},
    {0xe06d7363, "C++ exception (MSVC)"},
    {0x20474343, "C++ exception (GCC)"},
};

static void write_err(const char *text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, (DWORD)strlen(text), &written, NULL);
}

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3) {
        write_err("usage: crash_report PID EVENT (Wine's AeDebug debugger)\n");
        return 2;
    }
    const DWORD pid = wcstoul(argv[1], NULL, 10);
    const HANDLE event = (HANDLE)(ULONG_PTR)_wcstoui64(argv[2], NULL, 10);
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);

    /* Before the event: the program cannot end before the mark stands. */
    static wchar_t marks[32768], mark[32768 + 16];
    const DWORD length = GetEnvironmentVariableW(L"KALMORO_CRASH_MARKS", marks, 32768);
    mark[0] = 0;
    if (length > 0 && length < 32768) {
        swprintf(mark, sizeof mark / sizeof *mark, L"%ls\\%lu", marks, GetCurrentProcessId());
        const HANDLE file = CreateFileW(mark, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        if (file == INVALID_HANDLE_VALUE) mark[0] = 0;
        else CloseHandle(file);
    }

    SetEvent(event);

    char line[1024];
    if (!process) {
        snprintf(line, sizeof line,
                 "crash_report: process %04lx ended on an unhandled exception"
                 " (its code is unknown: the process could not be opened, error %lu)\n",
                 pid, GetLastError());
    } else {
        WaitForSingleObject(process, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        wchar_t image[MAX_PATH * 4] = L"?";
        DWORD size = MAX_PATH * 4;
        if (!QueryFullProcessImageNameW(process, 0, image, &size)) wcscpy(image, L"?");
        const wchar_t *base = image;
        for (const wchar_t *p = image; *p; ++p)
            if (*p == L'\\' || *p == L'/') base = p + 1;
        char program[MAX_PATH * 4 * 3];
        if (!WideCharToMultiByte(CP_UTF8, 0, base, -1, program, sizeof program, NULL, NULL))
            strcpy(program, "?");
        const char *name = NULL;
        for (size_t i = 0; i < sizeof names / sizeof *names; ++i)
            if (names[i].code == code) name = names[i].name;
        if (name)
            snprintf(line, sizeof line,
                     "crash_report: %s (process %04lx) ended on an unhandled exception %08lx (%s)\n",
                     program, pid, code, name);
        else if (code & 0x80000000u)
            snprintf(line, sizeof line,
                     "crash_report: %s (process %04lx) ended on an unhandled exception %08lx\n",
                     program, pid, code);
        else
            snprintf(line, sizeof line,
                     "crash_report: %s (process %04lx) ended with exit code %lu after an"
                     " unhandled exception\n",
                     program, pid, code);
    }
    write_err(line);
    if (mark[0]) DeleteFileW(mark);
    return 0;
}
