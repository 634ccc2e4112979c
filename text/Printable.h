// Text from outside (a library's answer, a document's value) as one line of a terminal or a
// report can hold it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalmoro {

// Control characters, bytes that are not UTF-8, line separators and direction overrides
// escaped (\x1B, \n, \u202E), and anything beyond `limit` bytes cut with "…".
std::string printable(std::string_view text, std::size_t limit = 200);

// Text the runner put together, the library's parts in it already printable(): anything that
// could still break the line or turn it around is escaped, while a backslash stays one, so
// that a Windows path reads as it is.
std::string lineSafe(std::string_view text);

}  // namespace kalmoro
