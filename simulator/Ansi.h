// Texts cross the library's boundary as ANSI text; the simulator keeps its own texts in UTF-8.
// On Windows ANSI is the system's code page, as for any ANSI library; elsewhere CP1250,
// the code page of Polish Windows, stands in for it.
#pragma once

#include <string>
#include <string_view>

namespace kalmoro::sim {

// The simulator's own UTF-8 text as ANSI text. A character the code page lacks becomes its
// closest match or a '?' (Windows), or a '?' (elsewhere).
std::string toAnsi(std::string_view utf8);

}  // namespace kalmoro::sim
