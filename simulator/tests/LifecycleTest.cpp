/*
 * Calls the library before creation, after destruction and before login, and expects orderly
 * refusals. The fixture destroys the library on both sides of each test, so no session leaks into
 * the next. Two helpers hold what a refusal looks like: a login fails with a fixed text, a check
 * gives an error status and no document.
 */
#include <string>

#include "SimulatorCalls.h"

namespace kalmoro::sim::test {
namespace {

const std::string kNotInitialised = "Biblioteka nie została zainicjowana.";

void expectRefusedAsUninitialised()
{
    // These parameters are accepted once the library is created, so the refusal can only come from
    // its state.
    const LoginReply reply = login("TEST", kPassword, "123456789", 1, false);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, cp1250(kNotInitialised));
}

void expectCheckIsAnError()
{
    const CheckReply reply = check("79060804378");
    EXPECT_EQ(reply.record.Status, KALMORO_BLAD);
    EXPECT_EQ(reply.length, 0);
}

// These tests drive creation themselves, so they start from a destroyed library.
class SimulatorLifecycle : public ::testing::Test {
protected:
    void SetUp() override { Kalmoro_Destroy(); }
    void TearDown() override { Kalmoro_Destroy(); }
};

TEST_F(SimulatorLifecycle, NothingWorksBeforeCreate)
{
    Kalmoro_Logout();
    expectRefusedAsUninitialised();
    expectCheckIsAnError();
}

TEST_F(SimulatorLifecycle, NothingWorksAfterDestroy)
{
    Kalmoro_Create();
    ASSERT_TRUE(login("TEST", kPassword, "123456789", 1, false).ok);
    Kalmoro_Destroy();
    expectCheckIsAnError();
    expectRefusedAsUninitialised();
    // Destroying twice must be harmless.
    Kalmoro_Destroy();
    expectCheckIsAnError();
}

TEST_F(SimulatorLifecycle, SecondCreateStartsAfresh)
{
    Kalmoro_Create();
    ASSERT_TRUE(login("TEST", kPassword, "123456789", 1, false).ok);
    // No Destroy in between: the second Create alone must drop the session.
    Kalmoro_Create();
    expectCheckIsAnError();
    EXPECT_TRUE(login("TEST", kPassword, "123456789", 1, false).ok);
}

TEST_F(SimulatorLifecycle, CheckBeforeLoginIsAnErrorWithEmptyNames)
{
    Kalmoro_Create();
    Kalmoro_Logout();
    const CheckReply reply = check("79060804378");
    EXPECT_EQ(reply.record.Status, KALMORO_BLAD);
    EXPECT_EQ(reply.length, 0);
    // check() fills the record with 0xAA first, so empty names mean the library wrote them.
    EXPECT_EQ(reply.imie(), "");
    EXPECT_EQ(reply.nazwisko(), "");
}

}  // namespace
}  // namespace kalmoro::sim::test
