#include "PolishTime.h"

#include <cstdio>

namespace kalmoro::sim {
namespace {

using namespace std::chrono;

// 01:00 UTC on the last Sunday of the month.
sys_seconds lastSundayAtOneUtc(year y, month m)
{
    return sys_days{y / m / Sunday[last]} + hours{1};
}

}  // namespace

// Poland keeps the European Union's summer time: from 01:00 UTC on the last Sunday of March
// to 01:00 UTC on the last Sunday of October. The rule is computed rather than read from
// zone data because MinGW's runtime has no such data and g++ 12 has no std::chrono zones;
// it is right for every date the simulator stamps, which is always now.
int polishOffsetMinutes(system_clock::time_point when)
{
    const sys_seconds t = floor<seconds>(when);
    const year y = year_month_day{floor<days>(t)}.year();
    const bool summer = t >= lastSundayAtOneUtc(y, March) && t < lastSundayAtOneUtc(y, October);
    return summer ? 120 : 60;
}

Stamp polishStamp(system_clock::time_point when)
{
    const int offset = polishOffsetMinutes(when);
    const auto local = floor<milliseconds>(when) + minutes{offset};
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> time{local - day};

    char zone[16] = {};
    std::snprintf(zone, sizeof zone, "+%02d:%02d", offset / 60, offset % 60);
    char date[32] = {};
    std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    char clock[48] = {};
    std::snprintf(clock, sizeof clock, "T%02d:%02d:%02d.%03d", static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                  static_cast<int>(time.subseconds().count()));
    return {std::string(date) + clock + zone, std::string(date) + zone};
}

}  // namespace kalmoro::sim
