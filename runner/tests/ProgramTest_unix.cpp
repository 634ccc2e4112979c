// What only a Linux shell can hand the program: a standard output that fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramFile.h"
#include "ProgramRun.h"
#include "ReadText.h"

namespace kalmoro::scenarios {
namespace {

// A report nobody can read is no success: a full or closed standard output gives exit 2.
TEST(ProgramOutputStream, ThatFailsGivesExitTwo)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "scenarios_program_stdout";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path program = std::filesystem::path(kalmoro::programFile().folder) / "Kalmoro_Scenarios";
    for (const char* out : {"/dev/full", ""}) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--help"}, std::vector<std::string>{"--out", "saved"}}) {
            test::Launch launch{arguments, out, "/dev/null"};
            EXPECT_EQ(test::Started(dir, program, launch).wait(), 2) << (*out ? out : "closed") << " " << arguments[0];
        }
    }
    std::filesystem::remove_all(dir);
}

// Without --library the runner judges the library the tester's window would load: the
// first of this runner's width on LD_LIBRARY_PATH, else the one beside it.
TEST(ProgramLibraryPath, FindsTheLibraryAsTheWindowDoes)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "scenarios_program_library_path";
    fs::remove_all(dir);
    fs::create_directories(dir / "other-width");
    const fs::path bin = kalmoro::programFile().folder;
    const fs::path misbehaving = bin / KALMORO_MISBEHAVING_FILE;
    std::ofstream(dir / "other-width" / "libKalmoro.so", std::ios::binary)
        << test::forOtherMachine(test::readText(misbehaving), true);
    const struct {
        std::string path;
        fs::path judged;
        int exit;  // the misbehaving library answers every check as insured
    } cases[] = {
        {(dir / "other-width").string() + ":" + misbehaving.parent_path().string(), misbehaving, 1},
        {"/nonexistent::" + (dir / "other-width").string(), bin / "libKalmoro.so", 0},
    };
    for (const auto& c : cases) {
        test::setEnvironment("LD_LIBRARY_PATH", c.path);
        const int exit = test::Started(dir, bin / "Kalmoro_Scenarios", {}).wait();
        test::unsetEnvironment("LD_LIBRARY_PATH");
        const std::string out = test::readText(dir / "out.txt");
        EXPECT_EQ(exit, c.exit) << c.path << "\n" << out << test::readText(dir / "err.txt");
        EXPECT_TRUE(out.starts_with("Library: " + c.judged.string() + " (")) << c.path << "\n" << out;
    }
    fs::remove_all(dir);
}

// What is no file of a library is told before anything reads it to its end: a named pipe with
// nothing writing to it reads as empty rather than waiting for a writer, and a device that
// never ends is judged by its first bytes rather than digested for ever.
TEST(ProgramLibraryPath, PipeOrDeviceIsToldAndStallsNothing)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "scenarios_program_library_fifo";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(::mkfifo((dir / "libKalmoro.so").c_str(), 0600), 0);
    const fs::path bin = kalmoro::programFile().folder;
    const struct {
        std::string library;
        std::string fault;
    } cases[] = {
        {(dir / "libKalmoro.so").string(), "is empty"},
        {"/dev/zero", "is not an ELF shared library"},
    };
    for (const auto& c : cases) {
        test::Started run(dir, bin / "Kalmoro_Scenarios", {{"--library", c.library}});
        const int exit = run.wait();
        const std::string err = test::readText(dir / "err.txt");
        EXPECT_EQ(exit, 2) << c.library << "\n" << err;
        EXPECT_NE(err.find("the library " + c.library + " " + c.fault), std::string::npos) << err;
    }
    fs::remove_all(dir);
}

// On a terminal the progress line stays: each row clears it, takes a line of its own, and the
// next step's progress follows; nothing of it is left once the run ends.
TEST(ProgramTerminal, KeepsItsProgressLineBetweenTheRows)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "scenarios_program_terminal";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "list.txt") << "account A\nlogin TEST\npassword qwerty!@#\nidentifier 123456789\nbranch 1\n"
                                       "check 79060804378 | Pacjent ubezpieczony. | yes | - | yes\n"
                                       "check 01010153201 | Brak pacjenta w CWU. | no | - | no\n";
    test::Launch launch{{"list.txt"}};
    launch.terminal = true;
    test::Started run(dir, std::filesystem::path(kalmoro::programFile().folder) / "Kalmoro_Scenarios", launch);
    const std::string shown = run.readToEnd();
    EXPECT_EQ(run.wait(), 0) << shown;
    // The terminal ends each line with CR LF.
    for (const char* part : {"[1/4] A login\r\x1b[KLibrary: ", "\r\nPASS  A login              line 1\r\n\r\x1b[K[2/4] A check 79060804378",
                             "[2/4] A check 79060804378\r\x1b[KPASS  A check 79060804378  line 6\r\n\r\x1b[K[3/4] ",
                             "[3/4] A check 01010153201\r\x1b[KPASS  A check 01010153201  line 7",
                             "\r\n\r\x1b[K[4/4] A logout\r\x1b[K3 steps: 3 passed, 0 failed\r\n"})
        EXPECT_NE(shown.find(part), std::string::npos) << ::testing::PrintToString(part) << "\n"
                                                       << ::testing::PrintToString(shown);
    EXPECT_EQ(shown.find("[", shown.find("3 steps")), std::string::npos) << ::testing::PrintToString(shown);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kalmoro::scenarios
