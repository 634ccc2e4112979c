// Text conversions the tests check the library's bytes against, made by the system rather
// than by the simulator's own code.
#pragma once

#include <string>
#include <string_view>

namespace kalmoro::sim::test {

// Throw when the text cannot be converted whole.
std::string cp1250(std::string_view utf8);
std::string utf8FromCp1250(std::string_view cp1250);
std::string utf16le(std::string_view utf8);

}  // namespace kalmoro::sim::test
