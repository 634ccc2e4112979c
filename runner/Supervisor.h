// The run as the runner keeps it: each stretch of accounts in a worker process, the
// report kept here as each step ends, so a library that crashes or never returns costs
// one row an error and the rest of its account, never the run.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ActionError.h"
#include "Runner.h"

namespace kalmoro::scenarios {

struct SupervisorOptions {
    RunOptions run;
    std::chrono::seconds timeout{60};  // for one library call
    std::string program;               // this program, started again as each worker
    std::vector<std::string> workerArguments;  // before the position the worker starts at
    std::string scenarioText;                  // the file's bytes, handed to each worker
};

// The library cannot be used at all: no file, or a function missing.
class LibraryUnusable : public kalmoro::ActionError {
public:
    using ActionError::ActionError;
};

// Throws LibraryUnusable, or kalmoro::ActionError when no worker can be started.
RunReport supervise(const ScenarioFile& file, const SupervisorOptions& options);

// The worker's side, once the library is bound: runs from `position` on and sends each
// record to the runner.
int runWorker(const ScenarioFile& file, const RunOptions& options, std::size_t position);
// Tells the runner the library cannot be used; the worker then ends.
void reportUnusable(const std::string& why);

}  // namespace kalmoro::scenarios
