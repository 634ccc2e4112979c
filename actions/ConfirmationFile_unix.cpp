// The confirmation save on Linux.
//
// Four paths, chosen by what stands at the name: nothing (a new file), a symbolic link to
// no file yet (made through the link), an existing regular file (replaced by a complete
// new one), and the few targets that only writing in place treats as creating would
// (pipes, devices, a file with other names, a mounted file, a folder that takes no new
// file). The replacement is made beside the target under a temporary name that only
// this save uses; a process killed after giving it that name and before the rename leaves
// it behind, complete or not, and the next save in that folder removes it once it is a
// minute old.
#include "ConfirmationFile_unix.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ConfirmationFile.h"
#include "FileHandle_unix.h"
#include "SystemError.h"

namespace kalmoro {
namespace {

namespace fs = std::filesystem;

// O_NONBLOCK: a pipe nobody reads fails at once (ENXIO) instead of hanging the window.
constexpr int kOpenFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::chrono::seconds leaseBreakTime()
{
    std::ifstream setting("/proc/sys/fs/lease-break-time");
    long seconds = 45;  // the kernel's default
    setting >> seconds;
    return std::chrono::seconds(seconds > 0 ? seconds : 45);
}

// open() as a plain open would end. With O_NONBLOCK a file whose reader holds a lease
// fails at once (EWOULDBLOCK) where a plain open waits for the holder to let go, which the
// kernel enforces after its lease-break-time; so this waits as long. No other open of a
// file, pipe or device gives EWOULDBLOCK.
int openWaiting(const std::string& path, int flags, mode_t mode = 0600)
{
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (;;) {
        const int fd = ::open(path.c_str(), flags, mode);
        if (fd >= 0 || errno != EWOULDBLOCK) return fd;
        const auto now = std::chrono::steady_clock::now();
        if (!deadline) deadline = now + leaseBreakTime() + std::chrono::seconds(1);
        if (now > *deadline) {
            errno = EWOULDBLOCK;  // not what reading the setting may have left
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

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
    throw fileError(kCannotCreateFile, path, ELOOP);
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
    std::string temporaryStem;  // the replacement's name without its six random characters
    mode_t mode = 0600;  // of the replacement: the old file's bits, or owner-only
    uid_t owner = static_cast<uid_t>(-1);  // -1: the new file's own
    gid_t group = static_cast<gid_t>(-1);
};

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLetters = 6;

// "." + the start of the target's name + "~": with the random letters no longer than the
// target's own name (or 8), so a name at the system's limit still has room beside it.
std::string temporaryStemOf(const std::string& name)
{
    const std::size_t fixed = 2 + kRandomLetters;  // ".", "~" and the letters
    std::size_t keep = name.size() > fixed ? name.size() - fixed : 0;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;  // not inside a UTF-8 character
    return "." + name.substr(0, keep) + "~";
}

Target targetAt(std::string file)
{
    Target target;
    target.path = std::move(file);
    const fs::path path(target.path);
    target.folder = path.has_parent_path() ? path.parent_path().string() : ".";
    target.temporaryStem = (fs::path(target.folder) / temporaryStemOf(path.filename().string())).string();
    return target;
}

// Temporary files of this save's naming that a killed save left here a minute ago or
// earlier; nothing of another name, another owner or another kind is touched.
void removeLeftovers(const Target& target)
{
    const std::string stem = fs::path(target.temporaryStem).filename().string();
    const std::time_t minuteAgo = std::time(nullptr) - 60;
    std::error_code ec;
    for (fs::directory_iterator it(target.folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != stem.size() + kRandomLetters || name.compare(0, stem.size(), stem) != 0 ||
            name.find_first_not_of(kLetters, stem.size()) != std::string::npos)
            continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && st.st_mtime < minuteAgo)
            ::unlink(it->path().c_str());
    }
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
std::string temporaryName(const Target& target)
{
    std::random_device random;
    std::string name = target.temporaryStem;
    for (std::size_t i = 0; i < kRandomLetters; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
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
        throw fileError(kCannotWriteFile, path, errno);
}

// How a save beside the target ended, when it did not throw.
enum class Beside {
    Saved,
    NoTemporary,    // no new file may be made in the folder; nothing was changed
    Unreplaceable,  // the name cannot be renamed over (a file mounted there); nothing was changed
};
struct BesideResult {
    Beside outcome;
    int err = 0;
};

// Closes the file, then puts it in place by renaming its name over the target.
BesideResult closeAndReplace(Fd& fd, const std::string& named, const Target& target,
                             const std::string& path)
{
    int err = fd.close();
    if (err == 0 && ::rename(named.c_str(), target.path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(named.c_str());
        if (err == EBUSY) return {Beside::Unreplaceable, err};
        throw fileError(kCannotWriteFile, path, err);
    }
    flushFolder(target, path);
    return {Beside::Saved};
}

// A file system without owners or modes (FAT, some shares) refuses these for every file;
// the file then has what the mount gives every file.
bool keepsNoOwnersOrModes(int err) { return err == ENOSYS || err == EOPNOTSUPP || err == EPERM; }

// Gives a new file the old one's owner, group and bits. Only root may give a file away;
// anyone else keeps what they may (their own groups) and the rest stays theirs. Owner
// first: a change of owner clears the set-id bits.
int takeOver(int fd, const Target& target)
{
    if (::fchown(fd, target.owner, target.group) != 0 && !keepsNoOwnersOrModes(errno)) return errno;
    if (::fchown(fd, static_cast<uid_t>(-1), target.group) != 0 && !keepsNoOwnersOrModes(errno))
        return errno;
    return ::fchmod(fd, target.mode) == 0 || keepsNoOwnersOrModes(errno) ? 0 : errno;
}

// An O_TMPFILE file, named only once it is complete: a death while writing leaves
// nothing. nullopt where the file system or the system refuses unnamed files (nothing
// was made then).
std::optional<BesideResult> saveUnnamed(const Target& target, const std::string& path,
                                        std::string_view bytes)
{
    Fd fd(::open(target.folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.get() < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) return std::nullopt;
    if (fd.get() < 0) return BesideResult{Beside::NoTemporary, errno};
    if (const int err = takeOver(fd.get(), target)) throw fileError(kCannotCreateFile, path, err);
    if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0)
        throw fileError(kCannotWriteFile, path, errno);

    // Linking replaces nothing, so the complete file gets a name of its own first.
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string named = temporaryName(target);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return closeAndReplace(fd, named, target, path);
        if (errno == EEXIST) continue;
        if (errno == ENOENT) return std::nullopt;  // no /proc to link through
        throw fileError(kCannotCreateFile, path, errno);
    }
    throw fileError(kCannotCreateFile, path, EEXIST);
}

BesideResult saveNamed(const Target& target, const std::string& path, std::string_view bytes)
{
    std::string named = target.temporaryStem + std::string(kRandomLetters, 'X');
    Fd fd(::mkostemp(named.data(), O_CLOEXEC));
    if (fd.get() < 0) return {Beside::NoTemporary, errno};
    const int err = takeOver(fd.get(), target);
    if (err != 0 || !writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
        const int writeErr = err != 0 ? err : errno;
        ::unlink(named.c_str());
        throw fileError(err != 0 ? kCannotCreateFile : kCannotWriteFile, path, writeErr);
    }
    return closeAndReplace(fd, named, target, path);
}

// The document into a new file beside the target, which then replaces it.
BesideResult saveBeside(const Target& target, const std::string& path, std::string_view bytes,
                        TemporaryFile temporary)
{
    removeLeftovers(target);
    if (temporary == TemporaryFile::Unnamed) {
        if (const auto result = saveUnnamed(target, path, bytes)) return *result;
    }
    return saveNamed(target, path, bytes);
}

// Writes an open file as it stands. Only a regular file needs (and allows) truncating
// and flushing.
void writeThrough(Fd& fd, bool regular, const std::string& path, std::string_view bytes)
{
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw fileError(kCannotWriteFile, path, errno);
    if (regular && ::ftruncate(fd.get(), 0) != 0) throw fileError(kCannotWriteFile, path, errno);
    if (!writeAll(fd.get(), bytes)) throw fileError(kCannotWriteFile, path, errno);
    if (regular && ::fsync(fd.get()) != 0) throw fileError(kCannotWriteFile, path, errno);
    if (const int err = fd.close()) throw fileError(kCannotWriteFile, path, err);
}

// Every in-place path of a regular file: not all-or-nothing, a failure part-way leaves the
// file partly written, as it would after creating it.
void saveInPlace(Fd& existing, const std::string& path, std::string_view bytes)
{
    writeThrough(existing, true, path, bytes);
}

// Nothing at the name.
void saveNew(const std::string& path, std::string_view bytes, TemporaryFile temporary)
{
    const BesideResult result = saveBeside(targetAt(path), path, bytes, temporary);
    if (result.outcome == Beside::NoTemporary) throw fileError(kCannotCreateFile, path, result.err);
    if (result.outcome == Beside::Unreplaceable) throw fileError(kCannotWriteFile, path, result.err);
}

// A regular file open at `existing`. `made`: an empty file this save made (through a
// link), whose bits stay owner-only.
void saveOver(Fd& existing, const struct stat& st, const std::string& path,
              std::string_view bytes, TemporaryFile temporary, bool made)
{
    Target target = targetAt(openFileName(existing.get(), path));
    if (!made) {
        target.mode = st.st_mode & 0777;
        target.owner = st.st_uid;
        target.group = st.st_gid;
    }
    const BesideResult result = saveBeside(target, path, bytes, temporary);
    if (result.outcome == Beside::Saved) return;
    // The folder takes no new file (no write permission, an immutable folder, a read-only
    // one holding a writable file mounted in it) or a file is mounted at the name, but
    // the file itself was opened for writing: creating it would write it.
    if (result.outcome == Beside::NoTemporary && result.err != EACCES && result.err != EPERM &&
        result.err != EROFS)
        throw fileError(kCannotCreateFile, path, result.err);
    saveInPlace(existing, path, bytes);
}

// A symbolic link to no file yet: only creating the file through the link lets the kernel
// judge the link (fs.protected_symlinks). The empty file is replaced at once, and removed
// if that fails.
void saveThroughLink(const std::string& path, std::string_view bytes, TemporaryFile temporary)
{
    Fd made(openWaiting(path, kOpenFlags | O_CREAT));
    if (made.get() < 0) throw fileError(kCannotCreateFile, path, errno);
    const std::string madePath = openFileName(made.get(), path);
    try {
        saveOver(made, {}, path, bytes, temporary, true);
    } catch (...) {
        ::unlink(madePath.c_str());
        throw;
    }
}

}  // namespace

void saveConfirmation(const std::string& path, std::string_view confirmation,
                      TemporaryFile temporary)
{
    const std::string bytes = confirmationFileBytes(confirmation);

    // Opened without creating anything: it follows links under the kernel's protections,
    // refuses a folder and a file the user may not write, and fails at once on a pipe
    // nobody reads.
    Fd existing(openWaiting(path, kOpenFlags));
    if (existing.get() < 0) {
        if (errno != ENOENT) throw fileError(kCannotCreateFile, path, errno);
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return saveThroughLink(path, bytes, temporary);
        return saveNew(path, bytes, temporary);
    }
    // Opened again as creating opens it, so that the kernel applies its rules for creating
    // over what stands there (fs.protected_regular and fs.protected_fifos refuse a file or
    // pipe that a third user planted in a shared sticky folder). Nothing is truncated yet.
    const int created = openWaiting(path, kOpenFlags | O_CREAT);
    if (created < 0) throw fileError(kCannotCreateFile, path, errno);
    existing.reset(created);

    struct stat st {};
    if (::fstat(existing.get(), &st) != 0) throw fileError(kCannotCreateFile, path, errno);
    if (!S_ISREG(st.st_mode)) return writeThrough(existing, false, path, bytes);  // a pipe, a device
    // Creating writes through every name of a linked file; replacing would part them.
    if (st.st_nlink > 1) return saveInPlace(existing, path, bytes);
    saveOver(existing, st, path, bytes, temporary, false);
}

void saveConfirmation(const std::string& path, std::string_view confirmation)
{
    saveConfirmation(path, confirmation, TemporaryFile::Unnamed);
}

}  // namespace kalmoro
