// What the runner asks of the system, in UTF-8.
#pragma once

#include <optional>
#include <string>

namespace scenarios {

bool stderrIsTerminal();
std::optional<std::string> environmentVariable(const std::string& name);

// The program itself, given its arguments in UTF-8 (the first one is the program's name).
int runProgram(int argc, const char* const* argv);

}  // namespace scenarios
