// Each side's short look for the other's next frame before it sleeps.
#pragma once

#include <poll.h>

#include <chrono>
#include <optional>

namespace kalmoro::scenarios {

// Polls `fds` without sleeping until one is ready or a short spin has lasted (not past
// `deadline`); true when one is ready. Only where this process may use two CPUs or more.
bool spinFor(pollfd* fds, nfds_t count, std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace kalmoro::scenarios
