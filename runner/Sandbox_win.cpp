// On Windows the worker's room is its job object (WorkerProcess_win.cpp): every process the
// library starts is in it and ends with it. Nothing here keeps the library from opening the
// runner's process, so a run that requires that is refused.
#include "Sandbox.h"

namespace kalmoro::scenarios {
namespace {

std::string description = "none: --sandbox off";

}  // namespace

std::optional<std::string> chooseSandbox(SandboxMode mode)
{
    if (mode == SandboxMode::Off) {
        description = "none: --sandbox off";
        return std::nullopt;
    }
    description = "job object only: the library can still open the runner's process";
    if (mode == SandboxMode::Require) return "on Windows the worker has its job object only, which does not keep the library from the runner's process";
    return std::nullopt;
}

const std::string& sandboxDescription() { return description; }

void protectRunner() {}

}  // namespace kalmoro::scenarios
