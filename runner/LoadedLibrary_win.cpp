/*
 * Loads the library on Windows, collects its five addresses in a local table through bindEach and
 * copies that table to the shared `bound` only when each was found, so a failed load leaves
 * `bound` as it was.
 */
#include <windows.h>

#include "LoadedLibrary.h"
#include "LoadedLibrary_functions.h"
#include "SystemError.h"
#include "WideText_win.h"

namespace kalmoro::scenarios {

const char* libraryFileName() { return "Kalmoro.dll"; }

std::optional<std::string> loadLibrary(const std::string& path)
{
    // Its own folder first for what the library needs in turn, as for a program's own DLL.
    std::wstring wide = kalmoro::widen(path);
    wchar_t full[32768];
    const DWORD length = GetFullPathNameW(wide.c_str(), 32768, full, nullptr);
    // A path that cannot be resolved, or is too long for the buffer, stays as given.
    if (length > 0 && length < 32768) wide = full;
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Read before the error mode is put back, since a later system call may overwrite it.
    const DWORD error = GetLastError();
    SetErrorMode(previous);
    if (module == nullptr) return "cannot load the library " + path + ": " + kalmoro::systemReason(error);
    LibraryFunctions functions;
    std::string missing;
    const bool all = bindEach(functions, [&](const char* name, auto& slot) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
            reinterpret_cast<void*>(GetProcAddress(module, name)));
        if (slot == nullptr) missing = name;
        return slot != nullptr;
    });
    if (!all) return "the library " + path + " has no function " + missing;
    bound = functions;
    return std::nullopt;
}

}  // namespace kalmoro::scenarios
