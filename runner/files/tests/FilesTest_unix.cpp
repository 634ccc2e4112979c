// What only a Linux file system gives a report's target: links, modes, devices.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Files.h"
#include "ReadText.h"

namespace kalmoro::scenarios {
namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path dir = fs::temp_directory_path() / "scenarios_files_unix";
    Folder()
    {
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

// The report replaces the file, as writing it would have changed it: its mode stays, a
// link to it stays a link, and a second name of it sees the new report too.
TEST(OutputOnLinux, ReplacesAFileAsWritingItWould)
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
