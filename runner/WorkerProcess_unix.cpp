/*
 * Starts a worker with posix_spawn and ties it to the runner by two pipes: one feeds its standard
 * input, the other brings its records back on descriptor 3. The runner calls read until Closed or
 * TimedOut, then wait for the outcome, with kill first if the worker hangs. In the worker,
 * openChannel must succeed before sendToRunner has a descriptor to write to.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ActionError.h"
#include "SystemError.h"
#include "WorkerProcess.h"

extern char** environ;

namespace kalmoro::scenarios {
namespace {

constexpr int kChannelFd = 3;  // the worker's end of the channel
// Stays -1 until openChannel accepts the descriptor; sendToRunner writes to it.
int channel = -1;

void closeQuietly(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

struct WorkerProcess::Impl {
    pid_t pid = -1;
    int records = -1;  // our end of the channel
    bool ended = false;
    int status = 0;
};

WorkerProcess::WorkerProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& input)
    : impl_(std::make_unique<Impl>())
{
    int in[2];
    int out[2];
    // Close-on-exec keeps the pipes' original descriptors out of the worker; were it to hold in[1]
    // itself, it would never see the end of its input.
    if (::pipe2(in, O_CLOEXEC) != 0) throw kalmoro::ActionError("Cannot start the worker: " + kalmoro::systemReason(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        // Saved first, because the closes below may change errno.
        const int error = errno;
        ::close(in[0]);
        ::close(in[1]);
        throw kalmoro::ActionError("Cannot start the worker: " + kalmoro::systemReason(error));
    }
    // A worker that dies before it has read its input must not end the runner by SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order, and the copies dup2 makes stay open across exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], kChannelFd);
    // What the library prints goes with the runner's messages, not into its table.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so SIGPIPE is set back to its default for the
    // worker.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int error = ::posix_spawn(&impl_->pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    // With the runner's copy of out[1] closed, the worker's end can show up as end of file in
    // read.
    impl_->records = out[0];
    if (error != 0) {
        ::close(in[1]);
        // The destructor does not run when a constructor throws, so the pipe ends are closed by
        // hand.
        closeQuietly(impl_->records);
        throw kalmoro::ActionError("Cannot start the worker " + program + ": " + kalmoro::systemReason(error));
    }
    // The worker reads all its input before it sends a record, so this cannot block for good.
    std::string_view rest = input;
    while (!rest.empty()) {
        const ssize_t n = ::write(in[1], rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;  // it has ended; its end tells why
        // A write may take only part of the text; the loop goes on with what is left.
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(in[1]);
}

WorkerProcess::~WorkerProcess()
{
    if (!impl_) return;
    if (!impl_->ended) {
        // Killing comes before waiting, which could otherwise last as long as the worker does; the
        // wait also reaps it, leaving no zombie.
        kill();
        wait();
    }
    closeQuietly(impl_->records);
}

WorkerProcess::Read WorkerProcess::read(std::string& into,
                                        std::optional<std::chrono::steady_clock::time_point> deadline)
{
    for (;;) {
        int timeout = -1;
        if (deadline) {
            // Rounded up, so that 0.4 ms left becomes 1 and not a timeout before the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            // A deadline already past gives 0: poll then looks once without waiting, and bytes
            // already there are still read.
            timeout = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(left.count(), 1 << 30)));
        }
        pollfd p{impl_->records, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Read::TimedOut;
        char buffer[65536];
        const ssize_t n = ::read(impl_->records, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Poll also wakes when the other end is closed; read then returns 0.
        if (n <= 0) return Read::Closed;
        into.append(buffer, static_cast<std::size_t>(n));
        return Read::Data;
    }
}

void WorkerProcess::kill()
{
    // After wait the pid may belong to another process, and kill with -1 would signal every
    // process it may reach.
    if (!impl_->ended && impl_->pid > 0) ::kill(impl_->pid, SIGKILL);
}

std::string WorkerProcess::wait()
{
    // The status is collected once and kept, so a second call gives the same answer.
    if (!impl_->ended) {
        while (::waitpid(impl_->pid, &impl_->status, 0) < 0 && errno == EINTR) {
        }
        impl_->ended = true;
    }
    const int status = impl_->status;
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return "exit status " + std::to_string(WEXITSTATUS(status));
    return {};
}

std::string channelArgument() { return std::to_string(kChannelFd); }

bool openChannel(std::string_view argument)
{
    struct stat st {};
    // The number alone proves nothing: descriptor 3 must also be open and a pipe, which it need
    // not be when the program is started by hand.
    if (argument != channelArgument() || ::fstat(kChannelFd, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
    channel = kChannelFd;
    ::fcntl(channel, F_SETFD, FD_CLOEXEC);
    return true;
}

void sendToRunner(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(channel, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // Leaves without running exit handlers or static destructors; wait then reports "exit
        // status 3".
        if (n < 0) std::_Exit(3);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A fatal signal already ends the worker at once, and the runner reads which from its status.
void endAtOnceOnCrash() {}

}  // namespace kalmoro::scenarios
