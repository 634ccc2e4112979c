// This program started again as a worker, so that a library that crashes or never
// returns takes the worker with it and not the run: the scenario text goes to the
// worker's standard input, and its records come back on a channel of their own (the
// library may print to standard output).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalmoro::scenarios {

class WorkerProcess {
public:
    // `arguments` follow the program's own path. Throws kalmoro::ActionError.
    WorkerProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& input);
    ~WorkerProcess();  // kills a worker still running
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    enum class Read { Data, Closed, TimedOut };
    // Appends what the worker sent; waits until `deadline` at most (nullopt: as long as it takes).
    Read read(std::string& into, std::optional<std::chrono::steady_clock::time_point> deadline);
    void kill();
    // Waits for the worker's end: empty when it ended well, else how it ended
    // ("signal 11 (Segmentation fault)", "exception 0xC0000005", "exit status 3").
    std::string wait();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The worker's side. The argument that names the channel, added to the worker's command line.
std::string channelArgument();
// Opens the channel the argument names; false when it names none.
bool openChannel(std::string_view argument);
// Sends bytes to the runner; a runner gone ends the worker.
void sendToRunner(std::string_view bytes);
// From now on an unhandled exception or fatal signal ends the worker at once, reporting
// itself, and never waits for a debugger.
void endAtOnceOnCrash();

}  // namespace kalmoro::scenarios
