// ANSI text on Windows: the system's ANSI code page.
#include "AnsiText.h"

#include <windows.h>

#include "Utf8.h"
#include "WideText_win.h"

namespace kalmoro {

std::string toAnsi(std::string_view utf8)
{
    // The UTF-16 is made here rather than by MultiByteToWideChar so that a malformed
    // byte gives one '?' as on Linux, and a character beyond the basic plane, which no
    // ANSI code page holds, one '?' rather than one for each half of its surrogate pair.
    std::wstring wide;
    wide.reserve(utf8.size());  // never outgrown, so no copy of a password is left behind
    while (!utf8.empty()) {
        const Utf8Char c = firstUtf8Char(utf8);
        wide += c.length == 0 || c.code > 0xFFFF ? L'?' : static_cast<wchar_t>(c.code);
        utf8.remove_prefix(c.length == 0 ? 1 : c.length);
    }
    if (wide.empty()) return {};

    // No flags: the code page's best fit, then its default character.
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), size, ansi.data(), n, nullptr, nullptr);
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    return ansi;
}

std::string fromAnsi(std::string_view ansi) { return narrow(widen(ansi, CP_ACP)); }

unsigned ansiCodePage() { return GetACP(); }

}  // namespace kalmoro
