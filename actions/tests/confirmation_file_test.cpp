// A save that fails leaves the older file byte for byte, no stray file and no success
// message. CI runs as root, so failures are made by means that hold for root too.
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

#include "ActionsFixture.h"

namespace kalmoro {
namespace {

using namespace test;

const std::string kOlder = "\xFF\xFE<older/>";

class FailedSaveTest : public ActionsTest {
protected:
    FailedSaveTest()
    {
        std::ofstream(file(), std::ios::binary) << kOlder;
        form.memo = {"earlier line"};
        fake::answerCheck({fake::record(1, "Jan", "Nowak"), std::string(5120, 'n'), 5120});
    }

    // Runs the check and returns the text of the error it raised.
    std::string failingCheck(TesterActions& act)
    {
        try {
            act.BitBtn2Click();
        } catch (const ActionError& e) {
            return e.what();
        }
        return "no error";
    }

    void expectNothingLost(const fs::path& folder)
    {
        EXPECT_TRUE(form.messages.empty());
        EXPECT_EQ(form.memo, (std::vector<std::string>{"Pacjent ubezpieczony.", "Imię:     Jan",
                                                       "Nazwisko: Nowak"}));
        EXPECT_EQ(readFile(file()), kOlder);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << "a stray file was left";
    }
};

TEST_F(FailedSaveTest, FolderThatDoesNotExist)
{
    const fs::path missing = dir / "missing";
    TesterActions act(form, missing.string());
    EXPECT_EQ(failingCheck(act), "Cannot create file \"" + (missing / "Potwierdzenie_eWUS.xml").string() +
                                     "\". No such file or directory");
    expectNothingLost(dir);
}

TEST_F(FailedSaveTest, DirectoryWhereTheFileShouldBe)
{
    fs::remove(file());
    fs::create_directory(file());
    fs::create_directory(dir / "kept");
    fs::rename(dir / "kept", file() / "kept");
    EXPECT_EQ(failingCheck(actions),
              "Cannot write file \"" + file().string() + "\". Is a directory");
    EXPECT_TRUE(form.messages.empty());
    EXPECT_TRUE(fs::is_directory(file() / "kept"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FailedSaveTest, WriteThatFailsPartWay)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string error = failingCheck(actions);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(error, "Cannot write file \"" + file().string() + "\". File too large");
    expectNothingLost(dir);
}

TEST_F(FailedSaveTest, FolderTheUserMayNotWriteTo)
{
    // A child that cannot write to the folder: as root it drops to an unprivileged user.
    const bool root = ::geteuid() == 0;
    fs::permissions(dir, (root ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_exec) |
                             fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        std::string report = failingCheck(actions);
        report += form.messages.empty() ? "" : "|success shown";
        if (::write(out[1], report.data(), report.size()) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) report.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::permissions(dir, fs::perms::owner_all);

    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(report, "Cannot create file \"" + file().string() + "\". Permission denied");
    EXPECT_EQ(readFile(file()), kOlder);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kalmoro
