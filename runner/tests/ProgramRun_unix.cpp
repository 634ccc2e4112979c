/*
 * Starts and watches child processes with POSIX calls, and reads a JUnit report with expat. The
 * constructor lists what the child does with its folder and streams, spawns it, then closes the
 * parent's copies of the ends it gave away. From then on wait and running share one remembered
 * status, and readMore feeds readUntil from the pipe or terminal. Stray library processes are
 * found through /proc by a variable in their environment.
 */
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <expat.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>
#include <utility>

#include "FileHandle_unix.h"

namespace kalmoro::scenarios::test {

namespace {

// The child opens the result after it has changed into folder, so folder has to be absolute: a
// relative one would be applied twice.
std::string absoluteIn(const std::filesystem::path& folder, const std::string& name)
{
    return std::filesystem::path(name).is_absolute() ? name : (folder / name).string();
}

}  // namespace

struct Started::Impl {
    pid_t pid = -1;
    // Empty until the child has been reaped. From then on answers come from here, as a second
    // waitpid for the same process would fail.
    std::optional<int> status;
    kalmoro::Fd reader{-1};  // the pipe's or the terminal's end the test reads

    void ended(int raw)
    {
        if (WIFEXITED(raw)) {
            status = WEXITSTATUS(raw);
        } else {
            ADD_FAILURE() << "the program did not exit: ended by signal " << WTERMSIG(raw) << " ("
                          << strsignal(WTERMSIG(raw)) << ")";
            status = -1;
        }
    }
};

Started::Started(const std::filesystem::path& folder, const std::filesystem::path& program, const Launch& launch)
    : impl_(std::make_unique<Impl>())
{
    // The child carries these actions out in the order they are added, so a later dup2 onto a
    // descriptor replaces what an earlier open put there.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (launch.input)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    else
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    const std::string out = launch.out.empty() ? "" : absoluteIn(folder, launch.out);
    const std::string err = launch.err.empty() ? "" : absoluteIn(folder, launch.err);
    // With a pipe or a terminal the file named in launch.out is still created and emptied here;
    // the dup2 added further down then takes its place.
    for (const auto& [fd, path] : {std::pair{STDOUT_FILENO, &out}, std::pair{STDERR_FILENO, &err}}) {
        if (path->empty())
            posix_spawn_file_actions_addclose(&actions, fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    }
    // The reader closed before the program starts, so its first write already fails.
    kalmoro::Fd writeEnd(-1);
    if (launch.outReaderGone) {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        kalmoro::Fd(ends[0]).close();
        writeEnd.reset(ends[1]);
        // Both ends close at exec, but the copy dup2 makes does not, so the program keeps its
        // standard output and no stray end of the pipe.
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    }
    // The terminal's other end is open in the program before the test reads from it, and in
    // the program alone once it has started, so that its end reads as the terminal's.
    kalmoro::Fd terminal(-1);
    if (launch.terminal) {
        impl_->reader.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (impl_->reader.get() < 0 || ::grantpt(impl_->reader.get()) != 0 || ::unlockpt(impl_->reader.get()) != 0)
            ADD_FAILURE() << "no terminal: " << std::strerror(errno);
        else
            terminal.reset(::open(::ptsname(impl_->reader.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
        posix_spawn_file_actions_adddup2(&actions, terminal.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, terminal.get(), STDERR_FILENO);
    }
    if (launch.outPipe) {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        impl_->reader.reset(ends[0]);
        writeEnd.reset(ends[1]);
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    }
    const std::string file = program.string();
    std::vector<char*> argv{const_cast<char*>(file.c_str())};
    for (const std::string& a : launch.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The program inherits the test's environment, so what setEnvironment set before the start
    // reaches it. argv points into file and launch.arguments, which outlive this call.
    const int error = posix_spawn(&impl_->pid, file.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A writing end left open here would keep the reader from ever seeing the output's end.
    writeEnd.close();
    terminal.close();
    if (error != 0) {
        // After a failed start the pid is unspecified; -1 makes wait and running return at once.
        impl_->pid = -1;
        ADD_FAILURE() << "cannot start " << file << " in " << folder.string() << ": " << std::strerror(error);
    }
}

Started::~Started() { wait(); }

// The first call reaps the child, later ones repeat its status. The reader is not drained here, so
// a program that writes more than a pipe holds has to be read to its end first.
int Started::wait()
{
    if (impl_->pid < 0) return -1;
    if (!impl_->status) {
        int status = 0;
        pid_t ended = -1;
        do {
            ended = ::waitpid(impl_->pid, &status, 0);
        } while (ended < 0 && errno == EINTR);
        if (ended < 0) {
            ADD_FAILURE() << "cannot wait for process " << impl_->pid << ": " << std::strerror(errno);
            impl_->status = -1;
        } else {
            impl_->ended(status);
        }
    }
    return *impl_->status;
}

bool Started::running()
{
    if (impl_->pid < 0 || impl_->status) return false;
    int status = 0;
    const pid_t ended = ::waitpid(impl_->pid, &status, WNOHANG);
    // With WNOHANG waitpid gives 0 while the child runs. Once it gives the pid the child is
    // reaped, so the status is stored now for a later wait.
    if (ended == impl_->pid) impl_->ended(status);
    return ended == 0;
}

bool Started::readMore()
{
    for (;;) {
        char chunk[4096];
        // Without a pipe or terminal this counts as the output's end, so readUntil returns instead
        // of reading from descriptor -1.
        const ssize_t n = impl_->reader.get() < 0 ? 0 : ::read(impl_->reader.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // A terminal whose last writer has gone reads as EIO: its end, as a pipe's is.
        if (n <= 0) return false;
        pending_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

std::filesystem::path foreignLibrary()
{
    // Asks the loader which file holds expat's XML_ParserCreate: a library this very process has
    // loaded, so it is known to load.
    Dl_info info{};
    ::dladdr(reinterpret_cast<void*>(&::XML_ParserCreate), &info);
    return info.dli_fname ? info.dli_fname : "";
}

const bool kWindows = false;

// Changes header fields alone and leaves the code as it was. The bytes must reach past offset 19;
// 183 is stored low byte first, as B7 00.
std::string forOtherMachine(std::string bytes, bool otherWidth)
{
    const auto put16 = [&](std::size_t at, unsigned value) {
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>(value >> 8);
    };
    constexpr bool k64 = sizeof(void*) == 8;
    if (otherWidth) {
        bytes[4] = k64 ? 1 : 2;      // EI_CLASS
        put16(18, k64 ? 3 : 62);     // e_machine: i386, x86-64
    } else {
        put16(18, 183);              // e_machine: aarch64
    }
    return bytes;
}

std::vector<unsigned long> libraryProcessesAlive(const std::filesystem::path& pids)
{
    const std::string mark = "KALMORO_MISBEHAVE_PIDS=" + pids.string();
    std::vector<unsigned long> alive;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        bool marked = false;
        // Entries end in NUL and are compared whole, so a path that merely begins like this one
        // does not match.
        for (std::string variable; !marked && std::getline(in, variable, '\0');) marked = variable == mark;
        if (!marked) continue;
        // The library runs in workers and what they start; the runner's own processes (its
        // sandboxes' inits among them) carry the environment too.
        std::ifstream command(entry.path() / "cmdline", std::ios::binary);
        bool worker = false;
        for (std::string word; !worker && std::getline(command, word, '\0');) worker = word == "--worker";
        if (!worker) continue;
        // A zombie has ended; only its parent's wait is missing.
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // The command name stands in parentheses and may itself hold blanks or a parenthesis, so
        // the last one counts. In "12 (a b) S 1" it is at 7 and the state at 9.
        const auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z')
            alive.push_back(std::stoul(name));
    }
    return alive;
}

void endLibraryProcesses(const std::filesystem::path& pids)
{
    // A daemon may start another while the first is ended.
    for (int round = 0; round < 5; ++round) {
        // Five rounds with 100 ms between them bound the effort, so a process that cannot be ended
        // does not hold the test up for good.
        const std::vector<unsigned long> alive = libraryProcessesAlive(pids);
        if (alive.empty()) return;
        for (unsigned long pid : alive) ::kill(static_cast<pid_t>(pid), SIGKILL);
        ::usleep(100 * 1000);
    }
}

void setEnvironment(const std::string& name, const std::string& value)
{
    ::setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnvironment(const std::string& name) { ::unsetenv(name.c_str()); }

const bool kReadsXml = true;

namespace {

struct SuiteReading {
    // Elements open at the moment: 0 before the root, 1 when a child of the root starts.
    int depth = 0;
    bool seen = false;
    SuiteCounts counts;
};

template <typename N>
void number(const char* text, N& out)
{
    const std::string_view t(text);
    // On text that is not a number from_chars leaves out as it was, so the count keeps its 0.
    std::from_chars(t.data(), t.data() + t.size(), out);
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    SuiteReading& r = *static_cast<SuiteReading*>(data);
    // The increment comes first in the condition so that it happens for each element, passed over
    // or not; onEnd takes one off for each in turn.
    if (r.depth++ != 1 || r.seen || std::string_view(name) != "testsuite") return;
    r.seen = true;
    // expat gives names and values in turn, with a null pointer after the last pair.
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
        if (std::string_view(a[0]) == "tests") number(a[1], r.counts.tests);
        if (std::string_view(a[0]) == "failures") number(a[1], r.counts.failures);
    }
}

void XMLCALL onEnd(void* data, const XML_Char*) { --static_cast<SuiteReading*>(data)->depth; }

}  // namespace

std::optional<SuiteCounts> readSuite(const std::string& junit)
{
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) return std::nullopt;
    SuiteReading r;
    XML_SetUserData(parser.get(), &r);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    // XML_TRUE marks this as the whole document, so a report cut off in the middle is an error and
    // not a wait for more.
    if (XML_Parse(parser.get(), junit.data(), static_cast<int>(junit.size()), XML_TRUE) != XML_STATUS_OK)
        return std::nullopt;
    // Well-formed XML without a testsuite directly under the root gives zero counts, not nullopt.
    return r.counts;
}

}  // namespace kalmoro::scenarios::test
