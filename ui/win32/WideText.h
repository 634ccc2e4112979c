// The window speaks UTF-16; the actions speak UTF-8. Texts cross here and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Overwrites a string's characters in a way the compiler may not drop.
void wipe(std::wstring& secret) noexcept;

}  // namespace win32
