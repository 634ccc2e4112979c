// Whole numbers as the runner reads them from its command line and its own records: plain
// decimal digits, no sign, no blanks, within bounds.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <type_traits>

namespace kalmoro::scenarios {

template <typename Int>
std::optional<Int> wholeNumber(std::string_view text, Int low, Int high)
{
    static_assert(std::is_integral_v<Int>);
    // from_chars takes a leading minus for signed types; a sign is never part of what is read here.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    Int value{};
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// A decimal number, as "1.5" or "2": a point, never a comma, whatever the locale.
inline std::optional<double> decimalNumber(std::string_view text, double low, double high)
{
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || !(value >= low && value <= high))
        return std::nullopt;
    return value;
}

}  // namespace kalmoro::scenarios
