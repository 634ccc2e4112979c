// What a worker is told on its command line: the runner builds it and the worker reads it,
// both through this one type, so that each field is a number from the moment it is known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kalmoro::scenarios {

struct WorkerOrders {
    std::string library;
    // The channels as the system numbers what the worker inherits: a descriptor on Linux,
    // a handle on Windows (whose handles a 32-bit number holds, in either bitness).
    std::uint32_t requests = 0;
    std::uint32_t answers = 0;
    std::uint32_t parent = 0;  // the runner's process id, so that a worker it never started ends

    std::vector<std::string> arguments() const;  // after the program's own path
    // nullopt unless the arguments are exactly such orders.
    static std::optional<WorkerOrders> parse(int argc, const char* const* argv);
    bool operator==(const WorkerOrders&) const = default;
};
inline constexpr char kWorkerFlag[] = "--worker";

}  // namespace kalmoro::scenarios
