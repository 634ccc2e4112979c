// UTF-8 and the UTF-16 of Windows' wide functions.
#pragma once

#include <string>
#include <string_view>

namespace kalmoro {

// Text in a code page (UTF-8 unless told) to UTF-16.
std::wstring widen(std::string_view text, unsigned codePage = 65001 /* CP_UTF8 */);
std::string narrow(std::wstring_view wide);

}  // namespace kalmoro
