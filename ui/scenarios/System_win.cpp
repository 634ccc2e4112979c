/*
 * Answers the runner's questions through wide Windows calls, converting between UTF-8 and UTF-16
 * on the way in and out.
 */
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "System.h"
#include "WideText_win.h"

namespace scenarios {

bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::string programFolder()
{
    // GetModuleFileNameW truncates silently; grow until the whole path fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A path that fits returns its length without the terminator, so n equal to the size means
        // it was cut: 260 of 260 retries with 520.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    return kalmoro::narrow(slash == std::wstring::npos ? std::wstring() : path.substr(0, slash));
}

std::optional<std::string> environmentVariable(const std::string& name)
{
    // The widened name is a temporary that lives until this call ends.
    const wchar_t* value = _wgetenv(kalmoro::widen(name).c_str());
    if (value == nullptr) return std::nullopt;
    return kalmoro::narrow(value);
}

}  // namespace scenarios
