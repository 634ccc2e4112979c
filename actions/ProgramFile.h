// Where the running program's executable lies.
#pragma once

#include <string>

namespace kalmoro {

// On Linux bytes as the system names them: a folder unpacked from another system's
// archive need not be valid text in any encoding. On Windows UTF-8.
struct ProgramFile {
    std::string folder;    // absolute; empty when the system cannot tell
    std::string fileName;  // empty when the system cannot tell
};

// As the system knows it (the link /proc/self/exe, GetModuleFileNameW), never argv[0],
// which the caller chooses.
ProgramFile programFile();

}  // namespace kalmoro
