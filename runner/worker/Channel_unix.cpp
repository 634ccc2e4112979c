#include "Channel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Guards.h"
#include "Spin.h"
#include "Wire.h"

namespace kalmoro::scenarios {

std::optional<WorkerChannel> WorkerChannel::open(const WorkerOrders& orders)
{
    if (orders.requests > INT_MAX || orders.answers > INT_MAX) return std::nullopt;
    const int requests = static_cast<int>(orders.requests);
    const int answers = static_cast<int>(orders.answers);
    for (int fd : {requests, answers}) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return std::nullopt;
        // Not handed on to a program the library starts.
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    WorkerChannel channel;
    channel.requests = requests;
    channel.answers = answers;
    return channel;
}

std::optional<std::string> WorkerChannel::receive(std::size_t bytes)
{
    std::string out(bytes, '\0');
    std::size_t got = 0;
    pollfd next{static_cast<int>(requests), POLLIN, 0};
    spinFor(&next, 1, std::nullopt);
    while (got < bytes) {
        const ssize_t n = ::read(static_cast<int>(requests), out.data() + got, bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return out;
}

void WorkerChannel::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(answers), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::_Exit(3);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void bindToRunner(const WorkerOrders& orders)
{
    // Killed when the runner ends, however it ends; a runner that ended before this line
    // is no longer the parent.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (static_cast<std::uint32_t>(::getppid()) != orders.parent) std::_Exit(3);
    // A sandbox seen through the system's /proc (where one of its own was refused): another
    // worker of the runner's user, the judged library's, must not reach this one's memory.
    char self[32] = {};
    if (::readlink("/proc/self", self, sizeof self - 1) > 0 && std::to_string(::getpid()) != self)
        ::prctl(PR_SET_DUMPABLE, 0);
}

namespace {

constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
int crashAnswers = -1;
pid_t callingThread = 0;

// Whether the faulting access was a write: the page fault's error code says so on x86.
bool wasWrite([[maybe_unused]] void* context)
{
#if defined(__x86_64__) && defined(REG_ERR)
    return (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    return false;
#endif
}

void onFatal(int signal, siginfo_t* info, void* context)
{
    // Only what a signal handler may do: no allocation, one write.
    Death d;
    d.code = static_cast<std::uint32_t>(signal);
    d.onCallingThread = static_cast<pid_t>(::syscall(SYS_gettid)) == callingThread;
    if ((signal == SIGSEGV || signal == SIGBUS) && info != nullptr && info->si_code > 0) {
        const GuardHit hit = guardAt(info->si_addr);
        d.region = static_cast<std::uint8_t>(hit.region);
        d.place = static_cast<std::uint8_t>(hit.place);
        d.distance = hit.distance;
        d.write = wasWrite(context);
    }
    char frame[kHeaderSize + kDeathPayload];
    const std::size_t size = encodeDeath(d, frame);
    [[maybe_unused]] const auto n = ::write(crashAnswers, frame, size);
    // The handler is back to the default: the signal, pending until it returns, ends the
    // worker with its own status, however it was raised.
    ::raise(signal);
}

void installCrashHandlers()
{
    struct sigaction action {};
    action.sa_sigaction = &onFatal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : kFatal) ::sigaction(s, &action, nullptr);
}

}  // namespace

void armCrashReport(const WorkerChannel& channel)
{
    crashAnswers = static_cast<int>(channel.answers);
    callingThread = static_cast<pid_t>(::syscall(SYS_gettid));
    // A stack overflow on the calling thread is reported too.
    static char alternate[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    ::sigaltstack(&stack, nullptr);
    installCrashHandlers();
}

bool rearmCrashReport()
{
    bool replaced = false;
    for (int s : kFatal) {
        struct sigaction current {};
        ::sigaction(s, nullptr, &current);
        const bool ours = (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == &onFatal;
        replaced = replaced || !ours;
    }
    if (replaced) installCrashHandlers();
    return replaced;
}

}  // namespace kalmoro::scenarios
