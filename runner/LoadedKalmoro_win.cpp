#include <windows.h>

#include "LoadedKalmoro.h"
#include "SystemError.h"
#include "WideText_win.h"

namespace kalmoro::scenarios {

const char* libraryFileName() { return "Kalmoro.dll"; }

void* openLibrary(const std::string& path, std::string& fault)
{
    // The full path (backslashes only) for the altered search: what the library needs in
    // turn is looked for in its own folder first, as for a program's own DLL.
    std::wstring wide = kalmoro::widen(path);
    wchar_t full[32768];
    const DWORD length = GetFullPathNameW(wide.c_str(), 32768, full, nullptr);
    if (length > 0 && length < 32768) wide = full;
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD error = GetLastError();
    SetErrorMode(previous);
    if (module == nullptr) fault = kalmoro::systemReason(error);
    return module;
}

void* librarySymbol(void* module, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void closeLibrary(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace kalmoro::scenarios
