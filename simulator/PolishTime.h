// Time stamps of the service's documents: Polish time with its offset, whatever the
// machine's own time zone.
#pragma once

#include <chrono>
#include <string>

namespace kalmoro::sim {

struct Stamp {
    std::string dateTime;  // 2026-12-15T10:31:06.756+01:00
    std::string date;      // 2026-12-15+01:00
};

// Minutes east of UTC in Poland at that instant: 60, or 120 in summer time.
int polishOffsetMinutes(std::chrono::system_clock::time_point when);

Stamp polishStamp(std::chrono::system_clock::time_point when);

}  // namespace kalmoro::sim
