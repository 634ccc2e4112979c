// Text at the library boundary. Linux has no ANSI code page; CP1250, the one Polish
// Windows uses, stands in for it in both directions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalmoro {

// UTF-8 to CP1250. A character CP1250 cannot hold becomes its closest match or else
// '?', the same whatever the user's locale.
std::string toAnsi(std::string_view utf8);

// CP1250 to UTF-8. Every byte decodes: the five bytes CP1250 leaves undefined become
// the C1 controls of the same number, as Windows maps them.
std::string fromAnsi(std::string_view ansi);

// A text the library filled in a fixed field: up to its NUL, or the whole field when
// it has none.
std::string fromAnsiField(const char* field, std::size_t fieldSize);

// Overwrites a string's characters in a way the compiler may not drop.
void wipe(std::string& secret) noexcept;

}  // namespace kalmoro
