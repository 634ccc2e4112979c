// A save that fails leaves the older file byte for byte, no stray file and no success
// message; the error names the file and the system's reason.
#include "SaveFixture.h"

namespace kalmoro {
namespace {

using namespace test;

TEST_F(FailedSaveTest, FolderThatDoesNotExist)
{
    const fs::path missing = dir / "missing";
    TesterActions act(form, missing.string());
    const std::string error = failingCheck(act);
    const std::string prefix =
        "Cannot create file \"" + (missing / "Potwierdzenie_eWUS.xml").string() + "\". ";
    EXPECT_EQ(error.substr(0, prefix.size()), prefix);
    EXPECT_GT(error.size(), prefix.size());
    EXPECT_EQ(error.find_last_not_of(" \r\n."), error.size() - 1) << error;
    expectNothingLost(dir);
}

}  // namespace
}  // namespace kalmoro
