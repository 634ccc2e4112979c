// The confirmation save on Linux.
#include "ConfirmationFile_unix.h"

#include <cerrno>
#include <climits>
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

// Closes a descriptor when it goes out of scope, unless released.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now and returns close()'s errno, 0 when it succeeded.
    int close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// The end of a chain of symbolic links, for when /proc cannot name an open file. The
// kernel has already followed the same chain to open it, so its link protections held.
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

// The name an open file has now, links resolved by the kernel.
std::string openFileName(int fd, const std::string& path)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    char name[PATH_MAX];
    const ssize_t n = ::readlink(self.c_str(), name, sizeof name);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof name && name[0] == '/')
        return std::string(name, static_cast<std::size_t>(n));
    return finalTarget(path);
}

struct Target {
    std::string path;    // the file to replace, links followed
    std::string folder;  // where its replacement is made
    mode_t mode = 0600;  // of the replacement: the old file's bits, or owner-only
    uid_t owner = static_cast<uid_t>(-1);  // -1: the new file's own
    gid_t group = static_cast<gid_t>(-1);
};

Target targetAt(std::string file)
{
    Target target;
    target.path = std::move(file);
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

// A rename or link is only lasting once its folder is flushed. A folder that cannot be
// opened for reading (write and search permission only) or a file system that cannot
// flush folders is left as it is: nothing more can be done there.
void flushFolder(const Target& target, const std::string& path)
{
    Fd folder(::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return;
    if (::fsync(folder.get()) != 0 && errno != EINVAL && errno != EROFS)
        throw fileError(kCannotWrite, path, errno);
}

// Closes the file, then puts it in place by renaming its name over the target.
void closeAndReplace(Fd& fd, const std::string& named, const Target& target,
                     const std::string& path)
{
    int err = fd.close();
    if (err == 0 && ::rename(named.c_str(), target.path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(named.c_str());
        throw fileError(kCannotWrite, path, err);
    }
    flushFolder(target, path);
}

// Gives a new file the old one's owner, group and bits. Only root may give a file away;
// anyone else keeps what they may (their own groups) and the rest stays theirs. Owner
// first: a change of owner clears the set-id bits.
int takeOver(int fd, const Target& target)
{
    if (::fchown(fd, target.owner, target.group) != 0 && errno != EPERM) return errno;
    if (::fchown(fd, static_cast<uid_t>(-1), target.group) != 0 && errno != EPERM)
        return errno;
    return ::fchmod(fd, target.mode) == 0 ? 0 : errno;
}

// Made when no new file can be made in the folder (`errno` says why).
struct NoTemporary {
    int err;
};

// False when the file system or the system refuses unnamed files; nothing was made then.
bool saveUnnamed(const Target& target, const std::string& path, std::string_view bytes)
{
    Fd fd(::open(target.folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.get() < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) return false;
    if (fd.get() < 0) throw NoTemporary{errno};
    if (const int err = takeOver(fd.get(), target)) throw fileError(kCannotCreate, path, err);
    if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0)
        throw fileError(kCannotWrite, path, errno);

    // Linking replaces nothing, so the complete file gets a name of its own first.
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string named = temporaryName(target.path);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            closeAndReplace(fd, named, target, path);
            return true;
        }
        if (errno == EEXIST) continue;
        if (errno == ENOENT) return false;  // no /proc to link through
        throw fileError(kCannotWrite, path, errno);
    }
    throw fileError(kCannotWrite, path, EEXIST);
}

void saveNamed(const Target& target, const std::string& path, std::string_view bytes)
{
    std::string named = target.path + ".XXXXXX";
    Fd fd(::mkostemp(named.data(), O_CLOEXEC));
    if (fd.get() < 0) throw NoTemporary{errno};
    const int err = takeOver(fd.get(), target);
    if (err != 0 || !writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
        const int writeErr = err != 0 ? err : errno;
        ::unlink(named.c_str());
        throw fileError(err != 0 ? kCannotCreate : kCannotWrite, path, writeErr);
    }
    closeAndReplace(fd, named, target, path);
}

void saveBeside(const Target& target, const std::string& path, std::string_view bytes,
                TemporaryFile temporary)
{
    if (temporary == TemporaryFile::Unnamed && saveUnnamed(target, path, bytes)) return;
    saveNamed(target, path, bytes);
}

// Writes an open file as it stands: a pipe, a device, or a regular file that cannot be
// replaced. Only a regular file needs (and allows) truncating and flushing.
void writeInPlace(int fd, bool regular, const std::string& path, std::string_view bytes)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw fileError(kCannotWrite, path, errno);
    if (regular && ::ftruncate(fd, 0) != 0) throw fileError(kCannotWrite, path, errno);
    if (!writeAll(fd, bytes)) throw fileError(kCannotWrite, path, errno);
    if (regular && ::fsync(fd) != 0) throw fileError(kCannotWrite, path, errno);
}

}  // namespace

void saveConfirmation(const std::string& path, std::string_view confirmation,
                      TemporaryFile temporary)
{
    const std::string bytes = confirmationFileBytes(confirmation);

    // The kernel opens the name as creating the file would, without creating it: it
    // follows links under its own protections, refuses a folder and a file the user may
    // not write, and fails at once on a pipe nobody reads.
    const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Fd existing(::open(path.c_str(), flags));
    bool madeEmpty = false;
    if (existing.get() < 0 && errno == ENOENT) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            try {
                saveBeside(targetAt(path), path, bytes, temporary);
            } catch (const NoTemporary& e) {
                throw fileError(kCannotCreate, path, e.err);
            }
            return;
        }
        // A link to no file yet: only creating it through the link lets the kernel judge
        // the link. The empty file is replaced at once, and removed if that fails.
        existing.reset(::open(path.c_str(), flags | O_CREAT, 0600));
        madeEmpty = existing.get() >= 0;
    }
    if (existing.get() < 0) throw fileError(kCannotCreate, path, errno);

    struct stat st {};
    if (::fstat(existing.get(), &st) != 0) throw fileError(kCannotCreate, path, errno);
    if (!S_ISREG(st.st_mode)) {
        writeInPlace(existing.get(), false, path, bytes);
        if (const int err = existing.close()) throw fileError(kCannotWrite, path, err);
        return;
    }

    Target target = targetAt(openFileName(existing.get(), path));
    target.mode = madeEmpty ? 0600 : st.st_mode & 0777;
    if (!madeEmpty) {
        target.owner = st.st_uid;
        target.group = st.st_gid;
    }
    try {
        saveBeside(target, path, bytes, temporary);
    } catch (const NoTemporary& e) {
        // The folder takes no new file (no write permission, an immutable folder, or a
        // read-only one holding a writable file mounted in it), but the file itself was
        // opened for writing: creating it would write it. This one way is not
        // all-or-nothing.
        if (e.err != EACCES && e.err != EPERM && e.err != EROFS) {
            if (madeEmpty) ::unlink(target.path.c_str());
            throw fileError(kCannotCreate, path, e.err);
        }
        writeInPlace(existing.get(), true, path, bytes);
        if (const int err = existing.close()) throw fileError(kCannotWrite, path, err);
    } catch (...) {
        if (madeEmpty) ::unlink(target.path.c_str());
        throw;
    }
}

void saveConfirmation(const std::string& path, std::string_view confirmation)
{
    saveConfirmation(path, confirmation, TemporaryFile::Unnamed);
}

}  // namespace kalmoro
