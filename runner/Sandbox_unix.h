// The Linux sandbox as the runner starts a worker in it: the parent's side of it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace kalmoro::scenarios {

// Whether this run's workers start in namespaces of their own.
bool sandboxed();

// The worker's parent as the worker sees it in the sandbox: the init, the namespace's first
// process.
inline constexpr char kInitAsSeen[] = "1";

struct SandboxedWorker {
    pid_t init = -1;    // the runner's child; when it has ended, all the sandbox held has
    pid_t worker = -1;  // the worker itself, by the number the runner's /proc knows it
    int reports = -1;   // what the init tells of the worker's end, read as it comes; the caller closes it
};

// Starts `argv` (the program first, then its arguments, then a null) as the worker in a new
// sandbox, with `requests` and `answers` as its descriptors 3 and 4, its standard input
// /dev/null and its standard output the runner's standard error. Throws kalmoro::ActionError.
SandboxedWorker startSandboxed(const std::vector<char*>& argv, int requests, int answers);

// Reads what the init has told since, without waiting: true once the worker and everything
// else its sandbox held have ended, with `status` the worker's wait status, or once the init
// has ended first (killed, and the sandbox with it), with `status` left as it is.
bool endOfSandbox(int reports, std::optional<int>& status);

// An init whose sandbox has ended ends by itself: it is reaped later, so that the runner does
// not wait while the kernel takes the namespaces down.
void leaveInit(pid_t init);

}  // namespace kalmoro::scenarios
