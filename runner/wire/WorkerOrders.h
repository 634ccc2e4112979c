// What a worker is told on its command line: the runner builds it, the worker reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kalmoro::scenarios {

struct WorkerOrders {
    std::string library;
    std::string requests;  // the channels, as the system names an inherited descriptor or handle
    std::string answers;
    std::string parent;    // the runner's process id, so that a worker it never started ends

    std::vector<std::string> arguments() const;  // after the program's own path
    static std::optional<WorkerOrders> parse(int argc, const char* const* argv);
};
inline constexpr char kWorkerFlag[] = "--worker";

}  // namespace kalmoro::scenarios
