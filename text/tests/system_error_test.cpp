#include "SystemError.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace kalmoro {
namespace {

TEST(SystemReason, EndsWithoutStopsOrLineBreaks)
{
    const struct {
        const char* reason;
        const char* shown;
    } cases[] = {
        {"Access is denied.\r\n", "Access is denied"},
        {"Odmowa dostępu. \r\n", "Odmowa dostępu"},
        {"Permission denied", "Permission denied"},
        {"Wait... done...", "Wait... done"},
        {"v1.2 failed\t\n", "v1.2 failed"},
        {". \r\n.", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutTrailingStops(c.reason), c.shown) << c.reason;

    for (const unsigned long code : {1ul, 2ul, 3ul, 5ul, 13ul, 21ul}) {
        const std::string reason = systemReason(code);
        ASSERT_FALSE(reason.empty()) << code;
        EXPECT_EQ(reason.find_last_not_of(" \t\r\n."), reason.size() - 1) << code;
    }
}

TEST(FileError, NamesThePathAndTheReason)
{
    const std::string path = "/x/Potwierdzenie_eWUS.xml";
    EXPECT_EQ(std::string(fileError("Cannot create file", path, ENOENT).what()),
              "Cannot create file \"" + path + "\". " + systemReason(ENOENT));
}

}  // namespace
}  // namespace kalmoro
