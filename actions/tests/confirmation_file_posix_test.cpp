// The save on Linux behaves as creating the file would. CI runs as root, so failures are
// made by means that hold for root too: a child process that drops to an unprivileged
// user, or a file-size limit.
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "ConfirmationFile.h"
#include "ConfirmationFile_unix.h"
#include "SaveFixture.h"

namespace kalmoro {
namespace {

using namespace test;

constexpr uid_t kNobody = 65534;
// Read once at start-up, so a child that has dropped its rights still sees what the test process
// was.
const bool kRoot = ::geteuid() == 0;

// Runs `work` in a child process, as an unprivileged user when the tests run as root, and
// returns what it reported.
std::string asUser(const std::function<std::string()>& work)
{
    // The child's checks could not reach the test framework in the parent, so its result travels
    // as text through this pipe.
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(out[0]);
        // The group goes first, because after setuid the process would no longer have the right to
        // change it. _exit leaves without running the parent's exit handlers or flushing its
        // copied output buffers a second time.
        if (kRoot && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
        const std::string report = work();
        if (::write(out[1], report.data(), report.size()) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string report;
    char buf[512];
    // Ends when the child exits, because the parent has closed its own copy of the write end; with
    // that copy open, read would wait for ever. Reading before waitpid also lets a report larger
    // than the pipe's buffer through.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) report.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The raw wait status is appended, so exit code 2 shows as 512 (2 shifted left by eight bits),
    // and the comparison with the expected text fails.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += "|child ended with " + std::to_string(status);
    return report;
}

// Gives a file or folder to the user the child runs as.
void giveToUser(const fs::path& path)
{
    if (kRoot) {
        ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
    }
}

// Follows a symbolic link, so a row with a link compares the mode of the file it leads to.
fs::perms mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

enum class Kind { None, Writable, ReadOnly, Symlink, DanglingSymlink, Folder };

TEST_F(ActionsTest, SaveTreatsWhatStandsAtTheNameAsCreatingTheFileWould)
{
    const std::string document(100, 'd');
    const std::string saved = confirmationFileBytes(document);
    const fs::path elsewhere = dir / "elsewhere";
    const fs::path linked = elsewhere / "target.xml";
    const std::string name = file().filename().string();
    // For a file made beforehand, mode is both what the setup sets and what must remain after the
    // save; for a new file it is the expected result alone.
    const struct {
        const char* name;
        Kind kind;
        std::string error;  // empty when the save succeeds
        std::string content;  // of the file at the name, or where its link leads
        fs::perms mode;
        std::vector<std::string> entries;
    } cases[] = {
        {"no file", Kind::None, "", saved, fs::perms::owner_read | fs::perms::owner_write,
         {name}},
        {"writable file keeps its mode", Kind::Writable, "", saved,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, {name}},
        {"read-only file", Kind::ReadOnly,
         "Cannot create file \"" + file().string() + "\". Permission denied", kOlder,
         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, {name}},
        {"symbolic link", Kind::Symlink, "", saved,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
         {name, "elsewhere"}},
        {"symbolic link to no file yet", Kind::DanglingSymlink, "", saved,
         fs::perms::owner_read | fs::perms::owner_write, {name, "elsewhere"}},
        {"folder", Kind::Folder, "Cannot create file \"" + file().string() + "\". Is a directory",
         "", fs::perms::none, {name}},
    };
    for (const TemporaryFile temporary : {TemporaryFile::Unnamed, TemporaryFile::Named}) {
        for (const auto& c : cases) {
            const std::string row = std::string(c.name) +
                                    (temporary == TemporaryFile::Unnamed ? ", unnamed" : ", named");
            fs::remove_all(dir);
            fs::create_directories(dir);
            // Open to everyone, because the child's user does not own the folder when the tests
            // run as root, yet has to create files in it.
            fs::permissions(dir, fs::perms::all);
            const bool link = c.kind == Kind::Symlink || c.kind == Kind::DanglingSymlink;
            const fs::path target = link ? linked : file();
            switch (c.kind) {
            case Kind::None: break;
            case Kind::Writable:
                std::ofstream(file(), std::ios::binary) << kOlder;
                fs::permissions(file(), c.mode);
                // With mode 0640 the child's user could not write a file root owns; owning it
                // gives the write permission the row is about.
                giveToUser(file());
                break;
            case Kind::ReadOnly:  // the test's own file: read-only to the child's user
                std::ofstream(file(), std::ios::binary) << kOlder;
                fs::permissions(file(), c.mode);
                break;
            case Kind::Symlink:
            case Kind::DanglingSymlink:
                fs::create_directory(elsewhere);
                fs::permissions(elsewhere, fs::perms::all);
                if (c.kind == Kind::Symlink) {
                    std::ofstream(linked, std::ios::binary) << kOlder;
                    fs::permissions(linked, c.mode);
                    giveToUser(linked);
                }
                // A relative link is resolved from the folder it stands in, here dir, whatever the
                // current folder is.
                fs::create_symlink("elsewhere/target.xml", file());
                break;
            case Kind::Folder:
                // The inner folder shows whether the contents survive the refused save.
                fs::create_directories(file() / "kept");
                break;
            }

            // The child's exception cannot cross to the parent, so its text does, with an empty
            // text for success.
            const std::string report = asUser([&] {
                try {
                    saveConfirmation(file().string(), document, temporary);
                } catch (const ActionError& e) {
                    return std::string(e.what());
                }
                return std::string();
            });

            EXPECT_EQ(report, c.error) << row;
            EXPECT_EQ(entries(dir), c.entries) << row;
            if (c.kind == Kind::Folder) {
                EXPECT_EQ(entries(file()), std::vector<std::string>{"kept"}) << row;
                continue;
            }
            EXPECT_EQ(readFile(target), c.content) << row;
            EXPECT_EQ(mode(target), c.mode) << row;
            if (link) {
                EXPECT_TRUE(fs::is_symlink(file())) << row;
                EXPECT_EQ(fs::read_symlink(file()), "elsewhere/target.xml") << row;
                EXPECT_EQ(entries(elsewhere), std::vector<std::string>{"target.xml"}) << row;
            }
        }
    }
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
            // Restores the default action, which ends the process, in case an ignored signal was
            // inherited.
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit small{};
            ::getrlimit(RLIMIT_FSIZE, &small);
            // Lowers the soft limit to 1000 bytes, which the 5000 characters saved below exceed.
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
        // Exit codes 2, 3 and 4 (limit refused, exception, save completed) all fail here, since
        // the test means something only if the signal ended the child mid-write.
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
    // The link names itself, the shortest possible circle.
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
    // Ignored before the limit is set, so no write can meet the limit while the signal still
    // kills; the way back undoes them in the opposite order.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The work has to catch its own exceptions, as the limit is lifted only if it returns.
    work();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
}

TEST_F(FailedSaveTest, WriteThatFailsPartWay)
{
    const std::string tooLarge = "Cannot write file \"" + file().string() + "\". File too large";
    for (const TemporaryFile temporary : {TemporaryFile::Unnamed, TemporaryFile::Named}) {
        // Stays as it is if the save reports nothing, so a save that goes through by mistake fails
        // the comparison.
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
    // The comparisons wait until the limit is lifted, because it holds for the whole test process.
    withFileSizeLimit([&] { error = failingCheck(actions); });
    EXPECT_EQ(error, tooLarge);
    expectNothingLost(dir);
}

TEST_F(FailedSaveTest, FolderTheUserMayNotWriteTo)
{
    // As root the folder becomes 0755, root keeping write access while the child's user counts
    // among the others; otherwise it becomes 0555, as the test's user is the owner.
    fs::permissions(dir, (kRoot ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_exec) |
                             fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const std::string report = asUser([&] {
        // The child works on its own copy of form, so a message shown there has to come back in
        // the report.
        std::string r = failingCheck(actions);
        return r + (form.messages.empty() ? "" : "|success shown");
    });
    fs::permissions(dir, fs::perms::owner_all);

    EXPECT_EQ(report, "Cannot create file \"" + file().string() + "\". Permission denied");
    EXPECT_EQ(readFile(file()), kOlder);
    EXPECT_EQ(entries(dir), std::vector<std::string>{file().filename().string()});
}

}  // namespace
}  // namespace kalmoro
