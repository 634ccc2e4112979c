#include "OddzialField.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace win32::oddzial {

std::optional<std::int32_t> wholeNumber(std::wstring_view text)
{
    // from_chars takes no '+' and no wide characters, so the sign and the digits are
    // checked here and only plain ASCII digits reach it.
    std::string ascii;
    std::size_t i = 0;
    if (!text.empty() && (text[0] == L'+' || text[0] == L'-')) {
        if (text[0] == L'-') ascii += '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
        ascii += static_cast<char>(text[i]);
    }
    std::int32_t n = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), n);
    if (error != std::errc{} || end != ascii.data() + ascii.size()) return std::nullopt;
    return n;
}

std::int32_t number(std::wstring_view text) { return wholeNumber(text).value_or(minimum); }

bool accepts(wchar_t typed, std::wstring_view decimalSeparator)
{
    if (typed == L'\r' || typed == L'\n') return false;
    if (typed < L' ' || typed == 0x7F) return true;
    if ((typed >= L'0' && typed <= L'9') || typed == L'+' || typed == L'-') return true;
    return decimalSeparator.find(typed) != std::wstring_view::npos;
}

std::optional<std::wstring> afterFocusLost(std::wstring_view text)
{
    const std::optional<std::int32_t> n = wholeNumber(text);
    if (!n || *n == std::clamp(*n, minimum, maximum)) return std::nullopt;
    return std::to_wstring(std::clamp(*n, minimum, maximum));
}

std::wstring stepped(std::wstring_view text, int steps)
{
    const std::int64_t n = static_cast<std::int64_t>(number(text)) + steps;
    return std::to_wstring(std::clamp<std::int64_t>(n, minimum, maximum));
}

}  // namespace win32::oddzial
