// The NFZ branch field's rules, the same for every window: the field's text is the
// truth, and the number is read from it only when wanted. Texts are UTF-16, as both
// toolkits hold them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kalmoro::oddzial {

inline constexpr std::int32_t minimum = 1;
inline constexpr std::int32_t maximum = 16;

// The text as a whole number (optional sign, ASCII digits, no blanks), if it is one.
std::optional<std::int32_t> wholeNumber(std::u16string_view text);

// What the actions read: the whole number, or the minimum when the text is not one.
std::int32_t number(std::u16string_view text);

// Whether a typed character goes in: digits, signs, the decimal separator and control
// characters other than Enter's.
bool accepts(char16_t typed, std::u16string_view decimalSeparator);

// Whether every character of a typed or committed text goes in.
bool acceptsAll(std::u16string_view typed, std::u16string_view decimalSeparator);

// The number the text becomes once the field has lost the focus: a whole number outside
// the range becomes the nearer bound; any other text stays (no value).
std::optional<std::int32_t> afterFocusLost(std::u16string_view text);

// The number after `steps` presses of an arrow (negative: down), kept within the range.
std::int32_t stepped(std::u16string_view text, int steps);

}  // namespace kalmoro::oddzial
