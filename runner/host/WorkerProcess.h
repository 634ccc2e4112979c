// The process the library lives in: this program started again as a worker, which loads the
// library and makes one call per request. The worker and everything it starts are one unit
// (on Linux its sandbox's PID namespace under an init of the runner's, or without one a
// process group; on Windows a job object) that ends with it and never outlives
// the runner. The requests go on one pipe and the answers come back on another (the library
// may print to standard output, which goes to the runner's standard error).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Usage.h"
#include "WorkerOrders.h"

namespace kalmoro::scenarios {

using Deadline = std::chrono::steady_clock::time_point;

class WorkerProcess {
public:
    // Starts `program` as the worker of `library`. Throws kalmoro::ActionError.
    WorkerProcess(const std::string& program, const std::string& library);
    ~WorkerProcess();  // ends the unit and reaps the worker
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // False when the worker's end of the requests is gone.
    bool send(std::string_view bytes);
    // No more requests: the worker ends once it has read them all.
    void closeRequests();

    enum class Event {
        Data,         // appended to `into`
        Closed,       // the answer channel reached its end, the worker may still run
        Ended,        // the worker's process has exited (whatever still holds its channel)
        TimedOut,
        Interrupted,  // the runner got SIGINT or SIGTERM (Ctrl+C, Ctrl+Break on Windows)
    };
    // Waits for the first of these until `deadline` (nullopt: as long as it takes). Data
    // already waiting comes before the worker's end.
    Event wait(std::string& into, std::optional<Deadline> deadline);
    // Waits only for the worker's end.
    bool waitForEnd(std::optional<Deadline> deadline);
    bool ended();
    // Ends the worker and everything it started, at once.
    void kill();
    // What the worker's process holds now; nullopt once it has ended or cannot be read.
    std::optional<Usage> usage();
    // How long the worker's first thread, the one that makes the calls, has waited for a
    // CPU since it started, as the system counts it; nullopt where it counts none (Windows).
    std::optional<std::chrono::nanoseconds> waitedForCpu();
    // Once ended: empty when it exited with 0, else how ("signal 11 (Segmentation fault)",
    // "exception 0xC0000005", "exit status 3").
    std::string ending();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The same for the runner's thread that asks.
std::optional<std::chrono::nanoseconds> runnerWaitedForCpu();

// From now on SIGINT and SIGTERM (on Windows Ctrl+C, Ctrl+Break and the console's closing)
// interrupt a worker's wait instead of ending the runner.
void catchInterrupts();
// The signal that interrupted the run (SIGINT 2, SIGTERM 15), or 0.
int interruption();
// The exit status an interrupted run ends with: 128 plus the signal.
inline int interruptedExit(int signal) { return 128 + signal; }

}  // namespace kalmoro::scenarios
