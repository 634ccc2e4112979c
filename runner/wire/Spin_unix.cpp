#include "Spin.h"

#include <sched.h>

#include <algorithm>

namespace kalmoro::scenarios {
namespace {

// A wake-up from another CPU costs about 100 us on a virtual machine (the sleeping CPU is
// halted and woken through the host), twenty times a call of the stand-in. So each side
// first looks for the other's next frame without sleeping, for about as long as the other
// side takes between two frames; on one CPU that would only take the time from the other.
constexpr auto kSpin = std::chrono::microseconds(300);

bool severalCpus()
{
    static const bool several = [] {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) >= 2;
    }();
    return several;
}

}  // namespace

bool spinFor(pollfd* fds, nfds_t count, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    if (!severalCpus()) return false;
    const auto until = std::min(std::chrono::steady_clock::now() + kSpin, deadline.value_or(std::chrono::steady_clock::time_point::max()));
    do {
        if (::poll(fds, count, 0) > 0) return true;
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

}  // namespace kalmoro::scenarios
