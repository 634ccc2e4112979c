// What the tests of the built program share: running it in a folder of the test's own,
// beside the libraries it judges, and reading what it left.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "ProgramFile.h"
#include "ProgramRun.h"

namespace kalmoro::scenarios {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Result {
    int exit = -1;
    std::string out;
    std::string err;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Another build's tests may run the same test at the same time.
        dir_ = fs::temp_directory_path() /
               ("scenarios_program_" + std::to_string(std::random_device{}()) + "_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the program in the test's own folder.
    Result run(const std::string& arguments)
    {
        Result r;
        r.exit = test::runInFolder(dir_, fs::path(kalmoro::programFile().folder) / "Kalmoro_Scenarios",
                                   arguments);
        // As text: Windows ends its lines with CR LF.
        for (auto [text, file] : {std::pair{&r.out, "out.txt"}, std::pair{&r.err, "err.txt"}}) {
            *text = readText(dir_ / file);
            std::erase(*text, '\r');
        }
        return r;
    }

    fs::path write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }

    static std::string misbehaving()
    {
        return (fs::path(kalmoro::programFile().folder) / KALMORO_MISBEHAVING_FILE).string();
    }

    static std::string defaultList() { return readText(fs::path(kalmoro::programFile().folder) / "nfz_test.txt"); }

    fs::path dir_;
};

// An account of settings alone, for checks to follow.
inline std::string account(const std::string& name, const std::string& login = "TEST")
{
    return "account " + name + "\nlogin " + login + "\npassword x\nidentifier 1\nbranch 1\n";
}

}  // namespace kalmoro::scenarios
