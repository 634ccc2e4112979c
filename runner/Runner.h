// Runs a scenario file through the tester actions, as the window's buttons would, and
// keeps what each row brought, how long each library call took and what the library did
// beyond its promises.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "LibraryCalls.h"
#include "Printable.h"
#include "ScenarioFile.h"

namespace kalmoro::scenarios {

enum class Verdict {
    Pass,
    Fail,     // an answer not as expected, or a promise the library broke
    Error,    // the library crashed or did not answer: the step has no answer at all
    Skipped,  // not run: the library failed earlier in the account
};

// Each row is one step of an account that the window would show an answer for.
struct Outcome {
    std::string account;
    std::string subject;  // "login", "check 79060804378", "logout"
    int line = 0;         // in the scenario file
    int round = 1;        // of --repeat
    Verdict verdict = Verdict::Skipped;
    std::string difference;            // unless passed: what was expected and what came
    std::vector<std::string> remarks;  // what the library did beyond its promises
    std::chrono::nanoseconds time{};   // the whole step
    std::string savedFile;             // the confirmation's path, when one was saved
    std::string shown;                 // what the window would have shown, a line each
    bool quiet = false;                // a row only when it does not pass
};

// One call into the library: which row it served ("" outside any) and what it returned.
struct CallTime {
    std::string account;
    std::string step;
    kalmoro::LibraryCall call = kalmoro::LibraryCall::Create;
    std::chrono::nanoseconds time{};
    std::string result;  // Kalmoro_Login's result, Kalmoro_Sprawdz's Status; else empty
};

struct RunOptions {
    std::string outputDir;  // one confirmation file per check lands here
    int repeat = 1;
    // Told before each row: its number from 1, the number of rows, and its name.
    std::function<void(std::size_t, std::size_t, const std::string&)> progress;
};

inline constexpr int kMaxRepeat = 100;

struct RunReport {
    std::vector<Outcome> outcomes;
    std::vector<CallTime> calls;
    std::chrono::nanoseconds wallTime{};
    std::size_t count(Verdict verdict) const;
    std::size_t unpassed() const { return outcomes.size() - count(Verdict::Pass); }
};

// Where each row of a run stands: accounts round after round, each account's steps in order.
struct PlannedRow {
    std::size_t position = 0;  // round * accounts + account
    std::size_t step = 0;      // in the account's steps
};
std::size_t positions(const ScenarioFile& file, int repeat);
// Every row the run will report, unrun (Skipped), and where each stands.
std::vector<Outcome> plannedOutcomes(const ScenarioFile& file, int repeat, std::vector<PlannedRow>* where = nullptr);

// Told of each step and call as it happens, so a crash in the middle loses nothing before it.
class RunSink {
public:
    virtual ~RunSink() = default;
    virtual void stepStarted(std::size_t row) = 0;
    virtual void callStarted(kalmoro::LibraryCall call) = 0;
    virtual void callEnded(const CallTime& call) = 0;
    virtual void stepEnded(std::size_t row, const Outcome& outcome) = 0;
};

// Runs the accounts from `position` on, in this process: the library is created first and
// destroyed last. The output folder must be there.
void runFrom(const ScenarioFile& file, const RunOptions& options, std::size_t position, RunSink& sink);

// The whole run in this process. Throws kalmoro::ActionError when the output folder
// cannot be made.
RunReport runScenarios(const ScenarioFile& file, const RunOptions& options);

}  // namespace kalmoro::scenarios
