// Where glibc's transliteration gives several characters, the library gets '?'.
#include "AnsiText.h"

#include <gtest/gtest.h>

namespace kalmoro {
namespace {

TEST(ToAnsiOnLinux, TransliterationIsTakenOnlyWhenItIsOneCharacter)
{
    const struct {
        const char* utf8;
        const char* ansi;
    } cases[] = {
        {"½", "?"},
        {"æ", "?"},
        {"ß", "\xDF"},  // in CP1250 itself
        {"ﬁ", "?"},
        {"Å", "A"},
        {"ø", "o"},
    };
    for (const auto& c : cases) EXPECT_EQ(toAnsi(c.utf8), c.ansi) << c.utf8;
}

}  // namespace
}  // namespace kalmoro
