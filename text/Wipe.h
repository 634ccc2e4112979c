// A secret's characters overwritten once it is no longer needed.
#pragma once

#include <string>

namespace kalmoro {

// Overwrites a string's characters in a way the compiler may not drop.
void wipe(std::string& secret) noexcept;

}  // namespace kalmoro
