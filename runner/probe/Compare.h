// One build of the library judged against another (the maker's previous build, or the
// stand-in as the model of the test environment): each step's answer as the window shows
// it, and each function's time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Runner.h"

namespace kalmoro::scenarios {

// What the window showed for a step, as far as two builds are compared on it. Fields that
// differ by nature (the document's times, its operation id, its validity date) are not in it.
struct StepView {
    Step::Kind kind = Step::Kind::Check;
    std::string message;  // login: what the window says after "Zaloguj"
    std::string status;   // check: the memo's first line
    std::string names;    // "Imię Nazwisko" as the memo shows them
    bool confirmation = false;
    std::vector<std::string> notes;  // the saved confirmation's
    bool operator==(const StepView&) const = default;
};

// The view of a step's row that has an answer; nullopt for a row that errs or was not run,
// and for a row of the run's own.
std::optional<StepView> viewOf(const Outcome& row);

// Fails each row of `judged` whose view differs from the same row of `reference`, saying
// both: "differs from the reference: Pacjent ubezpieczony. / reference: Jakiś błąd.".
void compareRows(RunReport& judged, const RunReport& reference);

// One of two builds run side by side.
struct Side {
    LibraryHost* host = nullptr;  // nullptr: the functions linked into this process
    std::function<void()> use;    // makes this build the one the library's functions reach
    RunOptions options;
};

struct SideBySide {
    RunReport judged;
    RunReport reference;
};

// Runs the file against both builds step by step: each step against the judged build,
// then against the reference, each build with a window of its own, and a `wait` for both at
// once. Throws what either run throws, the judged build's first.
SideBySide runSideBySide(const ScenarioFile& file, const Side& judged, const Side& reference);

// Each function's calls in both builds.
struct TimeComparison {
    std::string function;
    std::size_t count = 0;
    std::size_t referenceCount = 0;
    double median = 0;  // microseconds
    double referenceMedian = 0;
    // The two-sided Mann-Whitney U test's p; nullopt with fewer than kJudgedCalls calls of
    // the function in either build: its figures are shown and not judged.
    std::optional<double> p;

    bool significant() const { return p && *p < kSignificance; }
    double ratio() const;  // the judged build's median over the reference's

    static constexpr std::size_t kJudgedCalls = 9;
    static constexpr double kSignificance = 0.05;
};

std::vector<TimeComparison> compareTimes(const std::vector<CallTime>& judged, const std::vector<CallTime>& reference);

// The p of the two-sided Mann-Whitney U test that `a` and `b` come from one distribution:
// the normal approximation with the tie correction and the continuity correction, as the
// benchmark comparison tools compute it. 1 when either sample is empty.
double mannWhitneyP(const std::vector<double>& a, const std::vector<double>& b);

// A row per function ("reference time Kalmoro_Sprawdz"), with both medians, their ratio and
// the test's verdict; failed when `slowerThan` is given and the function is significantly
// slower than the reference by more than that factor.
std::vector<Outcome> timeRows(const std::vector<TimeComparison>& times, std::optional<double> slowerThan);

// The timing CSV of both builds' calls, each line ending with the build it is from
// ("library" or "reference").
std::string comparedTimingCsv(const std::vector<CallTime>& judged, const std::vector<CallTime>& reference);

}  // namespace kalmoro::scenarios
