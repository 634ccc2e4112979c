// The worker's sandbox on Linux, as bubblewrap and Bazel's linux-sandbox build theirs: the
// runner clones a process of its own into a new PID namespace (and a user namespace where the
// runner is not root, its uid and gid mapped to themselves) with a mount namespace whose /proc
// is the new namespace's. That process is the namespace's init: it ties its life to the
// runner's, drops what the worker needs not, then starts each worker the runner orders and
// waits for it. When a worker ends, the init ends everything else in the namespace before it
// says so; when the init ends the kernel does. The library cannot name a process outside.
// Namespaces cost a few hundred microseconds to make and take down: one init serves the
// workers of the thread that made it, one after the other, each in a namespace emptied.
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
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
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

// What the init tells the runner, one fixed-size record a message on their socket.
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

// The runner's write end of this pipe is never closed: an init that finds it closed was
// started by a runner that died before the init tied its life to the runner's.
int lifeline[2] = {-1, -1};

// The init's descriptors; the worker keeps 0 to 4 (kRequestsFd and kAnswersFd its channels).
constexpr int kLinkFd = 5;  // the runner's orders come in on it, the init's records go out
constexpr int kLifelineFd = 6;

// An order: the worker's program and arguments, NUL after each, and its two channels.
constexpr std::size_t kMaxOrder = 64 * 1024;
constexpr std::size_t kMaxArguments = 32;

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
    char uidMap[48] = {};
    char gidMap[48] = {};
    char* const* envp = nullptr;
    int link = -1;
};

// The child's side: system calls alone.

void say(Said said, Stage stage, std::int32_t value)
{
    const Record r{said, stage, value};
    [[maybe_unused]] const auto n = ::send(kLinkFd, &r, sizeof r, MSG_NOSIGNAL);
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

// The link and the lifeline as 5 and 6; nothing else of the runner's stays open, not even
// another worker's channels (a worker must see their ends).
void placeDescriptors(const Plan& p)
{
    const int from[2] = {p.link, lifeline[0]};
    int moved[2];
    for (int i = 0; i < 2; ++i) moved[i] = ::fcntl(from[i], F_DUPFD, 16);
    for (int i = 0; i < 2; ++i) ::dup2(moved[i], kLinkFd + i);
    ::close(kRequestsFd);
    ::close(kAnswersFd);
    closeFrom(kLifelineFd + 1);
    // The worker gets its channels alone.
    ::fcntl(kLinkFd, F_SETFD, FD_CLOEXEC);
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
    char* const* argv;
    char* const* envp;
    int systemProc;
};

// On a stack of its own in the init's memory, the init waiting until the exec (CLONE_VFORK):
// the runner's memory is not copied once more.
int beWorker(void* argument)
{
    const WorkerStart& w = *static_cast<const WorkerStart*>(argument);
    const int systemProc = w.systemProc;
    // The runner measures the worker through its own /proc, where the worker has another
    // number; "self" there names the worker by it.
    char self[32];
    const ssize_t n = systemProc < 0 ? -1 : ::readlinkat(systemProc, "self", self, sizeof self);
    std::int32_t pid = 0;
    for (ssize_t i = 0; i < n && self[i] >= '0' && self[i] <= '9'; ++i) pid = pid * 10 + (self[i] - '0');
    say(Said::Worker, Stage::Start, pid);
    ::execve(w.argv[0], w.argv, w.envp);
    refused(Stage::Start);
}

// The next order: its arguments into `argv` and its channels as 3 and 4. False once the
// runner has let the room go.
bool nextOrder(char* (&argv)[kMaxArguments + 1])
{
    static char order[kMaxOrder];
    int channels[2] = {-1, -1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof channels)];
    iovec data{order, sizeof order - 1};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = -1;
    do {
        n = ::recvmsg(kLinkFd, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS || header->cmsg_len != CMSG_LEN(sizeof channels))
        return false;
    std::memcpy(channels, CMSG_DATA(header), sizeof channels);
    // They came in at the lowest free numbers, 3 and 4 among them, in either order.
    for (int& c : channels) {
        const int high = ::fcntl(c, F_DUPFD_CLOEXEC, 16);
        ::close(c);
        c = high;
    }
    ::dup2(channels[0], kRequestsFd);
    ::dup2(channels[1], kAnswersFd);
    ::close(channels[0]);
    ::close(channels[1]);
    order[n] = '\0';
    std::size_t count = 0;
    for (char* at = order; at < order + n && count < kMaxArguments; at += std::strlen(at) + 1) argv[count++] = at;
    argv[count] = nullptr;
    return count > 0;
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
    // Kept apart from 3 and 4, where each worker's channels come.
    const int opened = ::open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int systemProc = opened < 0 ? -1 : ::fcntl(opened, F_DUPFD_CLOEXEC, 16);
    if (opened >= 0) ::close(opened);
    // Host mounts still reach the worker; nothing mounted here reaches the host.
    if (p.ownProc && (::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0 ||
                      ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0))
        refused(Stage::Proc);
    if (!dropCapabilities(p.root) || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) refused(Stage::Capabilities);
    say(Said::Ready, Stage::Start, 0);
    static char* argv[kMaxArguments + 1];
    while (nextOrder(argv)) {
        alignas(16) static char stack[64 * 1024];
        WorkerStart start{argv, p.envp, systemProc};
        const pid_t worker = ::clone(&beWorker, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
        if (worker < 0) refused(Stage::Start);
        ::close(kRequestsFd);
        ::close(kAnswersFd);
        // The namespace's orphans come here too. Once the worker has ended, so does
        // everything else the namespace holds, and only then is the worker's end told: the
        // namespace is empty for the next.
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
            if (ended < 0 && workerEnded) break;
        }
        say(Said::Ended, Stage::Start, workerStatus);
    }
    ::_exit(0);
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

// One record, whole, as the link (a packet socket) delivers it; nullopt when none is there
// yet (`flags` MSG_DONTWAIT), and Said::Nothing once the init has ended.
std::optional<Record> receiveRecord(int fd, int flags)
{
    for (;;) {
        Record r;
        const ssize_t n = ::recv(fd, &r, sizeof r, flags);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (flags & MSG_DONTWAIT)) return std::nullopt;
        if (n != static_cast<ssize_t>(sizeof r)) return Record{};
        return r;
    }
}

Record readRecord(int fd) { return receiveRecord(fd, 0).value_or(Record{}); }

// An init ready for a worker, and the runner's end of its link.
struct Room {
    pid_t init = -1;
    int link = -1;
    int error = 0;  // why the clone failed
};

Room cloneInit(int flags)
{
    Plan plan = planFor(flags);
    int link[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, link) != 0) return {-1, -1, errno};
    plan.link = link[1];
    const auto pid = static_cast<pid_t>(::syscall(SYS_clone, plan.flags | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
    if (pid == 0) beInit(plan);
    const int error = errno;
    ::close(link[1]);
    if (pid < 0) {
        ::close(link[0]);
        return {-1, -1, error};
    }
    return {pid, link[0], 0};
}

void reapInit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Inits let go, which end by themselves, reaped at the next one's going.
std::mutex leftMutex;
std::vector<pid_t> left;

void leaveInit(const Room& room)
{
    ::close(room.link);
    const std::lock_guard<std::mutex> lock(leftMutex);
    std::erase_if(left, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
    left.push_back(room.init);
}

// The rooms of this thread waiting for a worker. An init dies with the thread that made it
// (its death signal is that thread's), so none serves another thread.
struct Rooms {
    std::vector<Room> ready;
    ~Rooms()
    {
        for (const Room& r : ready) leaveInit(r);
    }
};
thread_local Rooms rooms;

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

// A room made with `flags`, kept for the first worker when it is ready and `keep` says so.
Trial tryFlags(int flags, bool keep = true)
{
    const Room room = cloneInit(flags);
    Trial t;
    t.cloneError = room.error;
    if (room.init < 0) return t;
    t.record = readRecord(room.link);
    t.ready = t.record.said == Said::Ready;
    if (t.ready && keep) {
        rooms.ready.push_back(room);
        return t;
    }
    if (t.ready) {
        leaveInit(room);
        return t;
    }
    ::close(room.link);
    reapInit(room.init);
    return t;
}

void dropRooms()
{
    for (const Room& r : rooms.ready) leaveInit(r);
    rooms.ready.clear();
}

// Hands the worker's program, arguments and channels to the room's init.
bool order(const Room& room, const std::vector<char*>& argv, int requests, int answers)
{
    std::string text;
    for (const char* a : argv)
        if (a != nullptr) text.append(a).push_back('\0');
    if (text.size() >= kMaxOrder || argv.size() > kMaxArguments + 1) return false;
    const int channels[2] = {requests, answers};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof channels)] = {};
    iovec data{text.data(), text.size()};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof channels);
    std::memcpy(CMSG_DATA(header), channels, sizeof channels);
    ssize_t n = -1;
    do {
        n = ::sendmsg(room.link, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(text.size());
}

std::string why(const Trial& t, bool root)
{
    if (t.cloneError == 0) return t.record.said == Said::Refused ? refusal(t.record) : "the sandbox's init ended at once";
    // Which kind the system refuses: a user namespace alone tells.
    const bool user = !root && tryFlags(CLONE_NEWUSER, false).cloneError != 0;
    return std::string(user ? "user" : "pid") + " namespaces are refused (" + errorName(t.cloneError) + ")";
}

}  // namespace

std::optional<std::string> chooseSandbox(SandboxMode mode)
{
    chosen = Choice{};
    dropRooms();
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
        // Where the own room was refused, what is left is the room without its /proc.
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
    // A room kept may have ended since (with its thread, or killed): then a new one.
    for (;;) {
        const bool kept = !rooms.ready.empty();
        Room room;
        if (kept) {
            room = rooms.ready.back();
            rooms.ready.pop_back();
        } else {
            const Trial t = tryFlags(chosen.flags);
            if (!t.ready)
                throw kalmoro::ActionError("Cannot start the worker's sandbox: " +
                                           (t.cloneError != 0 ? kalmoro::systemReason(static_cast<unsigned long>(t.cloneError))
                                                              : t.record.said == Said::Refused ? refusal(t.record)
                                                                                               : std::string("its init ended at once")));
            room = rooms.ready.back();
            rooms.ready.pop_back();
        }
        const Record r = order(room, argv, requests, answers) ? readRecord(room.link) : Record{};
        if (r.said == Said::Worker) return {room.init, r.value, room.link};
        ::close(room.link);
        ::kill(room.init, SIGKILL);
        reapInit(room.init);
        if (r.said == Said::Refused) throw kalmoro::ActionError("Cannot start the worker's sandbox: " + refusal(r));
        if (!kept) throw kalmoro::ActionError("Cannot start the worker's sandbox: its init ended at once");
    }
}

bool endOfSandbox(SandboxedWorker& sandbox, std::optional<int>& status)
{
    for (;;) {
        const auto got = receiveRecord(sandbox.reports, MSG_DONTWAIT);
        if (!got) return false;  // nothing yet
        const Record& r = *got;
        if (r.said == Said::Nothing) return true;  // the init has ended
        if (r.said != Said::Ended) continue;
        status = r.value;
        // The namespace is empty: the room is ready for the thread's next worker.
        rooms.ready.push_back({sandbox.init, sandbox.reports, 0});
        sandbox.init = -1;
        sandbox.reports = ::eventfd(1, EFD_CLOEXEC);
        return true;
    }
}

}  // namespace kalmoro::scenarios
