/*
 * Asks Windows for the running program's path and splits it at the last separator into a UTF-8
 * folder and file name, both empty on failure.
 */
#include "ProgramFile.h"

#include <windows.h>

#include "WideText_win.h"

namespace kalmoro {

ProgramFile programFile()
{
    // GetModuleFileNameW truncates silently; grow until the whole path fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A truncated path returns the whole buffer size, so only a smaller count means it fitted.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash == path.size() - 1) return {};
    return {narrow(path.substr(0, slash)), narrow(path.substr(slash + 1))};
}

}  // namespace kalmoro
