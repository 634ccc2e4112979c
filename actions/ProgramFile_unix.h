// How the Linux program file is read from its path, for its tests.
#pragma once

#include <string>

#include "ProgramFile.h"

namespace kalmoro {

// Splits an absolute path; anything else gives an empty result.
ProgramFile programFileAt(const std::string& executable);

}  // namespace kalmoro
