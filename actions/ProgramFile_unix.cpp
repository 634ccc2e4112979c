#include "ProgramFile_unix.h"

#include <unistd.h>
#include <vector>

namespace kalmoro {

ProgramFile programFileAt(const std::string& executable)
{
    const std::size_t slash = executable.rfind('/');
    if (executable.empty() || executable.front() != '/' || slash == executable.size() - 1)
        return {};
    return {slash == 0 ? "/" : executable.substr(0, slash), executable.substr(slash + 1)};
}

ProgramFile programFile()
{
    // The link's size in lstat is 0 under /proc, so grow the buffer until it fits.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size())
            return programFileAt(std::string(buffer.data(), static_cast<std::size_t>(n)));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace kalmoro
