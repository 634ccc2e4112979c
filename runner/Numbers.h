// Whole numbers as the runner reads them from its command line and its channels: digits
// only, within bounds, nothing before or after.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kalmoro::scenarios {

inline std::optional<std::int64_t> wholeNumber(std::string_view text, std::int64_t low, std::int64_t high)
{
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || value < low || value > high)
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
