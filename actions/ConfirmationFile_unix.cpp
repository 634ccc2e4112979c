// The confirmation save on Linux.
#include "ConfirmationFile_unix.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "ConfirmationFile.h"
#include "SystemError.h"

namespace kalmoro {
namespace {

namespace fs = std::filesystem;

constexpr char kCannotCreate[] = "Cannot create file";
constexpr char kCannotWrite[] = "Cannot write file";

// What creating the file at the path would write to: the end of any chain of symbolic
// links, refused as open() refuses a chain too long.
std::string finalTarget(const std::string& path)
{
    fs::path current = path;
    for (int links = 0; links < 40; ++links) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) return current.string();
        const fs::path next = fs::read_symlink(current, ec);
        if (ec) return current.string();
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw fileError(kCannotCreate, path, ELOOP);
}

struct Target {
    std::string path;    // the file to replace, links followed
    std::string folder;  // where its replacement is made
    mode_t mode = 0600;  // of the replacement: the old file's bits, or owner-only
};

// Refuses what creating the file would refuse: a folder at the name, a file the user
// may not write (renaming over it would succeed, since only the folder's permission
// counts for that).
Target checkTarget(const std::string& path)
{
    Target target;
    target.path = finalTarget(path);
    struct stat st {};
    if (::stat(target.path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw fileError(kCannotCreate, path, EISDIR);
        if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0)
            throw fileError(kCannotCreate, path, errno);
        target.mode = st.st_mode & 0777;
    } else if (errno != ENOENT) {
        throw fileError(kCannotCreate, path, errno);
    }
    const fs::path folder = fs::path(target.path).parent_path();
    target.folder = folder.empty() ? "." : folder.string();
    return target;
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

// A name beside the target that nothing has yet, as mkstemp makes them.
std::string temporaryName(const std::string& target)
{
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = target + ".";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// Closes the file, then puts it in place by renaming its name over the target.
void closeAndReplace(int fd, const std::string& named, const Target& target,
                     const std::string& path)
{
    int err = 0;
    if (::close(fd) != 0) err = errno;
    if (err == 0 && ::rename(named.c_str(), target.path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(named.c_str());
        throw fileError(kCannotWrite, path, err);
    }
}

[[noreturn]] void failWrite(int fd, const std::string& path)
{
    const int err = errno;
    ::close(fd);
    throw fileError(kCannotWrite, path, err);
}

// False when the file system or the system refuses unnamed files; nothing was made then.
bool saveUnnamed(const Target& target, const std::string& path, std::string_view bytes)
{
    const int fd = ::open(target.folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) return false;
    if (fd < 0) throw fileError(kCannotCreate, path, errno);
    if (::fchmod(fd, target.mode) != 0) {
        const int err = errno;
        ::close(fd);
        throw fileError(kCannotCreate, path, err);
    }
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) failWrite(fd, path);

    // Linking replaces nothing, so the complete file gets a name of its own first.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string named = temporaryName(target.path);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            closeAndReplace(fd, named, target, path);
            return true;
        }
        if (errno == EEXIST) continue;
        if (errno == ENOENT) {  // no /proc to link through
            ::close(fd);
            return false;
        }
        failWrite(fd, path);
    }
    errno = EEXIST;
    failWrite(fd, path);
}

void saveNamed(const Target& target, const std::string& path, std::string_view bytes)
{
    std::string named = target.path + ".XXXXXX";
    const int fd = ::mkostemp(named.data(), O_CLOEXEC);
    if (fd < 0) throw fileError(kCannotCreate, path, errno);
    const bool created = ::fchmod(fd, target.mode) == 0;
    if (!created || !writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(named.c_str());
        throw fileError(created ? kCannotWrite : kCannotCreate, path, err);
    }
    closeAndReplace(fd, named, target, path);
}

}  // namespace

void saveConfirmation(const std::string& path, std::string_view confirmation,
                      TemporaryFile temporary)
{
    const Target target = checkTarget(path);
    const std::string bytes = confirmationFileBytes(confirmation);
    if (temporary == TemporaryFile::Unnamed && saveUnnamed(target, path, bytes)) return;
    saveNamed(target, path, bytes);
}

void saveConfirmation(const std::string& path, std::string_view confirmation)
{
    saveConfirmation(path, confirmation, TemporaryFile::Unnamed);
}

}  // namespace kalmoro
