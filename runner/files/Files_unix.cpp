#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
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

FileIdentity identityOfStat(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// `name` says what was read in a failure's message; at most `limit` bytes.
std::string readAll(int fd, const std::string& name, std::size_t limit = std::string::npos)
{
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw kalmoro::fileError(kCannotRead, name, errno);
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

void writeAll(int fd, std::string_view bytes, const std::string& name)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw kalmoro::fileError(kCannotWrite, name, errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a file made at `path` would land: a link that leads nowhere yet is followed to
// the name it leads to, as open(O_CREAT) would follow it.
std::string creationPath(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) return path;
        target.resize(static_cast<std::size_t>(n));
        path = target.starts_with('/') ? target : folderOf(path) + "/" + target;
    }
    return path;
}

// A name beside the report that nothing else uses; the report's own name cut short, so
// that a long one still leaves room.
std::string temporaryName(const std::string& name)
{
    static std::random_device random;
    char tail[24];
    std::snprintf(tail, sizeof tail, ".%08x~", static_cast<unsigned>(random()));
    return "." + name.substr(0, 64) + tail;
}

}  // namespace

struct OutputFile::Impl {
    enum class Mode { Replace, InPlace, Stream };
    Mode mode = Mode::Replace;
    kalmoro::Fd folder{-1};  // Replace: the folder the new file is renamed in
    kalmoro::Fd file{-1};
    std::string name;       // Replace: the report's name in `folder`
    std::string temporary;  // Replace: the new file's name there, until it is renamed
    // Replace: where the file system makes files without a name (O_TMPFILE), the new file
    // has none until it is complete; elsewhere its bytes wait here, and the file beside the
    // report is made and named only as it is closed. Either way nothing can reach the new
    // report by a name while the run writes it.
    bool nameless = false;
    std::string pending;
    // The file the report replaces, whose owner and permissions it keeps.
    std::optional<struct stat> replaced;
    bool written = false;
    // What the target is, for telling two reports' targets apart.
    std::optional<FileIdentity> identity;
    std::optional<FileIdentity> folderIdentity;

    ~Impl()
    {
        if (!temporary.empty()) ::unlinkat(folder.get(), temporary.c_str(), 0);
    }

    bool sameTarget(const Impl& other) const
    {
        if (mode == Mode::Stream || other.mode == Mode::Stream) return false;
        if (identity || other.identity) return identity == other.identity;
        return folderIdentity == other.folderIdentity && name == other.name;
    }

    // A new file beside the report under a name of its own, with the owner and permissions
    // of the file it replaces; its error, or 0.
    int makeNamed()
    {
        int error = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary = temporaryName(name);
            file.reset(::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
            error = errno;
            if (file.get() >= 0 || error != EEXIST) break;
        }
        if (file.get() < 0) {
            temporary.clear();
            return error;
        }
        return keepsOwnerAndMode() ? 0 : EPERM;
    }

    // The report that replaces a file keeps its owner, its permissions and its other links.
    bool keepsOwnerAndMode()
    {
        if (!replaced) return true;
        const struct stat& st = *replaced;
        const bool owner = st.st_uid == ::geteuid() && st.st_gid == ::getegid();
        return st.st_nlink == 1 && (owner || ::fchown(file.get(), st.st_uid, st.st_gid) == 0) &&
               ::fchmod(file.get(), st.st_mode & 07777) == 0;
    }

    // A nameless file given a name in the folder; its error, or 0. Linking a descriptor
    // needs a capability (CAP_DAC_READ_SEARCH), its /proc name does not.
    int link(const std::string& as)
    {
        if (::linkat(file.get(), "", folder.get(), as.c_str(), AT_EMPTY_PATH) == 0) return 0;
        if (errno == EEXIST) return EEXIST;
        const std::string self = "/proc/self/fd/" + std::to_string(file.get());
        return ::linkat(AT_FDCWD, self.c_str(), folder.get(), as.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }

    // Whether `temporary` in the folder is still the new file, just before it takes the
    // report's name: what else runs as the runner's user could have put another there.
    bool stillOurs(const struct stat& ours) const
    {
        struct stat there {};
        return ::fstatat(folder.get(), temporary.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
               identityOfStat(there) == identityOfStat(ours);
    }
};

std::string readWholeFile(const std::string& path)
{
    const kalmoro::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw kalmoro::fileError(kCannotRead, path, errno);
    return readAll(fd.get(), path);
}

std::optional<FileIdentity> identityOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identityOfStat(st);
}

OutputFile::OutputFile() = default;

OutputFile::OutputFile(const std::string& path, std::initializer_list<std::optional<FileIdentity>> inputs,
                       std::initializer_list<const OutputFile*> others)
    : impl_(std::make_unique<Impl>()), path_(path)
{
    Impl& o = *impl_;
    // Opened without O_CREAT or O_TRUNC: what is there is only looked at, and an input
    // named as the output is found before a byte of it goes.
    kalmoro::Fd existing(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    const int openError = errno;
    std::string target = path;
    struct stat st {};
    if (existing.get() >= 0) {
        if (::fstat(existing.get(), &st) != 0) throw kalmoro::fileError(kCannotWrite, path, errno);
        o.identity = identityOfStat(st);
        for (const auto& input : inputs)
            if (input && *input == *o.identity)
                throw kalmoro::ActionError("Cannot write file \"" + path + "\". It is one of the run's inputs");
        if (!S_ISREG(st.st_mode)) {
            o.mode = Impl::Mode::Stream;
            o.file.reset(existing.release());
            return;
        }
        // The file itself, wherever links lead: replaced there, the links stay.
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) throw kalmoro::fileError(kCannotWrite, path, errno);
        target = real;
        std::free(real);
    } else if (openError == ENOENT) {
        target = creationPath(path);
    } else {
        throw kalmoro::fileError(kCannotWrite, path, openError);
    }

    o.name = nameOf(target);
    if (o.name.empty() || o.name == "." || o.name == "..") throw kalmoro::fileError(kCannotWrite, path, EISDIR);
    o.folder.reset(::open(folderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (o.folder.get() < 0) throw kalmoro::fileError(kCannotWrite, path, errno);
    struct stat folder {};
    if (::fstat(o.folder.get(), &folder) == 0) o.folderIdentity = identityOfStat(folder);
    for (const OutputFile* other : others)
        if (other && other->impl_ && impl_->sameTarget(*other->impl_))
            throw kalmoro::ActionError("Cannot write file \"" + path + "\". It is also " + other->path_);

    if (existing.get() >= 0) o.replaced = st;
    // A nameless file where the file system makes one and its /proc name can link it; else
    // a named one, made now only to prove that it can be, and again as the report closes.
    o.file.reset(::openat(o.folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (o.file.get() >= 0) {
        struct stat linkable {};
        o.nameless = ::stat(("/proc/self/fd/" + std::to_string(o.file.get())).c_str(), &linkable) == 0 &&
                     o.keepsOwnerAndMode();
        if (o.nameless) return;
    }
    const int error = o.makeNamed();
    o.file.reset(-1);
    if (!o.temporary.empty()) ::unlinkat(o.folder.get(), o.temporary.c_str(), 0);
    o.temporary.clear();
    if (error == 0) return;
    if (existing.get() < 0) throw kalmoro::fileError(kCannotWrite, path, static_cast<unsigned long>(error));
    o.mode = Impl::Mode::InPlace;
    o.replaced.reset();
    o.file.reset(existing.release());
}

OutputFile::OutputFile(OutputFile&& other) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept = default;
OutputFile::~OutputFile() = default;

void OutputFile::write(std::string_view bytes)
{
    Impl& o = *impl_;
    // The earlier report stays until there is a new one to put in its place.
    if (o.mode == Impl::Mode::InPlace && !o.written && ::ftruncate(o.file.get(), 0) != 0)
        throw kalmoro::fileError(kCannotWrite, path_, errno);
    o.written = true;
    if (o.mode == Impl::Mode::Replace && !o.nameless)
        o.pending.append(bytes);
    else
        writeAll(o.file.get(), bytes, path_);
}

void OutputFile::close()
{
    if (!impl_) return;
    const std::unique_ptr<Impl> o = std::move(impl_);
    if (o->mode == Impl::Mode::InPlace && !o->written && ::ftruncate(o->file.get(), 0) != 0)
        throw kalmoro::fileError(kCannotWrite, path_, errno);
    if (o->mode == Impl::Mode::Replace && !o->nameless) {
        if (const int error = o->makeNamed(); error != 0)
            throw kalmoro::fileError(kCannotWrite, path_, static_cast<unsigned long>(error));
        writeAll(o->file.get(), o->pending, path_);
    }
    // A full disk or a quota may show only now, on a network file system; the new file is
    // on the disk before it takes the report's name.
    struct stat ours {};
    if (o->mode == Impl::Mode::Replace && (::fsync(o->file.get()) != 0 || ::fstat(o->file.get(), &ours) != 0))
        throw kalmoro::fileError(kCannotWrite, path_, errno);
    if (o->mode == Impl::Mode::Replace && o->nameless) {
        // Straight under the report's name where there is none yet; else beside it first,
        // since a link never replaces a file.
        int error = o->replaced ? EEXIST : o->link(o->name);
        for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
            o->temporary = temporaryName(o->name);
            error = o->link(o->temporary);
            if (error != 0) o->temporary.clear();
        }
        if (error != 0) throw kalmoro::fileError(kCannotWrite, path_, static_cast<unsigned long>(error));
        if (o->temporary.empty()) {
            if (const int e = o->file.close(); e != 0 && e != EINTR)
                throw kalmoro::fileError(kCannotWrite, path_, static_cast<unsigned long>(e));
            return;
        }
    }
    if (const int error = o->file.close(); error != 0 && error != EINTR)
        throw kalmoro::fileError(kCannotWrite, path_, static_cast<unsigned long>(error));
    if (o->mode != Impl::Mode::Replace) return;
    if (!o->stillOurs(ours))
        throw kalmoro::ActionError("Cannot write file \"" + path_ + "\". Its new file beside it was replaced by another");
    if (::renameat(o->folder.get(), o->temporary.c_str(), o->folder.get(), o->name.c_str()) != 0)
        throw kalmoro::fileError(kCannotWrite, path_, errno);
    o->temporary.clear();
}

bool createNewFile(const std::string& path)
{
    const kalmoro::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd.get() < 0) {
        if (errno == EEXIST) return false;
        throw kalmoro::fileError("Cannot create file", path, errno);
    }
    return true;
}

void prepareOutputFolder(const std::string& folder)
{
    std::error_code ec;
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

std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(kalmoro::utf8Path(path), ec);
    if (ec) throw kalmoro::fileError("Cannot resolve path", path, static_cast<unsigned long>(ec.value()));
    return kalmoro::utf8Text(absolute);
}

void holdStandardStreams()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Read-only, so that a write to it fails as one to a closed descriptor would.
        int held = ::open("/dev/null", O_RDONLY | O_NOCTTY);
        if (held < 0) {
            int ends[2];
            if (::pipe(ends) != 0) continue;
            ::close(ends[1]);
            held = ends[0];
        }
        if (held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
}

// A closed one is held read-only from the start, so a write to it fails by itself.
bool standardOutputPresent() { return true; }

}  // namespace kalmoro::scenarios
