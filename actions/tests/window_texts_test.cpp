/*
 * Checks two small text rules of the window: the title made from the executable's file name, and
 * the full stop added to an error text.
 */
#include "WindowTexts.h"

#include <gtest/gtest.h>

namespace kalmoro {
namespace {

// The name is cut at its first dot, so "KALMORO.TESTER.bin" leaves "KALMORO". The first letter
// keeps its case and the rest is lower-cased, Polish letters included.
TEST(ApplicationTitle, FromExecutableFileName)
{
    const struct {
        const char* fileName;
        const char* title;
    } cases[] = {
        {"Kalmoro_Tester", "Kalmoro_tester"},
        {"Kalmoro_Tester.exe", "Kalmoro_tester"},
        {"KALMORO.TESTER.bin", "Kalmoro"},
        {"kalmoro_Tester", "kalmoro_tester"},
        {"ŁÓDŹ_Tester", "Łódź_tester"},
        {".hidden", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(applicationTitle(c.fileName), c.title) << c.fileName;
}

TEST(ApplicationTitle, ByteThatIsNotUtf8IsKept)
{
    EXPECT_EQ(applicationTitle("A\xFF" "BC"), "A\xFF" "bc");
}

// The last character is compared by code: '"', ')' and '-' come before '.', so they get no stop,
// while '/', digits and letters come after it and do.
TEST(ErrorBoxText, AddsFullStopAfterCharactersBeyondIt)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"No such file or directory", "No such file or directory."},
        {"Kod 5", "Kod 5."},
        {"Błąd", "Błąd."},
        {"gotowe.", "gotowe."},
        {"ścieżka/", "ścieżka/."},
        {"w \"pliku\"", "w \"pliku\""},
        {"(nawias)", "(nawias)"},
        {"koniec-", "koniec-"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(errorBoxText(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace kalmoro
