// Where the running program's executable lies (Linux; Windows asks the system in its
// own front end).
#pragma once

#include <string>

namespace kalmoro {

// Bytes as the system names them: a folder unpacked from another system's archive need
// not be valid text in any encoding.
struct ProgramFile {
    std::string folder;    // absolute; empty when the system cannot tell
    std::string fileName;  // empty when the system cannot tell
};

// From the link /proc/self/exe, never argv[0], which the caller chooses.
ProgramFile programFile();

// Splits an absolute path; anything else gives an empty result.
ProgramFile programFileAt(const std::string& executable);

}  // namespace kalmoro
