/*
 * Converts text between UTF-8 and UTF-16 with one system call to measure and one to fill, and
 * wipes wide strings.
 */
#include "WideText.h"

#include <windows.h>

#include <climits>

namespace win32 {

// Invalid sequences become U+FFFD either way, as the system converts them.
std::wstring widen(std::string_view utf8)
{
    // The system takes the length as an int, so longer text comes back empty, as empty text does.
    if (utf8.empty() || utf8.size() > INT_MAX) return {};
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
    return wide;
}

std::string narrow(std::wstring_view utf16)
{
    if (utf16.empty() || utf16.size() > INT_MAX) return {};
    const int size = static_cast<int>(utf16.size());
    // With an explicit size no terminator is counted: L"ł" gives n = 2.
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), n, nullptr, nullptr);
    return text;
}

void wipe(std::wstring& secret) noexcept
{
    // Must come before clear(), which sets size() to 0 and would leave nothing to overwrite.
    SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
    secret.clear();
}

}  // namespace win32
