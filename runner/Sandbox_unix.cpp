// The worker's sandbox on Linux, as bubblewrap and Bazel's linux-sandbox build theirs: the
// runner clones a process of its own into a new PID namespace (and a user namespace where the
// runner is not root, its uid and gid mapped to themselves) with a mount namespace whose /proc
// is the new namespace's. That process is the namespace's init: it ties its life to the
// runner's, drops what the worker needs not, starts the worker and waits for it. When the
// init ends the kernel ends everything in the namespace, and the library cannot name a
// process outside it.
//
// Everything the child does between the clone and the worker's exec is system calls alone:
// the runner may have other threads, whose locks the child holds copies of.
#include "Sandbox.h"
#include "Sandbox_unix.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ActionError.h"
#include "SystemError.h"

extern char** environ;

namespace kalmoro::scenarios {
namespace {

// What the init tells the runner, one fixed-size record at a time (a pipe writes it whole).
enum class Said : std::int32_t { Nothing, Ready, Worker, Ended, Refused };
// What the init was doing when the system refused it.
enum class Stage : std::int32_t { Maps = 1, Proc, Capabilities, Start };

struct Record {
    Said said = Said::Nothing;
    Stage stage = Stage::Start;
    std::int32_t value = 0;  // the worker's pid, its wait status, or errno
};

enum class Level { None, SystemProc, OwnProc };

struct Choice {
    Level level = Level::None;
    int flags = 0;
    std::string description = "none: --sandbox off";
};
Choice chosen;

// Inits whose sandbox has ended, left to end by themselves and reaped at the next one's end.
std::mutex leftMutex;
std::vector<pid_t> left;

// The runner's write end of this pipe is never closed: an init that finds it closed was
// started by a runner that died before the init tied its life to the runner's.
int lifeline[2] = {-1, -1};

// The init's descriptors; the worker keeps 0 to 4.
constexpr int kRequestsFd = 3;
constexpr int kAnswersFd = 4;
constexpr int kReportsFd = 5;
constexpr int kLifelineFd = 6;

// What a library run by root has use for: files as root sees them (the space and quotas a
// file system keeps for root among them), its own memory locked, a port below 1024. What
// reaches other processes (ptrace, signals, namespaces, mounts), the kernel, the clock, the
// network's settings or another identity goes.
constexpr int kRootKeeps[] = {CAP_CHOWN,        CAP_DAC_OVERRIDE,     CAP_DAC_READ_SEARCH, CAP_FOWNER,
                              CAP_FSETID,       CAP_SYS_RESOURCE,     CAP_IPC_LOCK,        CAP_NET_BIND_SERVICE};

// Prepared by the runner before the clone: the child allocates nothing.
struct Plan {
    int flags = 0;
    bool user = false;
    bool ownProc = false;
    bool root = false;
    bool trial = false;  // set up, say so, end: no worker
    char uidMap[48] = {};
    char gidMap[48] = {};
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int requests = -1;
    int answers = -1;
    int reports = -1;
};

// The child's side: system calls alone.

void say(Said said, Stage stage, std::int32_t value)
{
    const Record r{said, stage, value};
    [[maybe_unused]] const auto n = ::write(kReportsFd, &r, sizeof r);
}

[[noreturn]] void refused(Stage stage)
{
    say(Said::Refused, stage, errno);
    ::_exit(127);
}

bool writeFile(const char* path, const char* text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto size = static_cast<ssize_t>(std::strlen(text));
    const bool whole = ::write(fd, text, static_cast<std::size_t>(size)) == size;
    const int error = errno;
    ::close(fd);
    errno = error;
    return whole;
}

void closeFrom(int first)
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
    rlimit files{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536 ? files.rlim_cur : 65536;
    for (rlim_t fd = static_cast<rlim_t>(first); fd < last; ++fd) ::close(static_cast<int>(fd));
}

// The channels, the reports and the lifeline as 3 to 6; nothing else of the runner's stays
// open, not even the runner's own ends of the channels (the worker must see their ends).
void placeDescriptors(const Plan& p)
{
    const int from[4] = {p.requests, p.answers, p.reports, lifeline[0]};
    int moved[4];
    for (int i = 0; i < 4; ++i) moved[i] = from[i] < 0 ? -1 : ::fcntl(from[i], F_DUPFD, 16);
    for (int i = 0; i < 4; ++i) {
        if (moved[i] >= 0)
            ::dup2(moved[i], kRequestsFd + i);
        else
            ::close(kRequestsFd + i);
    }
    closeFrom(kLifelineFd + 1);
    // The worker gets the channels alone.
    ::fcntl(kReportsFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(kLifelineFd, F_SETFD, FD_CLOEXEC);
    // What the library prints goes with the runner's messages, not into its table, and it
    // reads no terminal of the runner's.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null > 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool dropCapabilities(bool root)
{
    std::uint64_t keep = 0;
    if (root)
        for (int c : kRootKeeps) keep |= std::uint64_t{1} << c;
    // Out of the bounding set first: no program the worker starts can have them back.
    for (int c = 0; c < 64; ++c)
        if ((keep >> c & 1) == 0 && ::prctl(PR_CAPBSET_DROP, c, 0, 0, 0) != 0) {
            if (errno == EINVAL) break;  // past the last the kernel knows
            return false;
        }
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        const auto mask = static_cast<std::uint32_t>(keep >> (32 * i));
        data[i].effective &= mask;
        data[i].permitted &= mask;
        data[i].inheritable &= mask;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

struct WorkerStart {
    const Plan* plan;
    int systemProc;
};

// On a stack of its own in the init's memory, the init waiting until the exec (CLONE_VFORK):
// the runner's memory is not copied once more.
int beWorker(void* argument)
{
    const Plan& p = *static_cast<const WorkerStart*>(argument)->plan;
    const int systemProc = static_cast<const WorkerStart*>(argument)->systemProc;
    // The runner measures the worker through its own /proc, where the worker has another
    // number; "self" there names the worker by it.
    char self[32];
    const ssize_t n = systemProc < 0 ? -1 : ::readlinkat(systemProc, "self", self, sizeof self);
    std::int32_t pid = 0;
    for (ssize_t i = 0; i < n && self[i] >= '0' && self[i] <= '9'; ++i) pid = pid * 10 + (self[i] - '0');
    say(Said::Worker, Stage::Start, pid);
    ::execve(p.argv[0], p.argv, p.envp);
    refused(Stage::Start);
}

[[noreturn]] void beInit(const Plan& p)
{
    // Killed when the runner ends, however it ends: the library cannot undo the init's.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    placeDescriptors(p);
    pollfd life{kLifelineFd, POLLIN, 0};
    if (::poll(&life, 1, 0) != 0) ::_exit(1);
    // The runner's handlers are not the init's: with none, no signal from inside the
    // namespace reaches the init.
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // No terminal: a library could push input into the runner's (TIOCSTI).
    ::setsid();
    if (p.user) {
        // The maps are files of the init's own, which belong to root while it is not dumpable
        // (as the runner, whose copy it is, is not); no other code runs in it yet.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", p.uidMap) ||
            !writeFile("/proc/self/gid_map", p.gidMap))
            refused(Stage::Maps);
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
    const int systemProc = ::open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Host mounts still reach the worker; nothing mounted here reaches the host.
    if (p.ownProc && (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0 ||
                      ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0))
        refused(Stage::Proc);
    if (!dropCapabilities(p.root) || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) refused(Stage::Capabilities);
    if (p.trial) {
        say(Said::Ready, Stage::Start, 0);
        ::_exit(0);
    }
    alignas(16) static char stack[64 * 1024];
    WorkerStart start{&p, systemProc};
    const pid_t worker = ::clone(&beWorker, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    if (worker < 0) refused(Stage::Start);
    ::close(kRequestsFd);
    ::close(kAnswersFd);
    if (systemProc >= 0) ::close(systemProc);
    // The namespace's orphans come here too. Once the worker has ended, so does everything
    // else the namespace holds, and only then is the worker's end told: the runner goes on
    // while the kernel takes the namespaces down.
    int workerStatus = 0;
    bool workerEnded = false;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == worker) {
            workerStatus = status;
            workerEnded = true;
            ::kill(-1, SIGKILL);
        }
        if (ended < 0 && errno == EINTR) continue;
        if (ended < 0 && errno != ECHILD) ::_exit(1);
        if (ended < 0 && workerEnded) {
            say(Said::Ended, Stage::Start, workerStatus);
            ::close(kReportsFd);
            ::_exit(0);
        }
    }
}

// The runner's side.

Plan planFor(int flags)
{
    Plan p;
    p.flags = flags;
    p.user = (flags & CLONE_NEWUSER) != 0;
    p.ownProc = (flags & CLONE_NEWNS) != 0;
    p.root = ::geteuid() == 0;
    std::snprintf(p.uidMap, sizeof p.uidMap, "%u %u 1", ::geteuid(), ::geteuid());
    std::snprintf(p.gidMap, sizeof p.gidMap, "%u %u 1", ::getegid(), ::getegid());
    p.envp = environ;
    return p;
}

// A whole record, or Said::Nothing once no one can write one.
Record readRecord(int fd)
{
    Record r;
    std::size_t got = 0;
    while (got < sizeof r) {
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(&r) + got, sizeof r - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Record{};
        got += static_cast<std::size_t>(n);
    }
    return r;
}

struct Init {
    pid_t pid = -1;
    int reports = -1;
    int error = 0;  // the clone's
};

Init cloneInit(Plan& plan)
{
    int reports[2];
    if (::pipe2(reports, O_CLOEXEC) != 0) return {-1, -1, errno};
    plan.reports = reports[1];
    const auto pid = static_cast<pid_t>(::syscall(SYS_clone, plan.flags | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
    if (pid == 0) beInit(plan);
    const int error = errno;
    ::close(reports[1]);
    if (pid < 0) {
        ::close(reports[0]);
        return {-1, -1, error};
    }
    return {pid, reports[0], 0};
}

void reapInit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string errorName(int error)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
    if (const char* name = ::strerrorname_np(error)) return name;
#endif
    return "error " + std::to_string(error);
}

std::string refusal(const Record& r)
{
    const std::string why = " (" + errorName(r.value) + ")";
    switch (r.stage) {
    case Stage::Maps: return "the user namespace's uid and gid maps are refused" + why;
    case Stage::Proc: return "a /proc of its own is refused" + why;
    case Stage::Capabilities: return "dropping the worker's capabilities is refused" + why;
    case Stage::Start: break;
    }
    return "the sandbox's init could not start the worker" + why;
}

struct Trial {
    bool ready = false;
    int cloneError = 0;
    Record record;
};

Trial tryFlags(int flags)
{
    Plan plan = planFor(flags);
    plan.trial = true;
    const Init init = cloneInit(plan);
    Trial t;
    t.cloneError = init.error;
    if (init.pid < 0) return t;
    t.record = readRecord(init.reports);
    ::close(init.reports);
    reapInit(init.pid);
    t.ready = t.record.said == Said::Ready;
    return t;
}

std::string why(const Trial& t, bool root)
{
    if (t.cloneError == 0) return t.record.said == Said::Refused ? refusal(t.record) : "the sandbox's init ended at once";
    // Which kind the system refuses: a user namespace alone tells.
    const bool user = !root && tryFlags(CLONE_NEWUSER).cloneError != 0;
    return std::string(user ? "user" : "pid") + " namespaces are refused (" + errorName(t.cloneError) + ")";
}

}  // namespace

std::optional<std::string> chooseSandbox(SandboxMode mode)
{
    chosen = Choice{};
    if (mode == SandboxMode::Off) return std::nullopt;
    if (lifeline[0] < 0 && ::pipe2(lifeline, O_CLOEXEC) != 0) {
        chosen.description = "none: " + kalmoro::systemReason(errno);
        return mode == SandboxMode::Require ? std::optional(chosen.description.substr(6)) : std::nullopt;
    }
    const bool root = ::geteuid() == 0;
    // Root needs no user namespace, and keeps root's access to files.
    const int base = CLONE_NEWPID | (root ? 0 : CLONE_NEWUSER);
    const std::string kinds = root ? "pid namespace" : "pid+user namespaces";
    const std::string dropped = root ? ", capabilities dropped" : "";
    const Trial own = tryFlags(base | CLONE_NEWNS);
    if (own.ready) {
        chosen = {Level::OwnProc, base | CLONE_NEWNS, kinds + ", own /proc" + dropped};
        return std::nullopt;
    }
    const bool procRefused = own.cloneError != 0 || (own.record.said == Said::Refused && own.record.stage == Stage::Proc);
    const Trial system = procRefused ? tryFlags(base) : own;
    if (system.ready) {
        const std::string procWhy = own.cloneError != 0 ? "mount namespaces are refused (" + errorName(own.cloneError) + ")"
                                                        : refusal(own.record);
        chosen = {Level::SystemProc, base, kinds + dropped + ", the system's /proc: " + procWhy};
        return std::nullopt;
    }
    chosen.description = "none: " + why(system, root);
    if (mode == SandboxMode::Require) return chosen.description.substr(6);
    return std::nullopt;
}

const std::string& sandboxDescription() { return chosen.description; }

void protectRunner() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

bool sandboxed() { return chosen.level != Level::None; }

SandboxedWorker startSandboxed(const std::vector<char*>& argv, int requests, int answers)
{
    Plan plan = planFor(chosen.flags);
    plan.argv = argv.data();
    plan.requests = requests;
    plan.answers = answers;
    const Init init = cloneInit(plan);
    if (init.pid < 0)
        throw kalmoro::ActionError("Cannot start the worker's sandbox: " + kalmoro::systemReason(static_cast<unsigned long>(init.error)));
    const Record r = readRecord(init.reports);
    if (r.said == Said::Worker) {
        // From now on the reports are read as they come.
        ::fcntl(init.reports, F_SETFL, O_NONBLOCK);
        return {init.pid, r.value, init.reports};
    }
    ::close(init.reports);
    ::kill(init.pid, SIGKILL);
    reapInit(init.pid);
    throw kalmoro::ActionError("Cannot start the worker's sandbox: " +
                               (r.said == Said::Refused ? refusal(r) : std::string("its init ended at once")));
}

bool endOfSandbox(int reports, std::optional<int>& status)
{
    for (;;) {
        Record r;
        const ssize_t n = ::read(reports, &r, sizeof r);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;  // nothing yet
        if (n != static_cast<ssize_t>(sizeof r)) return true;  // the init has ended
        if (r.said == Said::Ended) {
            status = r.value;
            return true;
        }
    }
}

void leaveInit(pid_t init)
{
    const std::lock_guard<std::mutex> lock(leftMutex);
    std::erase_if(left, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
    left.push_back(init);
}

}  // namespace kalmoro::scenarios
