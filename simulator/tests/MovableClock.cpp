#include "MovableClock.h"

#include "Clock.h"

namespace simtest {
namespace {

std::chrono::system_clock::time_point& current()
{
    static std::chrono::system_clock::time_point t = std::chrono::system_clock::now();
    return t;
}

}  // namespace

void setClock(std::chrono::system_clock::time_point when) { current() = when; }
void advanceClock(std::chrono::system_clock::duration by) { current() += by; }

}  // namespace simtest

namespace sim {

std::chrono::system_clock::time_point now() { return simtest::current(); }

}  // namespace sim
