/*
 * Reads inputs whole and writes reports through POSIX descriptors. An OutputFile owns its
 * descriptor from construction until it is closed, moved from or destroyed, and its constructor
 * compares the opened file with the inputs before emptying it. Folder preparation goes through
 * createNewFile and removeFile to try a real file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <utility>

#include "ActionError.h"
#include "FileHandle_unix.h"
#include "Files.h"
#include "SystemError.h"
#include "Utf8Path.h"

namespace kalmoro::scenarios {
namespace {

constexpr char kCannotRead[] = "Cannot read file";
constexpr char kCannotWrite[] = "Cannot write file";

// `name` says what was read in a failure's message.
std::string readAll(int fd, const std::string& name)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw kalmoro::fileError(kCannotRead, name, errno);
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string readWholeFile(const std::string& path)
{
    const kalmoro::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // A folder gets past this check, since it can be opened for reading; the read in readAll then
    // fails.
    if (fd.get() < 0) throw kalmoro::fileError(kCannotRead, path, errno);
    return readAll(fd.get(), path);
}

std::string readStandardInput() { return readAll(STDIN_FILENO, "standard input"); }

std::optional<FileIdentity> identityOf(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link and its target give the same identity. A path that
    // cannot be looked up has none, and the OutputFile constructor skips such an input.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

OutputFile::OutputFile(const std::string& path,
                       std::initializer_list<std::optional<FileIdentity>> inputs)
    : path_(path)
{
    // No O_TRUNC: an input named as the output must be found before a byte of it goes.
    kalmoro::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd.get() < 0) throw kalmoro::fileError(kCannotWrite, path, errno);
    struct stat st {};
    // Asks the open descriptor and not the path, so the identity is that of the very file to be
    // emptied, even if the name is moved meanwhile.
    if (::fstat(fd.get(), &st) != 0) throw kalmoro::fileError(kCannotWrite, path, errno);
    const FileIdentity self{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    for (const auto& input : inputs)
        if (input && *input == self)
            throw kalmoro::ActionError("Cannot write file \"" + path + "\". It is one of the run's inputs");
    // Only a regular file is cut; a terminal or a pipe has no length to set, and ftruncate would
    // fail on it.
    if (S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) != 0)
        throw kalmoro::fileError(kCannotWrite, path, errno);
    // Released last: until here fd closes the descriptor if a check throws, as the destructor does
    // not run for an object whose constructor threw.
    handle_ = fd.release();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_))
{
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this != &other) {
        if (isOpen()) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, kClosed);
        path_ = std::move(other.path_);
    }
    return *this;
}

OutputFile::~OutputFile()
{
    // A failure here goes unreported; call close() first to learn of it.
    if (isOpen()) ::close(static_cast<int>(handle_));
}

void OutputFile::write(std::string_view bytes)
{
    // write may take fewer bytes than offered: if 10 of 25 go out, the next turn offers the other
    // 15.
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw kalmoro::fileError(kCannotWrite, path_, errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void OutputFile::close()
{
    // Marked closed before the result is known, so the destructor does not close the descriptor
    // again after a throw, and a second close() does nothing.
    const int fd = static_cast<int>(std::exchange(handle_, kClosed));
    // A full disk or a quota may show only now, on a network file system.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw kalmoro::fileError(kCannotWrite, path_, errno);
}

bool createNewFile(const std::string& path)
{
    // O_EXCL makes the check and the creation one step, so two processes cannot both get the same
    // name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw kalmoro::fileError("Cannot create file", path, errno);
    }
    ::close(fd);
    return true;
}

void prepareOutputFolder(const std::string& folder)
{
    std::error_code ec;
    // ec alone decides nothing: stat below tells whether the path is there, and ec only supplies
    // the reason when it is not.
    std::filesystem::create_directories(kalmoro::utf8Path(folder), ec);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        throw kalmoro::fileError("Cannot make folder", folder, ec ? ec.value() : errno);
    if (!S_ISDIR(st.st_mode)) throw kalmoro::fileError("Cannot make folder", folder, ENOTDIR);
    std::random_device random;
    const std::string probe = kalmoro::pathInFolder(folder, ".probe~" + std::to_string(random()));
    if (!createNewFile(probe)) return;  // a name taken proves the folder can be searched
    removeFile(probe);
}

void removeFile(const std::string& path) noexcept { ::unlink(path.c_str()); }

}  // namespace kalmoro::scenarios
