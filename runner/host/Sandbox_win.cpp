// On Windows the worker's room is its job object, which every process the library starts is
// in and ends with, and the descriptors that close the runner's and every worker's process
// and threads to the library (WorkerProcess_win.cpp, ProcessDescriptor_win.h). Both are what
// the worker has always had here, so --sandbox off does not take them away.
#include "Sandbox.h"

namespace kalmoro::scenarios {
namespace {

constexpr char kRoom[] = "job object, the run's processes closed to the library by their descriptors";
std::string description = kRoom;

}  // namespace

std::optional<std::string> chooseSandbox(SandboxMode mode)
{
    description = kRoom;
    if (mode == SandboxMode::Off) description += " (--sandbox off does not take them away on Windows)";
    return std::nullopt;
}

const std::string& sandboxDescription() { return description; }

// The runner's descriptor is set as its first worker starts (WorkerProcess_win.cpp).
void protectRunner() {}

}  // namespace kalmoro::scenarios
