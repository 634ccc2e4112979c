// The check against a library that sets nothing at all: whatever the record held before
// the call must not read as an answer.
#include <cstring>
#include <gtest/gtest.h>

#include "CheckAnswer.h"
#include "RecordingForm.h"
#include "TesterActions.h"
#include "pk_Kalmoro.h"

namespace {

// Copy of the record as the library found it on entry, kept here because the original belongs to
// the caller.
TWynikSprawdzenia received{};
// This flag and the length below start at the opposite of what the test expects, so a check that
// never reached the library would fail.
bool bufferZeroed = false;
std::uint16_t lengthReceived = 1;

}  // namespace

extern "C" {
// These definitions take the place of the library at link time. The ones the test does not need
// are there only so that the program links.
void KALMORO_CALL Kalmoro_Create() {}
void KALMORO_CALL Kalmoro_Destroy() {}
void KALMORO_CALL Kalmoro_Logout() {}
KalmoroBool KALMORO_CALL Kalmoro_Login(const char*, const char*, const char*, std::int32_t,
                                       KalmoroBool, char*)
{
    return 0;
}
void KALMORO_CALL Kalmoro_Sprawdz(const char*, TWynikSprawdzenia* Wynik, char* Potwierdzenie,
                                  std::uint16_t* Dlugosc)
{
    // The arguments are only read, never written, so whatever the caller prepared is also what it
    // gets back as the answer.
    std::memcpy(&received, Wynik, sizeof received);
    bufferZeroed = true;
    for (std::size_t i = 0; i < KALMORO_CONFIRMATION_MAX; ++i)
        bufferZeroed = bufferZeroed && Potwierdzenie[i] == 0;
    lengthReceived = *Dlugosc;
}
}

namespace kalmoro {
namespace {

TEST(SilentLibrary, CheckThatSetsNothingAddsNothing)
{
    test::RecordingForm form;
    form.memo = {"earlier line"};
    TesterActions actions(form, "unused folder");
    actions.BitBtn2Click();

    // The earlier line is gone although no answer came: the check clears the memo in any case and
    // then finds nothing to add.
    EXPECT_TRUE(form.memo.empty());
    EXPECT_TRUE(form.messages.empty());
    EXPECT_EQ(received.Status, kStatusUnset);
    // Feeds the captured record straight to the reader, which shows that the unset status itself
    // yields no lines, apart from what the form did.
    EXPECT_TRUE(readCheckAnswer(received, {}, 0).memoLines.empty());
    EXPECT_EQ(received.Imie[0], '\0');
    EXPECT_EQ(received.Nazwisko[0], '\0');
    EXPECT_TRUE(bufferZeroed);
    EXPECT_EQ(lengthReceived, 0);
}

}  // namespace
}  // namespace kalmoro
