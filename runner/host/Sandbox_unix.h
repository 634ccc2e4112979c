// The Linux sandbox as the runner starts a worker in it: the parent's side of it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace kalmoro::scenarios {

// The worker's ends of its channels, wherever it starts.
inline constexpr int kRequestsFd = 3;
inline constexpr int kAnswersFd = 4;

// Whether this run's workers start in namespaces of their own.
bool sandboxed();

// The worker's parent as the worker sees it in the sandbox: the init, the namespace's first
// process.
inline constexpr std::uint32_t kInitAsSeen = 1;

struct SandboxedWorker {
    pid_t init = -1;    // the runner's child, which ends the sandbox when killed
    pid_t worker = -1;  // the worker itself, by the number the runner's /proc knows it
    int reports = -1;   // readable once the worker and everything of its sandbox have ended
};

// Starts `argv` (the program first, then its arguments, then a null) as the worker in a new
// sandbox, with `requests` and `answers` as its descriptors 3 and 4, its standard input
// /dev/null and its standard output the runner's standard error. Throws kalmoro::ActionError.
SandboxedWorker startSandboxed(const std::vector<char*>& argv, int requests, int answers);

// Reads what the init has told since, without waiting: true once the worker and everything
// else its sandbox held have ended, with `status` the worker's wait status (the init is then
// another worker's, and `sandbox` has no init and a descriptor that stays readable, as a
// process descriptor of an ended process does), or once the init has ended first (killed,
// and the sandbox with it), with `status` left as it is. The caller closes `sandbox.reports`.
bool endOfSandbox(SandboxedWorker& sandbox, std::optional<int>& status);

}  // namespace kalmoro::scenarios
