// The five functions called across a real library boundary (the scripted fake as
// libKalmoro.so or Kalmoro.dll): every argument arrives as sent and every answer comes
// back whole, which a wrong calling convention or record packing would break.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_kalmoro.h"
#include "pk_Kalmoro.h"

namespace {

// The fake keeps its answers and recorded calls between tests, so each test starts from a reset
// and can count calls from index 0.
class BoundaryTest : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(BoundaryTest, LoginArgumentsArriveInOrderAndTheAnswerComesBack)
{
    // The literal is split because a hex escape takes every hex digit that follows it: the d would
    // otherwise become part of \xB9.
    fake::answerLogin({0, "B\xB3\xB9" "d logowania"});
    char blad[KALMORO_TEXT_FIELD];
    // With no zero byte in the buffer beforehand, the string comparison holds only if the
    // terminator was written too.
    std::memset(blad, 'x', sizeof blad);

    const KalmoroBool ok = Kalmoro_Login("TEST", "qwerty!@#", "", 16, 1, blad);

    EXPECT_EQ(ok, 0);
    EXPECT_STREQ(blad, "B\xB3\xB9" "d logowania");
    ASSERT_EQ(fake::calls().size(), 1u);
    const fake::Call& c = fake::calls()[0];
    EXPECT_EQ(c.fn, fake::Fn::Login);
    ASSERT_EQ(c.texts.size(), 3u);
    EXPECT_EQ(c.texts[0], "TEST");
    EXPECT_EQ(c.texts[1], "qwerty!@#");
    EXPECT_EQ(c.texts[2], "");
    EXPECT_EQ(c.oddzial, 16);
    EXPECT_EQ(c.lekarz, 1);

    fake::answerLogin({1, ""});
    // The smallest 32-bit number, written as a subtraction because 2147483648 does not fit an int.
    // It shows that the sign survives, and the other flag value shows that neither is fixed.
    EXPECT_EQ(Kalmoro_Login("a", "b", "c", -2147483647 - 1, 0, blad), 1);
    EXPECT_EQ(fake::calls()[1].oddzial, -2147483647 - 1);
    EXPECT_EQ(fake::calls()[1].lekarz, 0);
}

TEST_F(BoundaryTest, CheckFillsTheRecordTheBufferAndTheLength)
{
    // The longest name that fits: 255 characters and the terminator fill the 256 bytes, and one
    // byte more would land in Nazwisko.
    const std::string longName(255, '\xB9');
    fake::answerCheck({fake::record(KALMORO_NIEUBEZPIECZONY, longName, "Nazwisko"),
                       std::string(KALMORO_CONFIRMATION_MAX, 'c'),
                       static_cast<std::uint16_t>(KALMORO_CONFIRMATION_MAX)});
    TWynikSprawdzenia wynik{};
    static char potwierdzenie[KALMORO_CONFIRMATION_MAX + 1];
    // A guard byte just past the 5120 the library may fill; it must still be there after the call.
    potwierdzenie[KALMORO_CONFIRMATION_MAX] = '!';
    std::uint16_t dlugosc = 0;

    Kalmoro_Sprawdz("79060804378", &wynik, potwierdzenie, &dlugosc);

    EXPECT_EQ(wynik.Status, KALMORO_NIEUBEZPIECZONY);
    EXPECT_EQ(std::string(wynik.Imie), longName);
    EXPECT_EQ(wynik.Imie[255], '\0');
    EXPECT_STREQ(wynik.Nazwisko, "Nazwisko");
    // 5120 is 0x1400, so the length needs both of its bytes: with only the low one written it
    // would stay 0.
    EXPECT_EQ(dlugosc, KALMORO_CONFIRMATION_MAX);
    EXPECT_EQ(potwierdzenie[0], 'c');
    EXPECT_EQ(potwierdzenie[KALMORO_CONFIRMATION_MAX - 1], 'c');
    EXPECT_EQ(potwierdzenie[KALMORO_CONFIRMATION_MAX], '!');
    ASSERT_EQ(fake::calls().size(), 1u);
    EXPECT_EQ(fake::calls()[0].texts.at(0), "79060804378");
}

// The return type and arguments give nothing to compare here, so the record of calls is the
// evidence that each name reached its own function.
TEST_F(BoundaryTest, FunctionsWithoutArgumentsAreCalledInOrder)
{
    Kalmoro_Create();
    Kalmoro_Logout();
    Kalmoro_Destroy();
    EXPECT_EQ(fake::functionsCalled(),
              (std::vector{fake::Fn::Create, fake::Fn::Logout, fake::Fn::Destroy}));
}

}  // namespace
