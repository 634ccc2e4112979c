/*
 * Answers the runner's questions through POSIX calls and the /proc file system, with no text
 * conversion.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "System.h"

namespace scenarios {

bool stderrIsTerminal() { return isatty(fileno(stderr)) == 1; }

std::string programFolder()
{
    std::error_code ec;
    // With ec given, a failed read doesn't throw and yields an empty string; /opt/app/run yields
    // /opt/app.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

std::optional<std::string> environmentVariable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace scenarios
