// The room the library's worker runs in, set up by the runner before the library loads. On
// Linux a PID namespace of its own (with a user namespace where the runner is not root) under
// a small init of the runner's, with a /proc of its own: nothing the library starts can name a
// process outside, and everything ends with the init. On Windows the worker's job object.
// Which room the system allows is decided once, before the first worker, and each report says.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalmoro::scenarios {

enum class SandboxMode {
    Auto,     // the strongest the system allows
    Require,  // that or nothing: for a CI that wants the guarantee
    Off,
};
inline std::optional<SandboxMode> sandboxModeNamed(std::string_view name)
{
    if (name == "auto") return SandboxMode::Auto;
    if (name == "require") return SandboxMode::Require;
    if (name == "off") return SandboxMode::Off;
    return std::nullopt;
}

// Tries what the system allows and keeps it for every worker of the run. Returns why there
// can be none where `mode` is Require and the system refuses it, and nothing otherwise.
std::optional<std::string> chooseSandbox(SandboxMode mode);

// What the workers of this run get, as the table and the JUnit property "sandbox" say it:
// "pid+user namespaces, own /proc", "none: user namespaces are refused (EPERM)".
const std::string& sandboxDescription();

// What the runner does to itself so that no process of its user can read or change its
// memory or open its descriptors. On Linux it is made undumpable here, before anything else;
// on Windows its descriptor is set as its first worker starts (WorkerProcess_win.cpp).
void protectRunner();

}  // namespace kalmoro::scenarios
