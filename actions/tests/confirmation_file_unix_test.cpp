// The save on Linux behaves as creating the file would. CI runs as root, so failures are
// made by means that hold for root too: a child process that drops to an unprivileged
// user, or a file-size limit.
#include <climits>
#include <csignal>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include "ConfirmationFile.h"
#include "ConfirmationFile_unix.h"
#include "SaveFixture.h"

namespace kalmoro {
namespace {

using namespace test;

constexpr uid_t kNobody = 65534;
// Fixed when the program starts: it stays true in a child that has given up root, and stays false
// in a child that becomes root inside a user namespace.
const bool kRoot = ::geteuid() == 0;

// Runs `work` in a child process, as an unprivileged user when the tests run as root and
// `drop` is set, and returns what it reported.
std::string inChild(const std::function<std::string()>& work, bool drop = true)
{
    // A failed assertion in the child would be lost with it, so work returns text, which goes
    // through the pipe and is compared by the parent.
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(out[0]);
        // Rows that need root's rights, or mounts, pass drop as false and keep the test's own
        // user. Otherwise the group is given up before the user, since the reverse order would
        // leave no right to change it.
        if (drop && kRoot && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
        const std::string report = work();
        // Sent once work is done, so a child that dies earlier leaves the report empty and is
        // noticed by its wait status.
        if (::write(out[1], report.data(), report.size()) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string report;
    char buf[512];
    // Read to the end before waiting: the child could otherwise block on a full pipe while the
    // parent blocks in waitpid. End of file comes once the child's write end closes, the parent's
    // being closed already.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) report.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal or a nonzero code adds its raw wait status, for example 768 for
    // _exit(3), so it cannot pass for an empty, successful report.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += "|child ended with " + std::to_string(status);
    return report;
}

std::string asUser(const std::function<std::string()>& work) { return inChild(work); }

// The save's error text, empty when it succeeded.
std::string saveReport(const fs::path& path, const std::string& document, TemporaryFile temporary)
{
    // Turns the outcome into text that can pass through the pipe and stand in front of other parts
    // of a report, as the mount tests do.
    try {
        saveConfirmation(path.string(), document, temporary);
    } catch (const ActionError& e) {
        return e.what();
    }
    return {};
}

// Gives a file or folder to the user the child runs as.
void giveToUser(const fs::path& path)
{
    if (kRoot) {
        // Acts on a link itself and not on its target. The assertion returns from this function
        // only, so the calling test goes on after a failure.
        ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
    }
}

fs::perms mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

struct stat statOf(const fs::path& path)
{
    // Zeroed, so that when stat fails the file type checks see no type and fail, instead of
    // reading leftover memory.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

// Why a row cannot run here, empty when it can.
std::string nullDeviceMissing(const fs::path& at)
{
    // Device 1, 3 is Linux's null device, which takes and drops what is written.
    if (::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        return "mknod is not permitted here: " + std::string(std::strerror(errno));
    ::chmod(at.c_str(), 0666);  // past the umask
    // Creating a device can succeed in a folder mounted with nodev while opening it is refused, so
    // the row is tried out by opening here.
    const int fd = ::open(at.c_str(), O_WRONLY);
    if (fd < 0) return "devices do not open in this folder (nodev?): " + std::string(std::strerror(errno));
    ::close(fd);
    return {};
}

// Debian turns the kernel's protections for shared folders on; a machine that has one off
// (some virtual machines do) gets it on for the row that needs it, as root, and back as
// it was.
class KernelProtection {
public:
    explicit KernelProtection(const std::string& name)
        : setting_("/proc/sys/fs/" + name), was_(read())
    {
        // Changes a setting that reads 0 and no other: 1 or 2 already protects, and -1 means it
        // could not be read. The destructor applies the same test to the old value, so it undoes
        // just what was done here.
        if (kRoot && was_ == 0) write(1);
    }
    ~KernelProtection()
    {
        if (kRoot && was_ == 0) write(0);
    }
    KernelProtection(const KernelProtection&) = delete;
    KernelProtection& operator=(const KernelProtection&) = delete;

    std::string off() const
    {
        if (!kRoot) return "only root can plant a file owned by a third user";
        // Read afresh, because write reports no failure: a setting that refused the new value
        // still reads 0 here and the row is passed over.
        return read() >= 1 ? "" : setting_ + " is not on and cannot be set here";
    }

private:
    int read() const
    {
        std::ifstream setting(setting_);
        // Stays -1 when the file cannot be opened, as on a kernel without the setting.
        int on = -1;
        setting >> on;
        return on;
    }
    // The temporary stream closes at the end of the statement, so the value has reached the kernel
    // before the next step.
    void write(int on) const { std::ofstream(setting_) << on << "\n"; }

    // Must stay declared before was_: members are initialised in this order, and was_ comes from
    // read(), which opens the path held here.
    std::string setting_;
    int was_;
};

// The values are also printed as row numbers by the test without /proc, so their order shows in
// its messages.
enum class Kind {
    None,
    Writable,
    ReadOnly,
    Symlink,
    DanglingSymlink,
    Folder,
    PipeNoReader,
    PipeWithReader,
    NullDevice,
    LinkToNullDevice,
    ClosedFolderWritableFile,
    OtherOwner,
    HardLinked,
    PlantedLink,
    PlantedFile,
    PlantedPipe,
};

// The kernel's setting that guards a shared sticky folder against what a third user
// planted there, empty for the other kinds.
std::string protectionFor(Kind kind)
{
    // The names are those of files under /proc/sys/fs, to which KernelProtection adds the folder.
    switch (kind) {
    case Kind::PlantedLink: return "protected_symlinks";
    case Kind::PlantedFile: return "protected_regular";
    case Kind::PlantedPipe: return "protected_fifos";
    default: return {};
    }
}

TEST_F(ActionsTest, SaveTreatsWhatStandsAtTheNameAsCreatingTheFileWould)
{
    const std::string document(100, 'd');
    const std::string saved = confirmationFileBytes(document);
    const fs::path elsewhere = dir / "elsewhere";
    const fs::path linked = elsewhere / "target.xml";
    const std::string name = file().filename().string();
    const std::string cannotCreate = "Cannot create file \"" + file().string() + "\". ";
    // In octal these are 0600, 0640, 0644 and 0666.
    const auto rw = fs::perms::owner_read | fs::perms::owner_write;
    const auto rwr = rw | fs::perms::group_read;
    const auto rwrr = rwr | fs::perms::others_read;
    const auto rwrwrw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    // The setup gives an existing file its row's mode and the save must leave it so; where no file
    // exists, mode is what the new one must get. For a pipe, content is what the reader receives,
    // and for a null device it is not compared.
    const struct {
        const char* name;
        Kind kind;
        std::string error;  // empty when the save succeeds
        std::string content;  // of the file at the name, or where its link leads
        fs::perms mode;
        std::vector<std::string> entries;
    } cases[] = {
        {"no file", Kind::None, "", saved, rw, {name}},
        {"writable file keeps its mode", Kind::Writable, "", saved, rwr, {name}},
        {"read-only file", Kind::ReadOnly, cannotCreate + "Permission denied", kOlder,
         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, {name}},
        {"symbolic link", Kind::Symlink, "", saved, rwr, {name, "elsewhere"}},
        {"symbolic link to no file yet", Kind::DanglingSymlink, "", saved, rw, {name, "elsewhere"}},
        {"folder", Kind::Folder, cannotCreate + "Is a directory", "", fs::perms::none, {name}},
        {"pipe nobody reads", Kind::PipeNoReader, cannotCreate + "No such device or address", "",
         rwrwrw, {name}},
        {"pipe with a reader", Kind::PipeWithReader, "", saved, rwrwrw, {name}},
        {"null device", Kind::NullDevice, "", "", rwrwrw, {name}},
        {"symbolic link to a null device", Kind::LinkToNullDevice, "", "", rwrwrw,
         {name, "elsewhere"}},
        {"writable file in a folder that takes no new file", Kind::ClosedFolderWritableFile, "",
         saved, rwrr, {name}},
        {"file of another owner saved by root", Kind::OtherOwner, "", saved,
         rw | fs::perms::group_read, {name}},
        {"file with a second name", Kind::HardLinked, "", saved, rwr, {name, "other.xml"}},
        {"link planted in a sticky folder by a third user", Kind::PlantedLink,
         cannotCreate + "Permission denied", kOlder, rwrwrw, {name, "elsewhere"}},
        {"file planted in a sticky folder by a third user", Kind::PlantedFile,
         cannotCreate + "Permission denied", kOlder, rwrwrw, {name}},
        {"pipe planted in a sticky folder by a third user, with a reader", Kind::PlantedPipe,
         cannotCreate + "Permission denied", "", rwrwrw, {name}},
    };
    for (const TemporaryFile temporary : {TemporaryFile::Unnamed, TemporaryFile::Named}) {
        for (const auto& c : cases) {
            const std::string row = std::string(c.name) +
                                    (temporary == TemporaryFile::Unnamed ? ", unnamed" : ", named");
            // Skipped rows leave their permissions behind, so the folder is opened, and its sticky
            // bit cleared, before it is emptied.
            fs::permissions(dir, fs::perms::all);
            fs::remove_all(dir);
            fs::create_directories(dir);
            fs::permissions(dir, fs::perms::all);
            const bool link = c.kind == Kind::Symlink || c.kind == Kind::DanglingSymlink ||
                              c.kind == Kind::LinkToNullDevice || c.kind == Kind::PlantedLink;
            // The file that should receive the bytes: the setup and the checks after the save use
            // it, so link rows share their code with plain ones.
            const fs::path target = link ? linked : file();
            if (link) {
                fs::create_directory(elsewhere);
                fs::permissions(elsewhere, fs::perms::all);
            }
            // skip holds why the row cannot run, reader is the test's end of a pipe, and bySelf
            // keeps the child from dropping root.
            std::string skip;
            int reader = -1;
            bool bySelf = false;
            switch (c.kind) {
            case Kind::None: break;
            case Kind::Writable:
            case Kind::ClosedFolderWritableFile:
            case Kind::Symlink:
            case Kind::PlantedLink:
            case Kind::PlantedFile:
            case Kind::HardLinked:
                std::ofstream(target, std::ios::binary) << kOlder;
                fs::permissions(target, c.mode);
                giveToUser(target);
                // A save that put a new file in place of this one would leave other.xml with the
                // older bytes and a link count of one; both are checked below.
                if (c.kind == Kind::HardLinked) fs::create_hard_link(target, dir / "other.xml");
                break;
            case Kind::ReadOnly:  // the test's own file: read-only to the child's user
                std::ofstream(file(), std::ios::binary) << kOlder;
                fs::permissions(file(), c.mode);
                break;
            case Kind::DanglingSymlink: break;
            case Kind::Folder:
                fs::create_directories(file() / "kept");
                break;
            case Kind::PipeNoReader:
            case Kind::PipeWithReader:
            case Kind::PlantedPipe:
                ASSERT_EQ(::mkfifo(file().c_str(), 0666), 0);
                // The mode given to mkfifo is cut by the umask, so it is set again in full.
                fs::permissions(file(), c.mode);
                if (c.kind != Kind::PipeNoReader) {
                    // Without O_NONBLOCK the open would wait for a writer. The end stays open
                    // during the save, and the 100-character document waits in the pipe until it
                    // is read afterwards.
                    reader = ::open(file().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    ASSERT_GE(reader, 0);
                }
                break;
            case Kind::NullDevice:
            case Kind::LinkToNullDevice:
                skip = nullDeviceMissing(target);
                break;
            case Kind::OtherOwner:
                if (!kRoot) skip = "only root saves a file that belongs to another user";
                std::ofstream(file(), std::ios::binary) << kOlder;
                fs::permissions(file(), c.mode);
                giveToUser(file());
                // Root itself must save here: the row checks that the file still belongs to the
                // other user afterwards.
                bySelf = true;
                break;
            }
            // Made after the target. For the dangling link nothing stands at the target yet, and
            // the save has to create it there.
            if (c.kind == Kind::LinkToNullDevice || c.kind == Kind::Symlink ||
                c.kind == Kind::DanglingSymlink || c.kind == Kind::PlantedLink)
                fs::create_symlink("elsewhere/target.xml", file());
            // Lives for one pass of the loop, so the setting is put back at the end of the row,
            // also when continue cuts it short.
            std::optional<KernelProtection> protection;
            if (!protectionFor(c.kind).empty()) {
                protection.emplace(protectionFor(c.kind));
                skip = protection->off();
                // Root too is refused a planted file or pipe, where the sticky folder alone
                // would not stop it.
                bySelf = c.kind != Kind::PlantedLink;
                // The kernel applies these settings in sticky folders that others may write to, so
                // the folder is made like a shared temporary one.
                fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
                if (kRoot) {
                    // The new owner is neither the folder's owner nor the child's user; for a
                    // link, the link changes hands and its target does not.
                    ASSERT_EQ(::lchown(file().c_str(), kNobody - 1, kNobody - 1), 0);
                }
            }
            // Closed last, since the file above had to be created in the folder first.
            if (c.kind == Kind::ClosedFolderWritableFile)
                fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
            // One row passed over does not skip the whole test, so GTEST_SKIP, which returns, is
            // not used.
            if (!skip.empty()) {
                std::cout << "[ SKIPPED  ] row " << row << ": " << skip << "\n";
                if (reader >= 0) ::close(reader);
                continue;
            }

            const std::string report =
                inChild([&] { return saveReport(file(), document, temporary); }, !bySelf);
            fs::permissions(dir, fs::perms::all);

            EXPECT_EQ(report, c.error) << row;
            EXPECT_EQ(entries(dir), c.entries) << row;
            if (c.kind == Kind::Folder) {
                EXPECT_EQ(entries(file()), std::vector<std::string>{"kept"}) << row;
                continue;
            }
            const struct stat st = statOf(target);
            // Reading a pipe by its name could wait for a writer, so pipes and devices are checked
            // in their own way.
            switch (c.kind) {
            case Kind::PipeNoReader:
            case Kind::PipeWithReader:
            case Kind::PlantedPipe: {
                EXPECT_TRUE(S_ISFIFO(st.st_mode)) << row;
                std::string got;
                char buf[4096];
                // All writers are gone once the child has ended, so read gives what is stored and
                // then 0. With no reader open the loop does not start and got stays empty, as its
                // row expects.
                for (ssize_t n; reader >= 0 && (n = ::read(reader, buf, sizeof buf)) > 0;)
                    got.append(buf, static_cast<std::size_t>(n));
                if (reader >= 0) ::close(reader);
                EXPECT_EQ(got, c.content) << row;
                break;
            }
            case Kind::NullDevice:
            case Kind::LinkToNullDevice:
                // A save that renamed a new file over the device would leave a regular file here.
                EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == ::makedev(1, 3)) << row;
                break;
            default:
                EXPECT_EQ(readFile(target), c.content) << row;
                EXPECT_TRUE(S_ISREG(st.st_mode)) << row;
                break;
            }
            EXPECT_EQ(mode(target), c.mode) << row;
            if (c.kind == Kind::HardLinked) {
                EXPECT_EQ(st.st_nlink, 2u) << row;
                EXPECT_EQ(readFile(dir / "other.xml"), c.content) << row;
            }
            if (c.kind == Kind::OtherOwner || c.kind == Kind::Writable ||
                c.kind == Kind::ClosedFolderWritableFile) {
                // As root the file was given to kNobody in the setup, and it must still be theirs
                // even when root saved it; otherwise the test's own ids are expected.
                const uid_t owner = kRoot ? kNobody : ::geteuid();
                EXPECT_EQ(st.st_uid, owner) << row;
                EXPECT_EQ(st.st_gid, kRoot ? kNobody : ::getegid()) << row;
            }
            if (link) {
                EXPECT_TRUE(fs::is_symlink(file())) << row;
                // The link's text must be unchanged: the save has to write through the link and
                // not replace it.
                EXPECT_EQ(fs::read_symlink(file()), "elsewhere/target.xml") << row;
                EXPECT_EQ(entries(elsewhere), std::vector<std::string>{"target.xml"}) << row;
            }
        }
    }
}

// Enters mount namespace of its own: as root directly, otherwise inside a user namespace
// where the caller is root. Returns why it could not, empty when it did.
std::string ownMounts()
{
    if (!kRoot) {
        // Taken before unshare, because until the maps below are written the new namespace shows
        // the ids as unmapped.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no user namespace: ") + std::strerror(errno);
        // Files made under an unmapped id would fail with EOVERFLOW.
        std::ofstream("/proc/self/setgroups") << "deny";
        // Reads as inside id, outside id, count: "0 1000 1" makes user 1000 root inside. The group
        // map is accepted from an ordinary user once setgroups is denied, hence the order.
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return std::string("no mount namespace: ") + std::strerror(errno);
    }
    // Without this a mount made here could spread to the rest of the system where mounts are
    // shared.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    return {};
}

// Runs `work` in a child with mounts of its own; "skip: <why>" when the system allows none.
std::string withOwnMounts(const std::function<std::string()>& work)
{
    // The child keeps its user, since mounting takes root's rights. Its mounts vanish with it, so
    // work has nothing to unmount but must read its results before the child ends.
    return inChild(
        [&] {
            const std::string why = ownMounts();
            return why.empty() ? work() : "skip: " + why;
        },
        false);
}

// Without /proc, unnamed temporary files cannot be linked into place and open files
// cannot be named: the save falls back to a named file and its own reading of links.
TEST_F(ActionsTest, SaveWithoutProcFallsBackToANamedFile)
{
    const std::string document(100, 'p');
    const std::string saved = confirmationFileBytes(document);
    const fs::path linked = dir / "elsewhere" / "target.xml";
    for (const Kind kind : {Kind::None, Kind::Writable, Kind::Symlink}) {
        fs::remove_all(dir);
        fs::create_directories(dir / "elsewhere");
        if (kind == Kind::Writable) std::ofstream(file(), std::ios::binary) << kOlder;
        if (kind == Kind::Symlink) {
            std::ofstream(linked, std::ios::binary) << kOlder;
            fs::create_symlink("elsewhere/target.xml", file());
        }
        const std::string report = withOwnMounts([&] {
            // An empty file system over /proc hides it for the child alone; the check after the
            // mount makes sure that it did.
            if (::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
                return "skip: /proc cannot be hidden: " + std::string(std::strerror(errno));
            if (::access("/proc/self/fd", F_OK) == 0) return std::string("/proc still there");
            return saveReport(file(), document, TemporaryFile::Unnamed);
        });
        // rfind with position 0 asks whether the report starts with the prefix, and 6 is its
        // length.
        if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
        const int row = static_cast<int>(kind);
        EXPECT_EQ(report, "") << row;
        EXPECT_EQ(readFile(kind == Kind::Symlink ? linked : file()), saved) << row;
        // Upper case sorts before lower case by byte value, so the confirmation comes first.
        EXPECT_EQ(entries(dir), (std::vector<std::string>{file().filename().string(), "elsewhere"}))
            << row;
        if (kind == Kind::Symlink) {
            EXPECT_TRUE(fs::is_symlink(file()));
            EXPECT_EQ(entries(dir / "elsewhere"), std::vector<std::string>{"target.xml"});
        }
    }
}

// A full disk fails the save before anything is replaced.
TEST_F(FailedSaveTest, FullDisk)
{
    for (const TemporaryFile temporary : {TemporaryFile::Unnamed, TemporaryFile::Named}) {
        const std::string report = withOwnMounts([&] {
            // This hides the fixture's folder from the child, so the older file is written again
            // inside the new mount.
            if (::mount("none", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
                return "skip: no tmpfs may be mounted: " + std::string(std::strerror(errno));
            std::ofstream(file(), std::ios::binary) << kOlder;
            {
                std::ofstream filler(dir / "filler", std::ios::binary);
                const std::string block(4096, 'f');
                // Each block is flushed so that a full disk shows at once; 64k has room for at
                // most sixteen blocks of 4096. The braces close the stream before the save starts.
                while (filler.write(block.data(), block.size()) && filler.flush()) {
                }
            }
            std::string r = saveReport(file(), std::string(5000, 'n'), temporary);
            // The parent cannot see into this mount, so contents and names are gathered here after
            // the error text.
            r += "|" + readFile(file());
            for (const std::string& name : entries(dir)) r += "|" + name;
            return r;
        });
        if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
        EXPECT_EQ(report, "Cannot write file \"" + file().string() +
                              "\". No space left on device|" + kOlder +
                              "|Potwierdzenie_eWUS.xml|filler");
    }
}

// A writable file mounted into a read-only folder (as containers mount single files) is
// written in place, as creating it would.
TEST_F(ActionsTest, WritableFileMountedInAReadOnlyFolderIsWrittenInPlace)
{
    const std::string document(100, 'm');
    for (const TemporaryFile temporary : {TemporaryFile::Unnamed, TemporaryFile::Named}) {
        const std::string report = withOwnMounts([&] {
            if (::mount("none", dir.c_str(), "tmpfs", 0, nullptr) != 0)
                return "skip: no tmpfs may be mounted: " + std::string(std::strerror(errno));
            std::ofstream(file(), std::ios::binary) << kOlder;
            // Mounted onto itself, the file becomes a mount of its own, which stays writable when
            // the folder around it is remounted read-only.
            if (::mount(file().c_str(), file().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                return "skip: the folder cannot be made read-only: " + std::string(std::strerror(errno));
            std::string r = saveReport(file(), document, temporary);
            r += "|" + readFile(file());
            for (const std::string& name : entries(dir)) r += "|" + name;
            return r;
        });
        if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
        // Nothing before the first bar means that the save reported no error.
        EXPECT_EQ(report, "|" + confirmationFileBytes(document) + "|Potwierdzenie_eWUS.xml");
    }
}

// Without its own folder the program saves nothing, rather than into the folder it was
// started from.
TEST_F(FailedSaveTest, UnknownProgramFolderSavesNothing)
{
    const fs::path started = fs::current_path();
    // A save under the bare name would now land on the older file in dir, where expectNothingLost
    // would see it.
    fs::current_path(dir);
    TesterActions act(form, "");
    const std::string error = failingCheck(act);
    // Put back before the checks, as the current folder is shared by all tests in the process.
    fs::current_path(started);
    EXPECT_EQ(error, "Cannot create file \"Potwierdzenie_eWUS.xml\". No such file or directory");
    expectNothingLost(dir);
}

// A process killed mid-write (here by a file-size limit, as a full quota or a kill would)
// leaves neither a partial file nor a temporary one.
TEST_F(ActionsTest, SaveKilledWhileWritingLeavesNothing)
{
    for (const bool existing : {false, true}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (existing) std::ofstream(file(), std::ios::binary) << kOlder;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit small{};
            ::getrlimit(RLIMIT_FSIZE, &small);
            // 5000 characters go past this, so the signal comes while the file is being written;
            // the hard limit stays as it was.
            small.rlim_cur = 1000;
            if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(2);
            try {
                saveConfirmation(file().string(), std::string(5000, 'k'), TemporaryFile::Unnamed);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(4);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that got by without the signal ends with 2, 3 or 4 and stops the test here,
        // before the folder is looked at.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        if (existing) {
            EXPECT_EQ(readFile(file()), kOlder);
            EXPECT_EQ(entries(dir), std::vector<std::string>{file().filename().string()});
        } else {
            EXPECT_TRUE(entries(dir).empty());
        }
    }
}

TEST_F(ActionsTest, SymbolicLinksInACircleAreRefused)
{
    // Points at its own name, so following it returns to the same link.
    fs::create_symlink("Potwierdzenie_eWUS.xml", file());
    std::string error;
    try {
        saveConfirmation(file().string(), "x");
    } catch (const ActionError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Cannot create file \"" + file().string() +
                         "\". Too many levels of symbolic links");
    EXPECT_EQ(entries(dir), std::vector<std::string>{file().filename().string()});
}

TEST_F(FailedSaveTest, MissingFolderSaysWhy)
{
    const fs::path missing = dir / "missing";
    TesterActions act(form, missing.string());
    EXPECT_EQ(failingCheck(act), "Cannot create file \"" + (missing / "Potwierdzenie_eWUS.xml").string() +
                                     "\". No such file or directory");
}

// Runs `work` with writes beyond 1000 bytes failing with EFBIG rather than killing us.
template <typename Work>
void withFileSizeLimit(Work work)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With the signal ignored, a write past the limit returns an error that the save can report.
    // The soft limit can be raised again afterwards because the hard one is kept.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Must not throw, or the lines that restore the limit and the handler are passed over.
    work();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
}

TEST_F(FailedSaveTest, WriteThatFailsPartWay)
{
    const std::string tooLarge = "Cannot write file \"" + file().string() + "\". File too large";
    for (const TemporaryFile temporary : {TemporaryFile::Unnamed, TemporaryFile::Named}) {
        std::string error = "no error";
        withFileSizeLimit([&] {
            try {
                saveConfirmation(file().string(), std::string(5120, 'n'), temporary);
            } catch (const ActionError& e) {
                error = e.what();
            }
        });
        EXPECT_EQ(error, tooLarge);
        EXPECT_EQ(readFile(file()), kOlder);
        EXPECT_EQ(entries(dir), std::vector<std::string>{file().filename().string()});
    }
    // Through the action: no message, the memo as far as it got.
    std::string error;
    withFileSizeLimit([&] { error = failingCheck(actions); });
    EXPECT_EQ(error, tooLarge);
    expectNothingLost(dir);
}

// A writable file there is written in place (a row of the table above); this one is not
// writable either.
TEST_F(FailedSaveTest, FolderAndFileTheUserMayNotWrite)
{
    // Leaves no way open: neither a new file in the folder nor a write into the old one.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir, (kRoot ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_exec) |
                             fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const std::string report = asUser([&] {
        // Memory is not shared after fork, so the parent's form stays untouched and the child has
        // to look at its own.
        std::string r = failingCheck(actions);
        return r + (form.messages.empty() ? "" : "|success shown");
    });
    fs::permissions(dir, fs::perms::owner_all);

    EXPECT_EQ(report, "Cannot create file \"" + file().string() + "\". Permission denied");
    EXPECT_EQ(readFile(file()), kOlder);
    EXPECT_EQ(entries(dir), std::vector<std::string>{file().filename().string()});
}

// A reader's lease (a file server holds one) delays the save until the reader lets go, as
// it delays creating the file.
int leased = -1;

TEST_F(ActionsTest, SaveWaitsForAReadLeaseToBeGivenUp)
{
    const std::string document(100, 'l');
    for (const TemporaryFile temporary : {TemporaryFile::Unnamed, TemporaryFile::Named}) {
        std::ofstream(file(), std::ios::binary) << kOlder;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            leased = ::open(file().c_str(), O_RDONLY);
            // The kernel sends SIGIO when another process opens the leased file for writing or
            // truncates it. The handler is in place before the lease is taken; it finds the
            // descriptor in a global, as a lambda that captures cannot be a signal handler.
            std::signal(SIGIO, [](int) { ::fcntl(leased, F_SETLEASE, F_UNLCK); });
            const char taken = ::fcntl(leased, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
            if (::write(ready[1], &taken, 1) != 1) ::_exit(2);
            // pause returns after each handled signal, so the loop keeps the holder alive until it
            // is killed.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char taken = 'n';
        // Reads nothing, and so gives false, if the holder died before answering, as the parent's
        // write end is closed.
        const bool told = ::read(ready[0], &taken, 1) == 1;
        ::close(ready[0]);
        std::string report = "no lease";
        if (told && taken == 'y') report = saveReport(file(), document, temporary);
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        // Comes after the holder has been killed and waited for, so a skip leaves no process
        // behind.
        if (!told || taken != 'y') GTEST_SKIP() << "no lease may be taken on this file system";

        EXPECT_EQ(report, "");
        EXPECT_EQ(readFile(file()), confirmationFileBytes(document));
        EXPECT_EQ(entries(dir), std::vector<std::string>{file().filename().string()});
    }
}

// A file mounted at the name (containers mount single files) cannot be renamed over, but
// creating it would write it: it is written in place.
TEST_F(ActionsTest, FileMountedAtTheNameIsWrittenInPlace)
{
    const std::string document(100, 'b');
    for (const TemporaryFile temporary : {TemporaryFile::Unnamed, TemporaryFile::Named}) {
        const std::string report = withOwnMounts([&] {
            const fs::path mounted = dir / "mounted.xml";
            std::ofstream(mounted, std::ios::binary) << kOlder;
            std::ofstream(file(), std::ios::binary) << kOlder;
            if (::mount(mounted.c_str(), file().c_str(), nullptr, MS_BIND, nullptr) != 0)
                return "skip: no file may be mounted: " + std::string(std::strerror(errno));
            std::string r = saveReport(file(), document, temporary);
            // Both names now lead to one file, so writing in place shows the new bytes under each.
            r += "|" + readFile(file()) + "|" + readFile(mounted);
            for (const std::string& name : entries(dir)) r += "|" + name;
            return r;
        });
        if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
        const std::string saved = confirmationFileBytes(document);
        EXPECT_EQ(report, "|" + saved + "|" + saved + "|Potwierdzenie_eWUS.xml|mounted.xml");
    }
}

// A link to a name at the system's limit (255 bytes), existing or not yet: the temporary
// name beside it must not be longer.
TEST_F(ActionsTest, TargetWithTheLongestNameIsSaved)
{
    const std::string document(100, 'n');
    // 251 letters and the four characters of ".xml" make 255.
    const std::string longest = std::string(NAME_MAX - 4, 'l') + ".xml";
    const fs::path elsewhere = dir / "elsewhere";
    for (const TemporaryFile temporary : {TemporaryFile::Unnamed, TemporaryFile::Named}) {
        for (const bool existing : {true, false}) {
            fs::remove_all(dir);
            fs::create_directories(elsewhere);
            if (existing) std::ofstream(elsewhere / longest, std::ios::binary) << kOlder;
            fs::create_symlink("elsewhere/" + longest, file());

            EXPECT_EQ(saveReport(file(), document, temporary), "") << existing;
            EXPECT_EQ(readFile(elsewhere / longest), confirmationFileBytes(document)) << existing;
            EXPECT_EQ(entries(elsewhere), std::vector<std::string>{longest}) << existing;
        }
    }
}

// A save killed between naming its new file and the rename leaves that file behind; the
// next save in the folder removes such files once they are a minute old, and nothing else.
TEST_F(ActionsTest, NextSaveRemovesWhatAKilledSaveLeft)
{
    enum class Made { File, Link, Folder, OtherOwners };
    // The removed names have the prefix ".Potwierdzenie_~" and six letters or digits; the near
    // misses have five, seven, a dash, or another prefix. A link, a folder and another user's file
    // stay although their names fit.
    const struct {
        const char* name;
        Made made;
        int age;  // seconds
        bool removed;
    } planted[] = {
        {".Potwierdzenie_~Ab3dE9", Made::File, 120, true},
        {".Potwierdzenie_~Zz0aQ1", Made::File, 3600 * 24 * 30, true},
        {".Potwierdzenie_~Fr5hK2", Made::File, 10, false},  // a save in progress elsewhere
        {".Potwierdzenie_~Ab3dE", Made::File, 120, false},
        {".Potwierdzenie_~Ab3d-9", Made::File, 120, false},
        {".Potwierdzenie_~Ab3dE9x", Made::File, 120, false},
        {".Potwierdzenie~Ab3dE9", Made::File, 120, false},
        {"Potwierdzenie_eWUS.xml.Ab3dE9", Made::File, 120, false},
        {"Potwierdzenie_eWUS.xml~", Made::File, 120, false},
        {".Potwierdzenie_~Lnk123", Made::Link, 120, false},
        {".Potwierdzenie_~Dir123", Made::Folder, 120, false},
        {".Potwierdzenie_~Usr123", Made::OtherOwners, 120, false},
    };
    const std::string document(100, 'k');
    for (const TemporaryFile temporary : {TemporaryFile::Unnamed, TemporaryFile::Named}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::vector<std::string> kept{file().filename().string()};
        for (const auto& p : planted) {
            const fs::path at = dir / p.name;
            if (p.made == Made::OtherOwners && !kRoot) continue;  // only root can give a file away
            switch (p.made) {
            case Made::File:
            case Made::OtherOwners:
                std::ofstream(at, std::ios::binary) << kOlder;
                break;
            case Made::Link: fs::create_symlink(file().filename(), at); break;
            case Made::Folder: fs::create_directory(at); break;
            }
            if (p.made == Made::OtherOwners) {
                ASSERT_EQ(::lchown(at.c_str(), kNobody, kNobody), 0);
            }
            // Set after the file is made, as writing would renew its time. The flag ages a link
            // itself, whose target does not exist yet.
            const timespec times[2] = {{std::time(nullptr) - p.age, 0}, {std::time(nullptr) - p.age, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, at.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p.name;
            if (!p.removed) kept.push_back(p.name);
        }
        std::sort(kept.begin(), kept.end());

        EXPECT_EQ(saveReport(file(), document, temporary), "");
        EXPECT_EQ(entries(dir), kept);
        EXPECT_EQ(readFile(file()), confirmationFileBytes(document));
    }
}

// Runs a program with its arguments, without a shell; its exit status, or -1.
int run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    // The pointers lead into args, which is this function's own copy and outlives the call; execvp
    // needs the null pointer at the end.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// FAT (a USB stick, through FUSE where the kernel has no vfat) keeps no owners or modes
// and refuses to set them on every file; that is no reason to fail the save.
TEST_F(ActionsTest, SaveOnAFileSystemWithoutOwnersOrModes)
{
    const fs::path image = dir / "stick.img";
    const fs::path stick = dir / "stick";
    std::ofstream(image, std::ios::binary).close();
    fs::resize_file(image, 8 << 20);
    // A mount gives this folder another device number than dir; equal numbers below mean that
    // nothing was mounted.
    fs::create_directory(stick);
    if (run({"mkfs.vfat", image.string()}) != 0) GTEST_SKIP() << "mkfs.vfat did not run";
    // fusefat ends with 0 even when /dev/fuse may not be opened.
    if (run({"fusefat", "-o", "rw+", image.string(), stick.string()}) != 0 ||
        statOf(stick).st_dev == statOf(dir).st_dev)
        GTEST_SKIP() << "fusefat did not mount the image (no FUSE for this user?)";
    const std::string document(100, 'f');
    const fs::path onStick = stick / file().filename();
    for (const TemporaryFile temporary : {TemporaryFile::Unnamed, TemporaryFile::Named}) {
        for (const bool existing : {false, true}) {
            // Gives no error when there is nothing to remove, as on the first pass.
            fs::remove(onStick);
            if (existing) std::ofstream(onStick, std::ios::binary) << kOlder;
            EXPECT_EQ(saveReport(onStick, document, temporary), "") << existing;
            EXPECT_EQ(readFile(onStick), confirmationFileBytes(document)) << existing;
            EXPECT_EQ(entries(stick), std::vector<std::string>{onStick.filename().string()})
                << existing;
        }
    }
    // FUSE 2 and 3 name their unmounting tool apart; root may unmount it plainly.
    EXPECT_TRUE(run({"fusermount", "-u", stick.string()}) == 0 ||
                run({"fusermount3", "-u", stick.string()}) == 0 || run({"umount", stick.string()}) == 0);
}

}  // namespace
}  // namespace kalmoro
