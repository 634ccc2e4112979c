// The simulator's one source of the time of day. The library takes it from the system clock;
// its tests link a clock of their own in its place (tests/MovableClock.h).
#pragma once

#include <chrono>

namespace kalmoro::sim {

std::chrono::system_clock::time_point now();

}  // namespace kalmoro::sim
