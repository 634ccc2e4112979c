// The internal tests' stand-in for the simulator's clock: it stays where it is set.
#pragma once

#include <chrono>

namespace kalmoro::sim::test {

void setClock(std::chrono::system_clock::time_point when);
void advanceClock(std::chrono::system_clock::duration by);

}  // namespace kalmoro::sim::test
