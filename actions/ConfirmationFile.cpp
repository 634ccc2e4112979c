#include "ConfirmationFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "ActionError.h"

namespace kalmoro {
namespace {

// "Cannot create file "<path>". <the system's reason>", the reason without the trailing
// blanks, line breaks and full stops the system may put after it.
ActionError fileError(const char* what, const std::string& path, int err)
{
    std::string reason = std::system_category().message(err);
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\t' ||
                               reason.back() == '\r' || reason.back() == '\n' ||
                               reason.back() == '.'))
        reason.pop_back();
    return ActionError(std::string(what) + " \"" + path + "\". " + reason);
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {  // no progress and no reason given: treat as a full device
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string confirmationPath(std::string_view folder)
{
    std::string path(folder);
    if (path.empty() || path.back() != '/') path += '/';
    return path + kConfirmationFileName;
}

std::string confirmationFileBytes(std::string_view confirmation)
{
    std::string bytes("\xFF\xFE", 2);
    bytes += confirmation;
    return bytes;
}

void saveConfirmation(const std::string& path, std::string_view confirmation)
{
    // mkostemp makes the file 0600 and never opens one that already exists.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw fileError("Cannot create file", path, errno);

    const std::string bytes = confirmationFileBytes(confirmation);
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        throw fileError("Cannot write file", path, err);
    }
}

}  // namespace kalmoro
