// A library the runner cannot use is told in plain words: what the file is, which library
// it needs that cannot be found, what its functions are called instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "LoadedKalmoro.h"
#include "ProgramFile.h"
#include "ProgramRun.h"
#include "ReadText.h"
#include "Utf8Path.h"

namespace kalmoro::scenarios {
namespace {

namespace fs = std::filesystem;

// Both constants describe the test program itself and pick the wording the tests expect: the
// platform chooses between the DLL and ELF messages, the pointer size the bitness.
const bool kWindows = test::kWindows;
constexpr bool k64 = sizeof(void*) == 8;

fs::path besideTests(const char* name) { return fs::path(kalmoro::programFile().folder) / name; }

// Gives each test an empty folder of its own for made-up library files and removes it afterwards.
class UnusableLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / "scenarios_unusable_library";
        // The folder's name is fixed, so a run that stopped before TearDown may have left files
        // here; a missing folder is no error.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string file(const std::string& name, const std::string& bytes)
    {
        // Binary mode keeps Windows from turning "\n" into CR LF. The temporary stream closes at
        // the end of this statement, so the bytes are written before the path is returned.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return kalmoro::utf8Text(dir_ / name);
    }
    fs::path dir_;
};

TEST_F(UnusableLibrary, FileSaysWhatIsWrongWithIt)
{
    // The width this build cannot load: a 64-bit runner gets "32" here and "64" in own.
    const std::string width = std::to_string(k64 ? 32 : 64);
    const std::string own = std::to_string(k64 ? 64 : 32);
    const struct {
        const char* name;
        std::string bytes;
        std::string fault;  // after "the library PATH "
    } cases[] = {
        {"empty", "", "is empty"},
        {"text", "not a library\n", kWindows ? "is not a DLL" : "is not an ELF shared library"},
        {"other width", test::forOtherMachine(test::readText(besideTests(KALMORO_MISBEHAVING_FILE)), true),
         kWindows ? "is a " + width + "-bit DLL; this runner is " + own + "-bit: use the " + width +
                        "-bit Kalmoro_Scenarios"
                  : "is a " + width + "-bit library; this runner is " + own + "-bit"},
        {"other machine", test::forOtherMachine(test::readText(besideTests(KALMORO_MISBEHAVING_FILE)), false),
         kWindows ? "is a DLL for ARM64" : "is a library for ARM64 (aarch64)"},
    };
    for (const auto& c : cases) {
        const std::string path = file(std::string(c.name) + (kWindows ? ".dll" : ".so"), c.bytes);
        const std::string expected = "the library " + path + " " + c.fault;
        const auto fault = libraryFileFault(path);
        // Must stop the test on failure, as the next line dereferences the fault.
        ASSERT_TRUE(fault) << c.name;
        // Only the beginning is compared, so a message may go on after the expected words; a
        // shorter one simply differs.
        EXPECT_EQ(fault->substr(0, expected.size()), expected) << c.name;
        // The worker, which loads the library, says the same.
        const LoadedKalmoro loaded(path);
        EXPECT_EQ(loaded.fault().substr(0, expected.size()), expected) << c.name;
        // Windows' own error texts hold %1 where a file name belongs; it must not reach the user
        // unfilled.
        EXPECT_EQ(loaded.fault().find("%1"), std::string::npos) << loaded.fault();
    }
    // The same library unaltered has no fault, so the last two cases fail for their altered bytes
    // alone.
    EXPECT_FALSE(libraryFileFault(kalmoro::utf8Text(besideTests(KALMORO_MISBEHAVING_FILE))));
}

TEST_F(UnusableLibrary, ReadsAFilesStartAndNothingOfAFolder)
{
    const std::string lib = file("lib", "0123456789");
    EXPECT_EQ(fileStart(lib, 4), "0123");
    // Asking for more than the file holds gives its 10 bytes, not a failure.
    EXPECT_EQ(fileStart(lib, 100), "0123456789");
    EXPECT_FALSE(fileStart(kalmoro::utf8Text(dir_ / "none"), 4));
    fs::create_directories(dir_ / "folder");
    // On Linux a folder can be opened like a file and only reading it fails, so this differs from
    // the missing path above.
    EXPECT_FALSE(fileStart(kalmoro::utf8Text(dir_ / "folder"), 4));
}

TEST(LoadedKalmoro, NamesTheLibraryItNeedsThatCannotBeFound)
{
    // This file exists but a library it depends on does not; the fault must name that one.
    const LoadedKalmoro loaded(kalmoro::utf8Text(besideTests(KALMORO_NEEDS_VANISHING_FILE)));
    EXPECT_NE(loaded.fault().find(KALMORO_VANISHING_NAME), std::string::npos) << loaded.fault();
    EXPECT_EQ(loaded.fault().find("%1"), std::string::npos) << loaded.fault();
}

}  // namespace
}  // namespace kalmoro::scenarios
