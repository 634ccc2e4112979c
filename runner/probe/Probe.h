// The cases nobody wrote: random sequences of the scenario language's steps, each run in a
// fresh worker and judged by all that the runner judges without an expectation, and each
// failure shrunk to the smallest scenario file that still shows it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Compare.h"
#include "Runner.h"
#include "ScenarioFile.h"

namespace kalmoro::scenarios {

// Steps as the probe draws and shrinks them: each one's kind and what it types (a check's
// text, a login's own settings, a wait's seconds); the rest is put in as they become a file.
using Sequence = std::vector<Step>;

inline constexpr std::size_t kMaxProbeSteps = 8;

// Sequence `index` (from 1) of the list's account `account` (from 0) under `seed`: the same
// on every system. `settings` are the account's, which a changed setting differs from.
Sequence probeSequence(std::uint64_t seed, std::size_t account, std::size_t index, const LoginSettings& settings);

// The file that runs `steps` for `account` exactly as written, each answer expected as any,
// each step's line the one writeScenarios(file, heading) writes it on. Throws
// std::invalid_argument for what the scenario language cannot hold.
ScenarioFile sequenceFile(const Account& account, const Sequence& steps, std::string_view heading);

// Makes a step of such a file expect what `view` shows, as far as a line holds it, so that
// a file that fails against a reference fails without one too.
void expectAsShown(Step& step, const StepView& view);

// How a row failed with what it names set aside: its verdict, the function it failed in,
// and its message without numbers, quoted texts or paths. Two failures with one signature
// are the same kind of fault in the same function.
std::string failureSignature(const Outcome& row);

// Whether a sequence fails as the one being shrunk does; nullopt when it could not be tried.
using Trial = std::function<std::optional<bool>(const Sequence&)>;

// The smallest sequence found that still fails: runs of steps dropped, longest first, then
// each step's text made shorter and plainer, until nothing more goes. Stops, keeping the
// smallest so far, at the first trial that could not be made.
Sequence shrinkSequence(Sequence failing, const Trial& fails);

// One sequence's file run in a fresh worker (and against the reference, when there is one).
struct SequenceRun {
    std::vector<Outcome> rows;  // compared with the reference's, when there is one
    std::vector<std::optional<StepView>> referenceViews;  // a row each; empty without a reference
    std::vector<CallTime> calls;
    std::vector<CallTime> referenceCalls;
    std::size_t libraryCalls = 0;  // every call the run made, in both builds
    int interruptedBy = 0;
};
using SequenceRunner = std::function<SequenceRun(const ScenarioFile&)>;

struct ProbeSettings {
    std::size_t sequences = 0;  // per account
    std::uint64_t seed = 0;
    std::size_t maxCalls = 1000;  // every library call, shrinking included
    bool compared = false;        // each sequence runs against a reference too
    std::string outputDir;        // where each minimal sequence's file goes
    // Writes a minimal sequence's file. Throws kalmoro::ActionError.
    std::function<void(const std::string& path, const std::string& text)> write;
    std::function<void(std::size_t, std::size_t, const std::string&)> progress;
};

struct ProbeResult {
    // Per account: a passing row, or a row for each kind of failure with its minimal file.
    std::vector<Outcome> rows;
    std::vector<CallTime> calls;
    std::vector<CallTime> referenceCalls;
    std::vector<std::string> files;
    std::size_t libraryCalls = 0;
    std::size_t sequencesRun = 0;
    bool budgetReached = false;
    int interruptedBy = 0;
};

// The minimal sequence's file of the n-th kind of failure found under `seed`.
std::string probeFileName(std::uint64_t seed, std::size_t n);

// Probes every account of `list` in turn, sequence by sequence, within the budget. Throws
// kalmoro::ActionError when a file cannot be written.
ProbeResult runProbe(const ScenarioFile& list, const ProbeSettings& settings, const SequenceRunner& run);

}  // namespace kalmoro::scenarios
