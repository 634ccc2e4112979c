/*
 * Converts test text between UTF-8, CP1250 and UTF-16LE with the Windows API, going through UTF-16
 * each way. Both helpers call the API twice, first for the size and then for the text, and throw
 * when something has no exact counterpart.
 */
#include <windows.h>

#include <stdexcept>

#include "TestText.h"

namespace kalmoro::sim::test {
namespace {

std::wstring wide(std::string_view text, UINT codePage)
{
    // The API fails on a length of 0, so without this an empty text would throw.
    if (text.empty()) return {};
    const int in = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), in, nullptr, 0);
    if (n <= 0) throw std::runtime_error("not convertible");
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), in, out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text, UINT codePage)
{
    if (text.empty()) return {};
    const int in = static_cast<int>(text.size());
    BOOL lossy = FALSE;
    // For CP_UTF8 the API accepts no such flag pointer and fails if given one.
    BOOL* lossyFlag = codePage == CP_UTF8 ? nullptr : &lossy;
    // Otherwise a letter missing from CP1250 could quietly become a similar one, with lossy still
    // FALSE.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(codePage, flags, text.data(), in, nullptr, 0, nullptr, lossyFlag);
    if (n <= 0 || lossy) throw std::runtime_error("not convertible");
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), in, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::string cp1250(std::string_view utf8) { return narrow(wide(utf8, CP_UTF8), 1250); }
std::string utf8FromCp1250(std::string_view text) { return narrow(wide(text, 1250), CP_UTF8); }

std::string utf16le(std::string_view utf8)
{
    const std::wstring w = wide(utf8, CP_UTF8);
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
}

}  // namespace kalmoro::sim::test
