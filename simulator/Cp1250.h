// Texts that cross the library's boundary are CP1250; the simulator keeps its own texts in UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sim {

// The simulator's own UTF-8 text in CP1250. Characters CP1250 lacks become '?'.
std::string toCp1250(std::string_view utf8);

// Copies text into a fixed field of `size` bytes: at most size - 1 bytes and a NUL.
void writeField(char* field, std::size_t size, std::string_view text);

}  // namespace sim
