/*
 * Defines the simulator's now() over a stored time that moves only through setClock and
 * advanceClock, so tests can cross deadlines without waiting. Until set, it holds the real time of
 * its first use.
 */
#include "MovableClock.h"

#include "Clock.h"

namespace kalmoro::sim::test {
namespace {

std::chrono::system_clock::time_point& current()
{
    static std::chrono::system_clock::time_point t = std::chrono::system_clock::now();
    return t;
}

}  // namespace

void setClock(std::chrono::system_clock::time_point when) { current() = when; }
void advanceClock(std::chrono::system_clock::duration by) { current() += by; }

}  // namespace kalmoro::sim::test

namespace kalmoro::sim {

std::chrono::system_clock::time_point now() { return test::current(); }

}  // namespace kalmoro::sim
