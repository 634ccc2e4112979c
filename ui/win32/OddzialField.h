// The NFZ branch field's rules, apart from the window: its text is the truth, and the
// number is read from it only when wanted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace win32::oddzial {

inline constexpr std::int32_t minimum = 1;
inline constexpr std::int32_t maximum = 16;

// The text as a whole number (optional sign, digits, no blanks), if it is one.
std::optional<std::int32_t> wholeNumber(std::wstring_view text);

// What the actions read: the whole number, or the minimum when the text is not one.
std::int32_t number(std::wstring_view text);

// Whether a typed character goes in: digits, signs, the decimal separator and control
// characters other than Enter's.
bool accepts(wchar_t typed, std::wstring_view decimalSeparator);

// The text once the field has lost the focus: a whole number outside the range becomes
// the nearer bound; anything else stays.
std::optional<std::wstring> afterFocusLost(std::wstring_view text);

// The text after `steps` presses of an arrow, kept within the range.
std::wstring stepped(std::wstring_view text, int steps);

}  // namespace win32::oddzial
