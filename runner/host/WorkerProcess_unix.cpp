#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "ActionError.h"
#include "FileHandle_unix.h"
#include "Sandbox_unix.h"
#include "Spin.h"
#include "SystemError.h"
#include "Wire.h"
#include "WorkerProcess.h"
#include "WorkerSignals_unix.h"

extern char** environ;

namespace kalmoro::scenarios {
namespace {

// SIGINT and SIGTERM as a byte on a pipe, so that a wait on the worker wakes for them.
int interruptPipe[2] = {-1, -1};
volatile sig_atomic_t interruptSignal = 0;

void onInterrupt(int signal)
{
    if (interruptSignal == 0) interruptSignal = signal;
    const char byte = static_cast<char>(signal);
    const int saved = errno;
    if (interruptPipe[1] >= 0) [[maybe_unused]] const auto n = ::write(interruptPipe[1], &byte, 1);
    errno = saved;
}

std::string describeStatus(int status)
{
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return "exit status " + std::to_string(WEXITSTATUS(status));
    return {};
}

int pidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int millisecondsUntil(std::optional<Deadline> deadline)
{
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
}

}  // namespace

struct WorkerProcess::Impl {
    pid_t pid = -1;  // also the process group of the worker and all it starts; in a sandbox its init
    pid_t measured = -1;  // the worker's own process
    Fd requests{-1};
    Fd answers{-1};
    Fd pidfd{-1};
    SandboxedWorker sandbox;  // in a sandbox: its init, and what the init tells
    std::optional<int> sandboxStatus;  // the worker's, as the init saw it
    bool answersClosed = false;
    bool reaped = false;
    int status = 0;
    // The measure's files, opened once: an open in /proc costs more than the read itself.
    Fd statmFile{-1};
    Fd statFile{-1};
    Fd schedstatFile{-1};

    ~Impl()
    {
        if (sandbox.reports >= 0) ::close(sandbox.reports);
    }
    int endFd() const { return sandbox.reports >= 0 ? sandbox.reports : pidfd.get(); }
    bool exited()
    {
        if (reaped) return true;
        if (sandbox.reports >= 0) {
            if (!endOfSandbox(sandbox, sandboxStatus)) return false;
            // Everything the sandbox held has ended, and its init serves the next worker.
            if (sandboxStatus) {
                status = *sandboxStatus;
                reaped = true;
            }
            return true;
        }
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }
    // Only while the worker is not yet reaped: until then its number names its group and no
    // other process's.
    void killGroup()
    {
        if (pid <= 0 || reaped) return;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    void reap()
    {
        if (reaped || pid <= 0) return;
        if (sandbox.reports >= 0 && exited() && reaped) return;
        // Whatever the worker started goes with it (in a sandbox: with its init).
        killGroup();
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }
};

WorkerProcess::WorkerProcess(const std::string& program, const std::string& library)
    : impl_(std::make_unique<Impl>())
{
    int requests[2];
    int answers[2];
    if (::pipe2(requests, O_CLOEXEC) != 0) throw kalmoro::ActionError("Cannot start the worker: " + kalmoro::systemReason(errno));
    Fd requestsRead(requests[0]);
    impl_->requests.reset(requests[1]);
    if (::pipe2(answers, O_CLOEXEC) != 0) throw kalmoro::ActionError("Cannot start the worker: " + kalmoro::systemReason(errno));
    Fd answersWrite(answers[1]);
    impl_->answers.reset(answers[0]);
    // A worker that has died must not end the runner by SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);

    const WorkerOrders orders{library, kRequestsFd, kAnswersFd,
                              sandboxed() ? kInitAsSeen : static_cast<std::uint32_t>(::getpid())};
    const std::vector<std::string> arguments = orders.arguments();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (sandboxed()) {
        impl_->sandbox = startSandboxed(argv, requestsRead.get(), answersWrite.get());
        impl_->pid = impl_->sandbox.init;
        impl_->measured = impl_->sandbox.worker;
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requestsRead.get(), kRequestsFd);
    posix_spawn_file_actions_adddup2(&actions, answersWrite.get(), kAnswersFd);
    // The library reads no terminal of the runner's; what it prints goes with the runner's
    // messages, not into its table.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const WorkerSignal& s : kWorkerSignals) sigaddset(&defaults, s.number);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A group of its own: the library can signal neither the runner nor its group, and the
    // whole group ends with the worker.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    const int error = ::posix_spawn(&impl_->pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        impl_->pid = -1;
        throw kalmoro::ActionError("Cannot start the worker " + program + ": " + kalmoro::systemReason(error));
    }
    impl_->measured = impl_->pid;
    impl_->pidfd.reset(pidfdOpen(impl_->pid));
}

WorkerProcess::~WorkerProcess()
{
    if (impl_) impl_->reap();
}

bool WorkerProcess::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(impl_->requests.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void WorkerProcess::closeRequests() { impl_->requests.reset(-1); }

WorkerProcess::Event WorkerProcess::wait(std::string& into, std::optional<Deadline> deadline)
{
    for (;;) {
        if (interruptSignal != 0) return Event::Interrupted;
        pollfd p[3] = {{interruptPipe[0], POLLIN, 0},
                       {impl_->answersClosed ? -1 : impl_->answers.get(), POLLIN, 0},
                       {impl_->endFd(), POLLIN, 0}};
        // Without a process descriptor (an old kernel) the worker's end is looked for often.
        int timeout = millisecondsUntil(deadline);
        if (impl_->endFd() < 0) timeout = timeout < 0 ? 10 : std::min(timeout, 10);
        const int ready = spinFor(p, 3, deadline) ? 1 : ::poll(p, 3, timeout);
        if (ready < 0 && errno != EINTR) throw kalmoro::ActionError("Cannot wait for the worker: " + kalmoro::systemReason(errno));
        if (interruptSignal != 0) return Event::Interrupted;
        if (ready > 0 && p[1].revents != 0) {
            char buffer[65536];
            const ssize_t n = ::read(impl_->answers.get(), buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, static_cast<std::size_t>(n));
                return Event::Data;
            }
            if (n == 0 || errno != EINTR) {
                impl_->answersClosed = true;
                return Event::Closed;
            }
        }
        if (impl_->exited()) return Event::Ended;
        if (deadline && std::chrono::steady_clock::now() >= *deadline) return Event::TimedOut;
    }
}

bool WorkerProcess::waitForEnd(std::optional<Deadline> deadline)
{
    for (;;) {
        if (impl_->exited()) return true;
        if (interruptSignal != 0) return false;
        pollfd p[2] = {{interruptPipe[0], POLLIN, 0}, {impl_->endFd(), POLLIN, 0}};
        int timeout = millisecondsUntil(deadline);
        if (impl_->endFd() < 0) timeout = timeout < 0 ? 10 : std::min(timeout, 10);
        ::poll(p, 2, timeout);
        if (impl_->exited()) return true;
        if (deadline && std::chrono::steady_clock::now() >= *deadline) return false;
    }
}

bool WorkerProcess::ended() { return impl_->exited(); }

namespace {

// A /proc file's current text into `text` (NUL-terminated); false when it cannot be read.
bool readProc(Fd& file, const std::string& path, char (&text)[512])
{
    if (file.get() < 0) file.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const ssize_t n = file.get() < 0 ? -1 : ::pread(file.get(), text, sizeof text - 1, 0);
    if (n <= 0) return false;
    text[n] = '\0';
    return true;
}

}  // namespace

// statm and stat kept open, and the descriptor folder's size, rather than smaps_rollup:
// about 8 us a call against 50 and more, in a measure taken after every call.
std::optional<Usage> WorkerProcess::usage()
{
    if (impl_->reaped || impl_->measured <= 0) return std::nullopt;
    const std::string proc = "/proc/" + std::to_string(impl_->measured);
    Usage u;
    char text[512];
    if (!readProc(impl_->statmFile, proc + "/statm", text)) return std::nullopt;
    unsigned long long size = 0, resident = 0, shared = 0;
    if (std::sscanf(text, "%llu %llu %llu", &size, &resident, &shared) != 3) return std::nullopt;
    // Resident pages that no file backs: what the process itself allocated and touched.
    u.privateBytes = (resident > shared ? resident - shared : 0) * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
    if (!readProc(impl_->statFile, proc + "/stat", text)) return std::nullopt;
    // The name in parentheses may hold blanks; the fields are counted after its end.
    const char* at = std::strrchr(text, ')');
    for (int field = 2; at && field < 20; ++field) at = std::strchr(at + 1, ' ');
    if (at) u.threads = static_cast<std::uint32_t>(std::strtoul(at + 1, nullptr, 10));
    // Since Linux 6.2 the folder's size is its count of descriptors; before, it is 0 and
    // the folder is read (a worker always holds its channels, so 0 is never the count).
    const std::string fdFolder = proc + "/fd";
    struct stat folder {};
    if (::stat(fdFolder.c_str(), &folder) == 0 && folder.st_size > 0) {
        u.descriptors = static_cast<std::uint32_t>(folder.st_size);
    } else if (DIR* fds = ::opendir(fdFolder.c_str())) {
        while (const dirent* e = ::readdir(fds))
            if (e->d_name[0] != '.') ++u.descriptors;
        ::closedir(fds);
    }
    return u;
}

namespace {

// The second of schedstat's figures: the nanoseconds the thread has waited for a CPU.
std::optional<std::chrono::nanoseconds> waitedIn(const char (&text)[512])
{
    unsigned long long running = 0, waiting = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) return std::nullopt;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(waiting));
}

}  // namespace

std::optional<std::chrono::nanoseconds> WorkerProcess::waitedForCpu()
{
    if (impl_->reaped || impl_->measured <= 0) return std::nullopt;
    char text[512];
    if (!readProc(impl_->schedstatFile, "/proc/" + std::to_string(impl_->measured) + "/schedstat", text))
        return std::nullopt;
    return waitedIn(text);
}

std::optional<std::chrono::nanoseconds> runnerWaitedForCpu()
{
    thread_local Fd file(-1);
    char text[512];
    if (!readProc(file, "/proc/thread-self/schedstat", text)) return std::nullopt;
    return waitedIn(text);
}

void WorkerProcess::kill() { impl_->killGroup(); }

std::string WorkerProcess::ending()
{
    impl_->reap();
    return describeStatus(impl_->status);
}

void catchInterrupts()
{
    if (interruptPipe[0] < 0 && ::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = &onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int interruption() { return interruptSignal; }

}  // namespace kalmoro::scenarios
