#include "Clock.h"

namespace sim {

std::chrono::system_clock::time_point now()
{
    return std::chrono::system_clock::now();
}

}  // namespace sim
