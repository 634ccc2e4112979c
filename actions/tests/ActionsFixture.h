// A fresh window, library and folder for each test of the actions.
#pragma once

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

#include "RecordingForm.h"
#include "TesterActions.h"
#include "fake_kalmoro.h"

namespace kalmoro::test {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they were saved. A file that cannot be opened reads as an empty
// string.
inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a reset fake library and an empty folder, removed again afterwards. The process
// number and test name in the folder's name keep tests run in parallel apart.
class ActionsTest : public ::testing::Test {
protected:
    ActionsTest()
    {
        // The members are already built here; constructing TesterActions calls no library
        // function, so this reset comes before the test's first call.
        fake::reset();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~ActionsTest() override { fs::remove_all(dir); }

    fs::path file() const { return dir / "Potwierdzenie_eWUS.xml"; }
    std::string savedMessage() const
    {
        return "Potwierdzenie zaostało zapisane w pliku \"" + file().string() + "\".";
    }

    RecordingForm form;
    const fs::path dir = fs::temp_directory_path() /
                         ("kalmoro-actions-" + std::to_string(::getpid()) + "-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Must stay below form and dir, which are initialised first and used here.
    TesterActions actions{form, dir.string()};
};

}  // namespace kalmoro::test
