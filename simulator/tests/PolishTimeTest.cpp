// Polish time, on both sides of each change of the clocks, whatever the local zone.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "LocalZone.h"
#include "PolishTime.h"

namespace kalmoro::sim::test {
namespace {

using namespace std::chrono;

// One instant in UTC and the two texts polishStamp must give for it. The date carries its own
// offset, so it changes with the clocks as well.
struct TimeCase {
    const char* name;
    sys_time<milliseconds> utc;
    std::string dateTime;
    std::string date;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

// Adds the time of day to a calendar date as plain durations, so neither the C runtime nor the
// local zone has a say in the instant.
sys_time<milliseconds> utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms)
{
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
           milliseconds{ms};
}

// Far from Poland on either side; the answer must not change.
constexpr const char* kZones[] = {"XYZ-14", "ABC+11"};

class PolishTimeTable : public ::testing::TestWithParam<TimeCase> {};

TEST_P(PolishTimeTable, IsThePolishWallClockWithItsOffset)
{
    const TimeCase& c = GetParam();
    // The zones are UTC+14 and UTC-11, 25 hours apart, so their local dates always differ. Code
    // that slipped into local time could not give the right date under both.
    for (const char* zone : kZones) {
        // Must be a named object: it keeps the zone until the end of the iteration, while a
        // temporary would put the old one back at once.
        const LocalZone local(zone);
        const sim::Stamp stamp = sim::polishStamp(c.utc);
        EXPECT_EQ(stamp.dateTime, c.dateTime) << "TZ=" << zone;
        EXPECT_EQ(stamp.date, c.date) << "TZ=" << zone;
    }
}

// Both changes fall at 01:00 UTC on the last Sunday of the month. On 29 March 2026,
// 01:59:59.999+01:00 is followed by 03:00:00.000+02:00, so no time starts with 02. On 25 October,
// 02:59:59.999+02:00 is followed by 02:00:00.000+01:00, and only the offset tells the two hours
// apart. Other rows put that Sunday on the 31st, or test a Sunday one week too early.
// BeforeTheEpoch is -1 ms, which must be split into days by rounding down, not towards zero.
const TimeCase kTimeCases[] = {
    {"Winter", utc(2026, 12, 15, 9, 31, 6, 756), "2026-12-15T10:31:06.756+01:00", "2026-12-15+01:00"},
    {"Summer", utc(2026, 7, 1, 12, 0, 0, 5), "2026-07-01T14:00:00.005+02:00", "2026-07-01+02:00"},
    {"LastMillisecondBeforeSpringForward", utc(2026, 3, 29, 0, 59, 59, 999),
     "2026-03-29T01:59:59.999+01:00", "2026-03-29+01:00"},
    {"SpringForward", utc(2026, 3, 29, 1, 0, 0, 0), "2026-03-29T03:00:00.000+02:00", "2026-03-29+02:00"},
    {"SundayBeforeTheLastOfMarch", utc(2026, 3, 22, 12, 0, 0, 0), "2026-03-22T13:00:00.000+01:00",
     "2026-03-22+01:00"},
    {"LastMillisecondBeforeFallBack", utc(2026, 10, 25, 0, 59, 59, 999),
     "2026-10-25T02:59:59.999+02:00", "2026-10-25+02:00"},
    {"FallBack", utc(2026, 10, 25, 1, 0, 0, 0), "2026-10-25T02:00:00.000+01:00", "2026-10-25+01:00"},
    {"SpringForwardOnTheThirtyFirst", utc(2024, 3, 31, 1, 0, 0, 0), "2024-03-31T03:00:00.000+02:00",
     "2024-03-31+02:00"},
    {"StillWinterOnTheThirtyFirstAtNight", utc(2024, 3, 31, 0, 30, 0, 0),
     "2024-03-31T01:30:00.000+01:00", "2024-03-31+01:00"},
    {"FallBackOnTheThirtyFirst", utc(2021, 10, 31, 1, 0, 0, 0), "2021-10-31T02:00:00.000+01:00",
     "2021-10-31+01:00"},
    {"SummerUntilTheLastSundayOfOctober", utc(2021, 10, 24, 12, 0, 0, 0),
     "2021-10-24T14:00:00.000+02:00", "2021-10-24+02:00"},
    {"NewYearComesAnHourEarly", utc(2026, 12, 31, 23, 30, 0, 0), "2027-01-01T00:30:00.000+01:00",
     "2027-01-01+01:00"},
    {"MidnightInSummer", utc(2026, 6, 30, 22, 0, 0, 0), "2026-07-01T00:00:00.000+02:00",
     "2026-07-01+02:00"},
    {"LeapDay", utc(2028, 2, 29, 22, 59, 59, 999), "2028-02-29T23:59:59.999+01:00", "2028-02-29+01:00"},
    {"AfterLeapDay", utc(2028, 2, 29, 23, 0, 0, 0), "2028-03-01T00:00:00.000+01:00", "2028-03-01+01:00"},
    {"BeforeTheEpoch", utc(1969, 12, 31, 23, 59, 59, 999), "1970-01-01T00:59:59.999+01:00",
     "1970-01-01+01:00"},
};

INSTANTIATE_TEST_SUITE_P(Simulator, PolishTimeTable, ::testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PolishTime, SubMillisecondsAreCutNotRounded)
{
    // 756 ms and 999 µs: rounding would give .757, cutting gives .756.
    const auto t = utc(2026, 12, 15, 9, 31, 6, 756) + microseconds{999};
    // The sum counts microseconds; the cast brings it to the system clock's own unit, which
    // differs between platforms.
    EXPECT_EQ(sim::polishStamp(time_point_cast<system_clock::duration>(t)).dateTime,
              "2026-12-15T10:31:06.756+01:00");
}

}  // namespace
}  // namespace kalmoro::sim::test
