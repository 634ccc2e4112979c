// The signals a worker starts with at their defaults and a library must leave as it found
// them: the runner's start of the worker sets each so, and the worker's host state watches
// each across every call.
#pragma once

#include <signal.h>

namespace kalmoro::scenarios {

struct WorkerSignal {
    int number;
    const char* name;
};
inline constexpr WorkerSignal kWorkerSignals[] = {
    {SIGPIPE, "SIGPIPE"}, {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGCHLD, "SIGCHLD"}};

}  // namespace kalmoro::scenarios
