/*
 * Opens, searches and closes a library through the Windows loader, passing its module handle
 * around as a plain void pointer.
 */
#include <windows.h>

#include <algorithm>

#include "LoadedKalmoro.h"
#include "SystemError.h"
#include "WideText_win.h"

namespace kalmoro::test {

void* openLibrary(const std::string& path, std::string& fault)
{
    // LoadLibraryW takes a path with backslashes only.
    std::wstring wide = widen(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    HMODULE module = LoadLibraryW(wide.c_str());
    if (module == nullptr) {
        // Taken before the message is built, since later system calls could replace the thread's
        // last error.
        const DWORD code = GetLastError();
        fault = "LoadLibraryW failed on " + path + ": " + systemReason(code);
    }
    return module;
}

void* librarySymbol(void* module, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void closeLibrary(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace kalmoro::test
