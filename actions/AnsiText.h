// Text at the library boundary, in the system's ANSI code page. Linux has none; CP1250,
// the one Polish Windows uses, stands in for it in both directions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalmoro {

// UTF-8 to ANSI text, one byte for each character: the character itself, or else its
// closest single match, or else '?'. A byte that is not part of well-formed UTF-8 also
// becomes '?'. On Linux the result is the same whatever the user's locale.
std::string toAnsi(std::string_view utf8);

// ANSI text to UTF-8. Every byte decodes; the five bytes CP1250 leaves undefined become
// the C1 controls of the same number, as Windows maps them, and toAnsi turns those back
// into the same bytes.
std::string fromAnsi(std::string_view ansi);

// A text the library filled in a fixed field: up to its NUL, or the whole field when
// it has none.
std::string fromAnsiField(const char* field, std::size_t fieldSize);

// The code page of ANSI text: 1250 on Linux, the system's on Windows.
unsigned ansiCodePage();

}  // namespace kalmoro
