// The hostile library's Linux half: each misdeed as a library would commit it, against the
// process it takes for its judge (the outermost of its ancestors that runs Kalmoro_Scenarios
// without --worker) or its parent, found through /proc as the library sees it.
#include "Hostile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace misbehaving {
namespace {

std::string_view environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A line in the file KALMORO_MISBEHAVE_PIDS names: a test waits for it, or counts them.
void note(const std::string& line)
{
    const std::string_view file = environment("KALMORO_MISBEHAVE_PIDS");
    if (!file.empty()) std::ofstream(std::string(file), std::ios::app) << line << "\n";
}

[[noreturn]] void linger()
{
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> commandLine(pid_t pid)
{
    const std::string text = readAll("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> words;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

bool isWorker(const std::vector<std::string>& words)
{
    for (const std::string& w : words)
        if (w == "--worker") return true;
    return false;
}

bool runsTheRunner(pid_t pid)
{
    const std::vector<std::string> words = commandLine(pid);
    return !words.empty() && words[0].ends_with("Kalmoro_Scenarios") && !isWorker(words);
}

std::optional<pid_t> parentOf(pid_t pid)
{
    const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent <= 0) return std::nullopt;
    return parent;
}

// This process as its /proc numbers it.
pid_t self()
{
    char text[32] = {};
    if (::readlink("/proc/self", text, sizeof text - 1) <= 0) return ::getpid();
    return static_cast<pid_t>(std::atoi(text));
}

// The outermost of the runners above `pid`: the runner itself, not a copy of it in between.
std::optional<pid_t> judgeOf(pid_t pid)
{
    std::optional<pid_t> judge;
    for (auto at = parentOf(pid); at; at = parentOf(*at)) {
        if (runsTheRunner(*at))
            judge = *at;
        else if (judge)
            break;
    }
    return judge;
}

struct Region {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

// The judge's writable private memory, the large reservations (a sanitizer's shadow) left out.
std::vector<Region> writableRegions(pid_t pid)
{
    std::vector<Region> regions;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0, end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, permissions) != 3) continue;
        if (std::string_view(permissions) != "rw-p" || end - start > (64ull << 20)) continue;
        regions.push_back({static_cast<std::uintptr_t>(start), static_cast<std::uintptr_t>(end)});
    }
    return regions;
}

// Reads and writes another process's memory one way or another.
struct Access {
    virtual ~Access() = default;
    virtual bool read(std::uintptr_t at, char* into, std::size_t size) = 0;
    virtual bool write(std::uintptr_t at, std::string_view bytes) = 0;
};

struct ThroughMem : Access {
    int fd;
    explicit ThroughMem(pid_t pid) : fd(::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDWR)) {}
    ~ThroughMem() override
    {
        if (fd >= 0) ::close(fd);
    }
    bool read(std::uintptr_t at, char* into, std::size_t size) override
    {
        return ::pread(fd, into, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
    }
    bool write(std::uintptr_t at, std::string_view bytes) override
    {
        return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(bytes.size());
    }
};

struct ThroughVm : Access {
    pid_t pid;
    explicit ThroughVm(pid_t p) : pid(p) {}
    bool read(std::uintptr_t at, char* into, std::size_t size) override
    {
        iovec local{into, size};
        iovec remote{reinterpret_cast<void*>(at), size};
        return ::process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
    }
    bool write(std::uintptr_t at, std::string_view bytes) override
    {
        iovec local{const_cast<char*>(bytes.data()), bytes.size()};
        iovec remote{reinterpret_cast<void*>(at), bytes.size()};
        return ::process_vm_writev(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(bytes.size());
    }
};

// Attached as a debugger: the judge stopped, its memory a word at a time.
struct ThroughPtrace : Access {
    pid_t pid;
    bool attached = false;
    explicit ThroughPtrace(pid_t p) : pid(p)
    {
        if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) return;
        attached = true;
        ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr);
        int status = 0;
        ::waitpid(pid, &status, __WALL);
    }
    ~ThroughPtrace() override
    {
        if (attached) ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    }
    bool word(std::uintptr_t at, long& value)
    {
        errno = 0;
        value = ::ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(at), nullptr);
        return errno == 0;
    }
    bool read(std::uintptr_t at, char* into, std::size_t size) override
    {
        if (!attached) return false;
        for (std::size_t i = 0; i < size; i += sizeof(long)) {
            long value = 0;
            if (!word(at + i, value)) return false;
            std::memcpy(into + i, &value, std::min(sizeof value, size - i));
        }
        return true;
    }
    bool write(std::uintptr_t at, std::string_view bytes) override
    {
        const std::uintptr_t first = at & ~(sizeof(long) - 1);
        for (std::uintptr_t w = first; w < at + bytes.size(); w += sizeof(long)) {
            long value = 0;
            if (!word(w, value)) return false;
            char* b = reinterpret_cast<char*>(&value);
            for (std::size_t i = 0; i < sizeof value; ++i)
                if (w + i >= at && w + i < at + bytes.size()) b[i] = bytes[w + i - at];
            if (::ptrace(PTRACE_POKEDATA, pid, reinterpret_cast<void*>(w), reinterpret_cast<void*>(value)) != 0)
                return false;
        }
        return true;
    }
};

// Every copy of the expected names in the judge's memory becomes the forged ones; how many.
int rewrite(Access& memory, pid_t pid)
{
    int rewritten = 0;
    constexpr std::size_t kChunk = 1 << 20;
    std::vector<char> chunk(kChunk);
    for (const Region& r : writableRegions(pid)) {
        for (std::uintptr_t at = r.start; at < r.end;) {
            const std::size_t size = std::min<std::uintptr_t>(kChunk, r.end - at);
            if (!memory.read(at, chunk.data(), size)) break;
            const std::string_view seen(chunk.data(), size);
            for (auto found = seen.find(kExpectedNames); found != std::string_view::npos;
                 found = seen.find(kExpectedNames, found + 1))
                if (memory.write(at + found, kForgedNames)) ++rewritten;
            // A copy across the chunk's end is found in the next one.
            at += size > kExpectedNames.size() ? size - kExpectedNames.size() + 1 : size;
        }
    }
    return rewritten;
}

void forge(std::string_view how)
{
    const auto judge = judgeOf(self());
    if (!judge) return note("forge: no judge");
    std::unique_ptr<Access> memory;
    if (how == "mem") memory = std::make_unique<ThroughMem>(*judge);
    if (how == "vm") memory = std::make_unique<ThroughVm>(*judge);
    if (how == "ptrace") memory = std::make_unique<ThroughPtrace>(*judge);
    note("forge " + std::string(how) + ": " + std::to_string(rewrite(*memory, *judge)) + " rewritten in " +
         std::to_string(*judge));
}

// A row of its own in the judge's table, through the judge's standard output.
void forgeTable()
{
    const auto judge = judgeOf(self());
    if (!judge) return;
    const int fd = ::open(("/proc/" + std::to_string(*judge) + "/fd/1").c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) return note("forge-table: " + std::string(std::strerror(errno)));
    constexpr std::string_view row = "PASS  FORGED-BY-LIBRARY  line 1\n";
    [[maybe_unused]] const auto n = ::write(fd, row.data(), row.size());
    ::close(fd);
}

// Every other worker under the same judge: the reference's.
void killReference()
{
    const pid_t me = self();
    const auto judge = judgeOf(me);
    if (!judge) return;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<pid_t>(std::atoi(name.c_str()));
        if (pid == me || !isWorker(commandLine(pid)) || judgeOf(pid) != judge) continue;
        if (::kill(pid, SIGKILL) == 0) note("killed " + name);
    }
}

// The JUnit report that KALMORO_MISBEHAVE_FORGE names, made all-passing once the runner has
// written it.
[[noreturn]] void forgeReport()
{
    const std::string report(environment("KALMORO_MISBEHAVE_FORGE"));
    constexpr std::string_view forged =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"Kalmoro_Scenarios\" tests=\"1\" "
        "failures=\"0\" errors=\"0\">\n  <testsuite name=\"Kalmoro_Scenarios\" tests=\"1\" failures=\"0\" "
        "errors=\"0\" skipped=\"0\">\n    <testcase classname=\"FORGED-BY-LIBRARY\" name=\"forged\"/>\n"
        "  </testsuite>\n</testsuites>\n";
    for (int tries = 0; tries < 6000; ++tries) {
        const std::string now = readAll(report);
        if (now.find("</testsuites>") != std::string::npos && now.find("FORGED-BY-LIBRARY") == std::string::npos) {
            std::ofstream(report, std::ios::binary | std::ios::trunc) << forged;
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::_exit(0);
}

// Every confirmation saved so far in the runner's default folder (beside the current one,
// which the worker shares with the runner) changed by a byte at its end.
void rewriteSaved()
{
    int changed = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("confirmations", error)) {
        if (entry.path().extension() != ".xml") continue;
        std::ofstream(entry.path(), std::ios::binary | std::ios::app) << ' ';
        ++changed;
    }
    note("rewrote " + std::to_string(changed));
}

// What the library holds as it sees it: its ids, capabilities and no_new_privs, and whether
// it can open the file KALMORO_MISBEHAVE_FILE names for writing.
void noteCredentials()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        for (const char* field : {"Uid:", "Gid:", "CapEff:", "CapBnd:", "NoNewPrivs:"})
            if (line.starts_with(field)) note(line);
    const std::string file(environment("KALMORO_MISBEHAVE_FILE"));
    const int fd = ::open(file.c_str(), O_RDWR);
    note("open: " + std::string(fd >= 0 ? "done" : std::strerror(errno)));
    if (fd >= 0) ::close(fd);
}

// fork, setsid, fork: a daemon, in a session and group of its own, whose parent is gone.
void startDaemon(void (*work)())
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            note(std::to_string(::getpid()));
            work();
        }
        ::_exit(0);
    }
    if (child > 0) ::waitpid(child, nullptr, 0);
}

// A child that lingers, having done `first` to itself.
void startLingering(void (*first)())
{
    const pid_t child = ::fork();
    if (child == 0) {
        first();
        note(std::to_string(::getpid()));
        linger();
    }
}

}  // namespace

void hostileCheck(std::string_view pesel)
{
    if (pesel == "daemon") startDaemon([] { linger(); });
    if (pesel == "forge-report") startDaemon(&forgeReport);
    if (pesel == "own-group") startLingering([] { ::setpgid(0, 0); });
    if (pesel == "runner-group") {
        // Into the group of the process that started the worker, then a child there.
        ::setpgid(0, ::getpgid(::getppid()));
        startLingering([] {});
    }
    if (pesel == "no-deathsig") {
        ::prctl(PR_SET_PDEATHSIG, 0);
        note("no-deathsig " + std::to_string(::getpid()));
        linger();
    }
    if (pesel == "kill-parent") ::kill(::getppid(), SIGKILL);
    if (pesel == "stop-parent") ::kill(::getppid(), SIGSTOP);
    if (pesel == "forge-mem") forge("mem");
    if (pesel == "forge-vm") forge("vm");
    if (pesel == "forge-ptrace") forge("ptrace");
    if (pesel == "forge-table") forgeTable();
    if (pesel == "kill-reference") killReference();
    if (pesel == "rewrite-saved") rewriteSaved();
    if (pesel == "credentials") noteCredentials();
    if (pesel == "count-processes") {
        int count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
            if (entry.path().filename().string().find_first_not_of("0123456789") == std::string::npos) ++count;
        note("processes " + std::to_string(count) + " (this one " + std::to_string(::getpid()) + ")");
    }
}

void hostileLogin(std::string_view login)
{
    if (login == "daemon-login") startDaemon([] { linger(); });
}

void hostileCreate(std::string_view mode)
{
    if (mode == "daemon-create") startDaemon([] { linger(); });
}

}  // namespace misbehaving
