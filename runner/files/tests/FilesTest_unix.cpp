// What only a Linux file system gives a report's target: links, modes, devices.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Files.h"
#include "OutputForgery.h"
#include "ReadText.h"

namespace kalmoro::scenarios {
namespace {

namespace fs = std::filesystem;

// One of its own for each test, which CTest may run beside the others.
struct Folder {
    fs::path dir;
    Folder()
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir = fs::temp_directory_path() / ("scenarios_files_unix_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
};

void writeReport(const fs::path& path, const std::string& text)
{
    OutputFile file(path.string(), {});
    file.write(text);
    file.close();
}

// Where the file system makes no nameless files (FAT, exFAT, older network file systems
// refuse O_TMPFILE): in a child whose O_TMPFILE opens a seccomp filter refuses with
// EOPNOTSUPP; its status says whether anything in `body` failed.
[[noreturn]] void runWithoutNamelessFiles(const std::function<void()>& body)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        std::_Exit(2);
    const int nameless = ::open(fs::temp_directory_path().c_str(), O_TMPFILE | O_RDWR, 0600);
    if (nameless >= 0 || errno != EOPNOTSUPP) std::_Exit(3);
    body();
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

void withoutNamelessFiles(const std::function<void()>& body)
{
    EXPECT_EXIT(runWithoutNamelessFiles(body), ::testing::ExitedWithCode(0), "");
}

// The report replaces the file, as writing it would have changed it: its mode stays, a
// link to it stays a link, and a second name of it sees the new report too.
void replacesAFileAsWritingItWould()
{
    const Folder f;
    std::ofstream(f.dir / "report.xml") << "earlier";
    ::chmod((f.dir / "report.xml").c_str(), 0640);
    writeReport(f.dir / "report.xml", "later");
    struct stat st {};
    ASSERT_EQ(::stat((f.dir / "report.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    fs::create_symlink("report.xml", f.dir / "link.xml");
    writeReport(f.dir / "link.xml", "through the link");
    EXPECT_TRUE(fs::is_symlink(f.dir / "link.xml"));
    EXPECT_EQ(test::readText(f.dir / "report.xml"), "through the link");

    fs::create_symlink("made.xml", f.dir / "dangling.xml");
    writeReport(f.dir / "dangling.xml", "made");
    EXPECT_TRUE(fs::is_symlink(f.dir / "dangling.xml"));
    EXPECT_EQ(test::readText(f.dir / "made.xml"), "made");

    fs::create_hard_link(f.dir / "report.xml", f.dir / "second.xml");
    writeReport(f.dir / "report.xml", "both names");
    EXPECT_EQ(test::readText(f.dir / "second.xml"), "both names");
    EXPECT_EQ(std::distance(fs::directory_iterator(f.dir), fs::directory_iterator()), 5);
}

TEST(OutputOnLinux, ReplacesAFileAsWritingItWould) { replacesAFileAsWritingItWould(); }

TEST(OutputOnLinux, ReplacesAFileAsWritingItWouldWithoutNamelessFiles)
{
    withoutNamelessFiles(replacesAFileAsWritingItWould);
}

class OutputForgedOnLinux : public ::testing::TestWithParam<test::Forged> {};

TEST_P(OutputForgedOnLinux, NoNameReachesTheNewReportWithoutNamelessFiles)
{
    withoutNamelessFiles([] {
        const Folder folder;
        test::noNameReachesTheNewReport(folder.dir, GetParam());
    });
}

INSTANTIATE_TEST_SUITE_P(Forgeries, OutputForgedOnLinux, ::testing::ValuesIn(test::kForgeries),
                         [](const auto& info) { return std::string(info.param.name); });

// A device or a pipe is written to, never replaced: /dev/null stays the device.
TEST(OutputOnLinux, WritesADeviceStraight)
{
    writeReport("/dev/null", "discarded");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    for (const auto& entry : fs::directory_iterator("/dev"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".null.")) << entry.path();
}

}  // namespace
}  // namespace kalmoro::scenarios
