// What only a Linux shell can hand the program: a standard output that fails.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ProgramFile.h"

namespace kalmoro::scenarios {
namespace {

// A report nobody can read is no success: a full or closed standard output gives exit 2.
TEST(ProgramOutputStream, ThatFailsGivesExitTwo)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "scenarios_program_stdout";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string program = std::string(kalmoro::programFile().folder) + "/Kalmoro_Scenarios";
    for (const char* redirect : {">/dev/full", ">&-"}) {
        for (const char* arguments : {"--help", "--out saved"}) {
            const std::string command =
                "cd '" + dir.string() + "' && '" + program + "' " + arguments + " " + redirect + " 2>/dev/null";
            const int status = std::system(command.c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << command << ": " << status;
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kalmoro::scenarios
