// The session's life, on a clock the test moves; through the five functions.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "MovableClock.h"
#include "pk_Kalmoro.h"

namespace kalmoro::sim::test {
namespace {

using namespace std::chrono_literals;

// Opens the session the cases start from. The error text is dropped, but the call is still given a
// full field to write it to.
bool logIn()
{
    char blad[KALMORO_TEXT_FIELD];
    return Kalmoro_Login("TEST", "qwerty!@#", "123456789", 1, 0, blad) != 0;
}

struct Checked {
    std::uint8_t status;
    std::uint16_t length;
};

Checked checkInsured()
{
    auto record = std::make_unique<TWynikSprawdzenia>();
    auto buffer = std::make_unique<char[]>(KALMORO_CONFIRMATION_MAX);
    // Neither this length nor the 0xAA bytes in the record match an expected answer, so an output
    // the library left alone is noticed.
    std::uint16_t length = 0xAAAA;
    std::memset(record.get(), 0xAA, sizeof *record);
    Kalmoro_Sprawdz("79060804378", record.get(), buffer.get(), &length);
    return {record->Status, length};
}

enum class Call { Check, Login, Logout };

struct Step {
    std::chrono::milliseconds wait;  // since the step before
    Call call;
    std::uint8_t status = 0;  // of a check
};

struct LifeCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const LifeCase& c, std::ostream* os) { *os << c.name; }

class SessionLife : public ::testing::TestWithParam<LifeCase> {
protected:
    void SetUp() override
    {
        // The clock is set before the login, so the session begins at a known instant and the
        // first step's wait counts from it.
        setClock(std::chrono::sys_days{std::chrono::December / 15 / 2026} + 9h);
        Kalmoro_Create();
        // A fatal failure here keeps the test body from running, so no case is judged without a
        // session.
        ASSERT_TRUE(logIn());
    }
    void TearDown() override { Kalmoro_Destroy(); }
};

// Replays a case's steps on the movable clock. Each wait passes before its call, so a step shows
// the session as it is after that much silence.
TEST_P(SessionLife, EndsFourteenMinutesAfterTheLastCall)
{
    int n = 0;
    for (const Step& step : GetParam().steps) {
        ++n;
        advanceClock(step.wait);
        if (step.call == Call::Login) {
            ASSERT_TRUE(logIn()) << "step " << n;
        } else if (step.call == Call::Logout) {
            Kalmoro_Logout();
        } else {
            const Checked c = checkInsured();
            EXPECT_EQ(c.status, step.status) << "step " << n;
            if (c.status == KALMORO_BLAD) {
                // An ended session must give no document along with the error status.
                EXPECT_EQ(c.length, 0) << "step " << n;
            } else {
                EXPECT_GT(c.length, 0) << "step " << n;
            }
        }
    }
}

constexpr auto kOk = KALMORO_UBEZPIECZONY;
constexpr auto kGone = KALMORO_BLAD;
constexpr std::chrono::milliseconds kLife = 14min;

// The limit is inclusive: exactly 14 minutes still answers, one millisecond more does not. A good
// check restarts the time, so 10 + 10 + 14 minutes passes although 34 have gone by since the
// login. A check that comes too late does not revive the session; only a login does. After the
// clock goes back two hours, the next check succeeds and the 14 minutes count from that earlier
// time.
const LifeCase kLifeCases[] = {
    {"AtOnce", {{0ms, Call::Check, kOk}}},
    {"AMillisecondBeforeTheEnd", {{kLife - 1ms, Call::Check, kOk}}},
    {"AtExactlyFourteenMinutes", {{kLife, Call::Check, kOk}}},
    {"AMillisecondTooLate", {{kLife + 1ms, Call::Check, kGone}}},
    {"AnHourLate", {{60min, Call::Check, kGone}}},
    {"EachCheckStartsTheTimeAfresh",
     {{10min, Call::Check, kOk}, {10min, Call::Check, kOk}, {kLife, Call::Check, kOk}}},
    {"GoneUntilTheNextLogin",
     {{15min, Call::Check, kGone}, {0ms, Call::Check, kGone}, {0ms, Call::Login},
      {0ms, Call::Check, kOk}}},
    {"ALoginStartsTheTimeAfresh",
     {{10min, Call::Login}, {10min, Call::Check, kOk}, {kLife + 1ms, Call::Check, kGone}}},
    {"LoggingOutEndsItAtOnce", {{0ms, Call::Logout}, {0ms, Call::Check, kGone}}},
    {"AClockSetBackIsNoTimePassed",
     {{-2h, Call::Check, kOk}, {kLife, Call::Check, kOk}, {kLife + 1ms, Call::Check, kGone}}},
};

INSTANTIATE_TEST_SUITE_P(Simulator, SessionLife, ::testing::ValuesIn(kLifeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalmoro::sim::test
