// What only a Windows build of a library can get wrong: its functions' names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "LoadedKalmoro.h"
#include "ProgramFile.h"
#include "Utf8Path.h"

namespace kalmoro::scenarios {
namespace {

std::string utf8BesideTests(const char* name)
{
    return kalmoro::utf8Text(std::filesystem::path(kalmoro::programFile().folder) / name);
}

// A build without a .def file exports _Kalmoro_Login@24, which no caller binds.
TEST(LoadedKalmoro, SaysWhatTheFunctionsAreCalledInstead)
{
    const LoadedKalmoro loaded(utf8BesideTests(KALMORO_DECORATED_FILE));
    EXPECT_NE(loaded.fault().find("has no function Kalmoro_Create, Kalmoro_Destroy, Kalmoro_Login"),
              std::string::npos)
        << loaded.fault();
    EXPECT_NE(loaded.fault().find("it exports _Kalmoro_Create@0, _Kalmoro_Destroy@0, _Kalmoro_Login@24"),
              std::string::npos)
        << loaded.fault();
    EXPECT_NE(loaded.fault().find("without a .def file or --kill-at"), std::string::npos) << loaded.fault();
}

TEST(LoadedKalmoro, SaysItsDllMainFailed)
{
    const LoadedKalmoro loaded(utf8BesideTests(KALMORO_REFUSES_TO_LOAD_FILE));
    EXPECT_NE(loaded.fault().find("its DllMain failed as it was loaded"), std::string::npos) << loaded.fault();
}

}  // namespace
}  // namespace kalmoro::scenarios
