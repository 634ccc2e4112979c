/*
 * Reads the system clock afresh on each call and caches nothing.
 */
#include "Clock.h"

namespace kalmoro::sim {

std::chrono::system_clock::time_point now()
{
    return std::chrono::system_clock::now();
}

}  // namespace kalmoro::sim
