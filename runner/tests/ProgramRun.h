// What the program's tests need of the system: starting the program as a CI server does
// (no shell in between), and reading its JUnit report with a conforming parser where the
// system has one at hand.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kalmoro::scenarios::test {

struct Launch {
    std::vector<std::string> arguments;
    // Where standard output and error go: a file name in the folder or an absolute path;
    // an empty name starts the program without that stream (descriptor closed, no handle).
    std::string out = "out.txt";
    std::string err = "err.txt";
    bool input = true;  // false: started without a standard input
    // Standard output is a pipe whose reader has gone, as `| head -1` leaves it.
    bool outReaderGone = false;
    // Standard output is a pipe the test reads (Started::readUntil), as a CI reads a job's.
    bool outPipe = false;
    // Standard output and error are one terminal the test reads (Linux only).
    bool terminal = false;
};

// The program started from `folder`. A start that fails (the system's reason) and an end
// other than an exit (a signal, an exception) are test failures of their own, never taken
// for the program's answer.
class Started {
public:
    Started(const std::filesystem::path& folder, const std::filesystem::path& program, const Launch& launch);
    ~Started();  // waits for the end
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    // The exit status; -1 when the program did not start or did not exit.
    int wait();
    // Whether the program has not ended yet.
    bool running();
    // With outPipe or terminal: what the program has written since the last reading, up to
    // the end of the line that holds `text`, or to the output's end when none does.
    std::string readUntil(const std::string& text);
    std::string readToEnd() { return readUntil({}); }
    // What has come past the last reading's end, not returned yet.
    const std::string& unread() const { return pending_; }

    struct Impl;

private:
    // Appends what the program wrote next to pending_, waiting for it; false at the output's end.
    bool readMore();

    std::unique_ptr<Impl> impl_;
    std::string pending_;  // read and not yet returned
};

// A command line's words: split at blanks, a part in double quotes kept whole (an empty
// one too); backslashes are plain characters, as in a Windows path.
std::vector<std::string> words(const std::string& arguments);

// Runs `program arguments` from `folder`, its standard output and error into out.txt and
// err.txt there; returns its exit status.
int runInFolder(const std::filesystem::path& folder, const std::filesystem::path& program,
                const std::string& arguments);

// A working library's bytes with its header saying it is built for the other width of
// this machine (32-bit for a 64-bit test), or for another machine (ARM64): the file a
// maker's other build gives.
std::string forOtherMachine(std::string libraryBytes, bool otherWidth);

extern const bool kWindows;

// A library file that is none of Kalmoro's: it loads, but lacks the five functions.
std::filesystem::path foreignLibrary();

// The processes of the misbehaving library still alive that it started while noting them in
// `pids` (KALMORO_MISBEHAVE_PIDS): on Linux every worker and every process a worker forked
// whose environment names that file, whatever its number in the namespace it runs in; on
// Windows the processes the file lists.
std::vector<unsigned long> libraryProcessesAlive(const std::filesystem::path& pids);
// Ends them, so that a test that found one leaves none behind.
void endLibraryProcesses(const std::filesystem::path& pids);

void setEnvironment(const std::string& name, const std::string& value);
void unsetEnvironment(const std::string& name);

struct SuiteCounts {
    unsigned long long tests = 0;
    int failures = 0;
};

// Whether readSuite parses at all here: Linux reads the report with expat, Windows with
// nothing (the Windows toolchains have no XML parser packaged).
extern const bool kReadsXml;

// The first <testsuite>'s counts; nullopt when the report is not well-formed XML.
std::optional<SuiteCounts> readSuite(const std::string& junit);

}  // namespace kalmoro::scenarios::test
