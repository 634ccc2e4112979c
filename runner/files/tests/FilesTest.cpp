// The runner's report files: each is there whole or not at all, an earlier one stays until
// a new one is complete, and none lands where it was not asked to.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ActionError.h"
#include "Files.h"
#include "OutputForgery.h"
#include "Utf8Path.h"
#include "ReadText.h"

namespace kalmoro::scenarios {
namespace {

namespace fs = std::filesystem;

class Output : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("scenarios_files_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(dir_);
    }
    std::string path(const std::string& name) const { return kalmoro::utf8Text(dir_ / name); }
    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(kalmoro::utf8Text(entry.path().filename()));
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path dir_;
};

TEST_F(Output, NewReportAppearsOnlyWhole)
{
    OutputFile file(path("report.xml"), {});
    file.write("<a>");
    EXPECT_FALSE(fs::exists(dir_ / "report.xml")) << "half a report is visible";
    file.write("</a>");
    file.close();
    EXPECT_EQ(test::readText(dir_ / "report.xml"), "<a></a>");
    EXPECT_EQ(names(), std::vector<std::string>{"report.xml"});
}

TEST_F(Output, EarlierReportStaysUntilTheNewOneIsComplete)
{
    write("report.xml", "earlier");
    {
        OutputFile file(path("report.xml"), {});
        file.write("later");
        EXPECT_EQ(test::readText(dir_ / "report.xml"), "earlier");
        file.close();
    }
    EXPECT_EQ(test::readText(dir_ / "report.xml"), "later");
    EXPECT_EQ(names(), std::vector<std::string>{"report.xml"});
}

// A run that stops after its reports were opened (a library found unusable) leaves the
// earlier report as it was, and nothing of its own.
TEST_F(Output, NeverCompletedLeavesNothingBehind)
{
    write("report.xml", "earlier");
    {
        OutputFile file(path("report.xml"), {});
        OutputFile fresh(path("new.csv"), {});
        file.write("half");
    }
    EXPECT_EQ(test::readText(dir_ / "report.xml"), "earlier");
    EXPECT_EQ(names(), std::vector<std::string>{"report.xml"});
}

// A library may change the current folder; the report still lands where it was asked for.
TEST_F(Output, LandsWhereItWasAskedWhateverTheCurrentFolder)
{
    fs::current_path(dir_);
    OutputFile file("report.xml", {});
    fs::create_directories(dir_ / "elsewhere");
    fs::current_path(dir_ / "elsewhere");
    file.write("x");
    file.close();
    EXPECT_EQ(test::readText(dir_ / "report.xml"), "x");
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "report.xml"));
    EXPECT_EQ(absolutePath("saved"), kalmoro::utf8Text(dir_ / "elsewhere" / "saved"));
}

TEST_F(Output, RefusesAFolderAnInputAndAnotherReportsFile)
{
    write("list.txt", "account A\n");
    const auto list = identityOf(path("list.txt"));
    ASSERT_TRUE(list);
    EXPECT_THROW(OutputFile(path("list.txt"), {list}), kalmoro::ActionError);
    EXPECT_THROW(OutputFile(kalmoro::utf8Text(dir_), {}), kalmoro::ActionError);
    EXPECT_THROW(OutputFile(path("missing/report.xml"), {}), kalmoro::ActionError);
    const OutputFile junit(path("report.xml"), {});
    try {
        OutputFile timing(path("./report.xml"), {}, {&junit});
        ADD_FAILURE() << "one file taken for two reports";
    } catch (const kalmoro::ActionError& e) {
        EXPECT_NE(std::string(e.what()).find("It is also"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::readText(dir_ / "list.txt"), "account A\n");
}

class OutputForged : public Output, public ::testing::WithParamInterface<test::Forged> {};

// The new report has no name that anything could reach before it is whole and takes the
// report's own: on Linux it has none at all, on Windows no other process may open it.
TEST_P(OutputForged, NoNameReachesTheNewReport) { test::noNameReachesTheNewReport(dir_, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Forgeries, OutputForged, ::testing::ValuesIn(test::kForgeries),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalmoro::scenarios
