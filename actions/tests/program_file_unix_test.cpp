/*
 * Checks how an executable's path is split into folder and file name, first on given strings, then
 * on the running test itself.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include "ProgramFile_unix.h"

namespace kalmoro {
namespace {

// The bytes \xbf\xf3\xb3\xe6 are not valid UTF-8, so this case fails if the path is decoded on the
// way. A path without a leading slash or without a name gives two empty strings.
TEST(ProgramFileTest, SplitsTheExecutablesPathAsBytes)
{
    const struct {
        std::string executable, folder, fileName;
    } cases[] = {
        {"/opt/app/Kalmoro_Tester", "/opt/app", "Kalmoro_Tester"},
        {"/Kalmoro_Tester", "/", "Kalmoro_Tester"},
        {"/tmp/Zaz\xbf\xf3\xb3\xe6/Kalmoro_Tester.bin", "/tmp/Zaz\xbf\xf3\xb3\xe6", "Kalmoro_Tester.bin"},
        {"Kalmoro_Tester", "", ""},  // relative: never a folder
        {"", "", ""},
        {"/opt/app/", "", ""},
    };
    for (const auto& c : cases) {
        const ProgramFile got = programFileAt(c.executable);
        EXPECT_EQ(got.folder, c.folder) << c.executable;
        EXPECT_EQ(got.fileName, c.fileName) << c.executable;
    }
}

TEST(ProgramFileTest, NamesThisTestsOwnExecutable)
{
    const ProgramFile self = programFile();
    const auto expected = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(self.folder, expected.parent_path().string());
    // The name is fixed here, so renaming the test's build target breaks this line.
    EXPECT_EQ(self.fileName, "actions_text_test");
}

}  // namespace
}  // namespace kalmoro
