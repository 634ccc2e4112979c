/*
 * Asks the C library about stderr and the environment, passing bytes through unconverted.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "System.h"

namespace kalmoro::scenarios {

bool stderrIsTerminal() { return isatty(fileno(stderr)) == 1; }

std::optional<std::string> environmentVariable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    // Set but empty gives an empty string, not nullopt.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace kalmoro::scenarios
