// Runs a scenario file through the tester actions, as the window's buttons would, and
// keeps what each row brought, how long each library call took and what the library did
// beyond its promises.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConfirmationXml.h"
#include "LibraryCalls.h"
#include "Printable.h"
#include "ScenarioFile.h"
#include "Usage.h"

namespace kalmoro::scenarios {

enum class Verdict {
    Pass,
    Fail,     // an answer not as expected, or a promise the library broke
    Error,    // the library crashed or did not answer: the step has no answer at all
    Skipped,  // not run: the library failed earlier in the account
};

// What a row is of: a step of an account that the window would show an answer for, or
// what the run adds after the steps.
enum class RowKind {
    Login,
    Check,
    Logout,
    End,        // the library failed on its way out, past the last step
    Resources,  // a function's growth per call
    Time,       // a function's time against the reference's
    Probe,      // an account's probe
};

// A step of the file, not a row the run adds.
constexpr bool isStep(RowKind kind) { return kind == RowKind::Login || kind == RowKind::Check || kind == RowKind::Logout; }

// What the window showed for a step, as it showed it.
struct Shown {
    std::vector<std::string> memo;      // a check's memo, a line each
    std::vector<std::string> messages;  // each message the window put up, in order
};

struct Outcome {
    std::string account;
    RowKind kind = RowKind::Check;
    std::string subject;  // as the reports name the row: "login", "check 79060804378 (soak 2)", ...
    int line = 0;         // in the scenario file
    int round = 1;        // of --repeat
    Verdict verdict = Verdict::Skipped;
    std::string difference;            // unless passed: what was expected and what came
    std::vector<std::string> remarks;  // what the library did beyond its promises
    std::chrono::nanoseconds time{};   // the whole step
    std::string savedFile;             // the confirmation's path, when one was saved
    std::optional<ConfirmationContent> confirmation;  // what the saved one says, read once as it was judged
    std::string savedSha256;           // its bytes' as they were judged
    Shown shown;
    std::string replay;                // a probe's row: its minimal file's steps and seed, a line each
    bool quiet = false;                // a row only when it does not pass
    // The library call the row stands for: its step's own, the Kalmoro_Create that could not
    // make the library ready for its account, or the Kalmoro_Destroy of the end.
    std::optional<kalmoro::LibraryCall> call;
};

// One call into the library: which row it served ("" outside any) and what it returned.
struct CallTime {
    std::string account;
    std::string step;
    kalmoro::LibraryCall call = kalmoro::LibraryCall::Create;
    std::chrono::nanoseconds time{};
    std::string result;  // Kalmoro_Login's result, Kalmoro_Sprawdz's Status; else empty
    std::optional<Usage> usage;  // after the call, when the library lives in a worker
    unsigned worker = 0;         // which worker made it: usage compares within one
};

struct RunOptions {
    std::string outputDir;  // one confirmation file per check lands here
    int repeat = 1;
    // Told before each row: its number from 1, the number of rows, and its name.
    std::function<void(std::size_t, std::size_t, const std::string&)> progress;
    // Told once a row's verdict is final (it ran, failed for the library, or will not run):
    // its index among the report's outcomes, and the row.
    std::function<void(std::size_t, const Outcome&)> rowDone;
    // Told as a `wait` step starts: its seconds, its line and its account.
    std::function<void(int, int, const std::string&)> waiting;
};

inline constexpr int kMaxRepeat = 100;

struct RunReport {
    std::vector<Outcome> outcomes;
    std::vector<CallTime> calls;
    std::chrono::nanoseconds wallTime{};
    int interruptedBy = 0;  // the signal that stopped the run, or 0
    std::size_t count(Verdict verdict) const;
    std::size_t unpassed() const { return outcomes.size() - count(Verdict::Pass); }
};

inline constexpr int kMaxSoak = 1000;

// The file with each account's steps `times` over, for a firmer figure of the library's
// growth per call.
ScenarioFile soaked(ScenarioFile file, int times);

// Each saved confirmation read again once nothing of the library runs: one whose bytes are no
// longer those judged (or that is gone) fails its row, "changed after it was judged".
void recheckSaved(RunReport& report);

// Every row the run will report, unrun (Skipped).
std::vector<Outcome> plannedOutcomes(const ScenarioFile& file, int repeat);

// The names as the memo shows them, "Imię Nazwisko", as a check's names are judged; empty
// when none came.
std::string memoNames(const std::vector<std::string>& memo);

// A library call that did not come back: the library's process crashed, hung, or sent
// something other than the call's answer. Its step is an error; the rest of its account
// is not run, and the next account starts with the library created anew.
class CallLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The run was stopped by SIGINT or SIGTERM: what has not run is reported as not run.
class RunInterrupted : public std::runtime_error {
public:
    explicit RunInterrupted(int signal) : std::runtime_error("interrupted"), signal_(signal) {}
    int signal() const { return signal_; }

private:
    int signal_;
};

// A call as the process that made it timed it, and its round trip as the runner saw it.
struct RemoteCall {
    std::chrono::nanoseconds own{};  // the library's process could have faked it
    std::chrono::nanoseconds roundTrip{};
    std::optional<Usage> usage;
    unsigned worker = 0;
    std::vector<std::string> breaches;  // what the call did to its caller: each fails its step
    std::vector<std::string> remarks;   // what it changed that its caller may notice
    std::chrono::nanoseconds channel{};  // what the round trip costs by itself, as the runner measured it
    // Of the round trip, what the worker and the runner waited for a CPU; nullopt where the
    // system counts no such wait (Windows).
    std::optional<std::chrono::nanoseconds> waited;
};

// Where the library lives when it is not in the runner's own process.
class LibraryHost {
public:
    virtual ~LibraryHost() = default;
    // A `wait` step: the library is left as it is. Throws RunInterrupted.
    virtual void pause(std::chrono::seconds time, int line) = 0;
    // The call that has just returned.
    virtual std::optional<RemoteCall> lastCall() = 0;
};

// The whole run. Without a host the library's functions are the ones linked into this
// process. Throws kalmoro::ActionError when the output folder cannot be made.
RunReport runScenarios(const ScenarioFile& file, const RunOptions& options, LibraryHost* host = nullptr);

}  // namespace kalmoro::scenarios
