// The worker's end of its channels to the runner, and what ties the worker to the runner:
// its life, and the report of its death.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "WorkerOrders.h"

namespace kalmoro::scenarios {

class WorkerChannel {
public:
    // The channels the orders name; nullopt when they name none this process holds.
    static std::optional<WorkerChannel> open(const WorkerOrders& orders);
    // The next whole request's bytes; nullopt at the end of the requests.
    std::optional<std::string> receive(std::size_t bytes);
    // A runner gone ends the worker.
    void send(std::string_view bytes);

    std::intptr_t requests = -1;
    std::intptr_t answers = -1;
};

// Ties the worker's life to the runner's, and where it is seen through the system's /proc
// (a sandbox refused one of its own) makes it undumpable, out of the other worker's reach.
void bindToRunner(const WorkerOrders& orders);
// A fatal signal or an unhandled exception on any thread tells the runner on `answers`
// which thread died, and ends the worker at once, never waiting for a debugger. The
// calling thread is the one that makes the library's calls.
void armCrashReport(const WorkerChannel& channel);
// Puts the crash report back in place after a library call; true when the library had
// replaced it.
bool rearmCrashReport();

}  // namespace kalmoro::scenarios
