/*
 * Applies the branch field's rules to its text: one strict parse, wholeNumber, underlies reading,
 * stepping and the correction on losing focus, while typing is filtered one character at a time.
 * Nothing here keeps state.
 */
#include "OddzialRules.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace kalmoro::oddzial {

std::optional<std::int32_t> wholeNumber(std::u16string_view text)
{
    // from_chars takes no '+' and no UTF-16, so the sign and the digits are checked here
    // and only plain ASCII digits reach it.
    std::string ascii;
    std::size_t i = 0;
    if (!text.empty() && (text[0] == u'+' || text[0] == u'-')) {
        if (text[0] == u'-') ascii += '-';
        i = 1;
    }
    // An empty text or a lone sign has no digits, so it is not a number.
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        ascii += static_cast<char>(text[i]);
    }
    std::int32_t n = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), n);
    // Digits beyond 32 bits, such as "2147483648", make from_chars report an error, and the text
    // counts as no number.
    if (error != std::errc{} || end != ascii.data() + ascii.size()) return std::nullopt;
    return n;
}

// The range is not applied: "40" gives 40, while "" gives 1.
std::int32_t number(std::u16string_view text) { return wholeNumber(text).value_or(minimum); }

bool accepts(char16_t typed, std::u16string_view decimalSeparator)
{
    // Enter's characters are control characters too, so they must be refused before the next test
    // lets those through.
    if (typed == u'\r' || typed == u'\n') return false;
    if (typed < u' ' || typed == 0x7F) return true;
    if ((typed >= u'0' && typed <= u'9') || typed == u'+' || typed == u'-') return true;
    return decimalSeparator.find(typed) != std::u16string_view::npos;
}

bool acceptsAll(std::u16string_view typed, std::u16string_view decimalSeparator)
{
    return std::all_of(typed.begin(), typed.end(),
                       [&](char16_t c) { return accepts(c, decimalSeparator); });
}

std::optional<std::int32_t> afterFocusLost(std::u16string_view text)
{
    const std::optional<std::int32_t> n = wholeNumber(text);
    // "0" gives 1 and "99" gives 16; "007" is within range and stays as typed.
    if (!n || *n == std::clamp(*n, minimum, maximum)) return std::nullopt;
    return std::clamp(*n, minimum, maximum);
}

std::int32_t stepped(std::u16string_view text, int steps)
{
    // The sum is made in 64 bits, as 2147483647 plus one step would overflow 32. "20" stepped down
    // once is 19, which becomes 16.
    const std::int64_t n = static_cast<std::int64_t>(number(text)) + steps;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, minimum, maximum));
}

}  // namespace kalmoro::oddzial
