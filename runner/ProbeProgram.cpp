/*
 * Handles the options for random call sequences and for comparison with a second library, and
 * makes the runs they ask for. The order of calls matters: take() for each option, conflict() once
 * all are read, prepare() to check the reference and record the inputs' identities, then run().
 * What run() leaves in referenceCalls_, summary_ and properties_ is what timing() and the report
 * writers read afterwards. With a reference, two worker sessions take turns as the current one,
 * and the judged library's session is current again at the end.
 */
#include "ProbeProgram.h"

#include <cstdio>
#include <memory>

#include "ActionError.h"
#include "Compare.h"
#include "FileDigest.h"
#include "Numbers.h"
#include "Probe.h"
#include "RemoteLibrary.h"
#include "Report.h"
#include "System.h"
#include "Utf8Path.h"
#include "WorkerSession.h"

namespace kalmoro::scenarios {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxSequences = 1000000;
constexpr std::size_t kMaxCalls = 1000000000;
constexpr std::size_t kDefaultCalls = 1000;

// Every call a run made: each answer it timed, and each call that did not come back.
std::size_t callsMade(const RunReport& report) { return report.calls.size() + report.count(Verdict::Error); }

// A probe's sequences leave no confirmations behind: they are judged as they are saved, and
// the minimal files make them again.
void removeSaved(const RunReport& report)
{
    for (const Outcome& o : report.outcomes)
        if (!o.savedFile.empty()) removeFile(o.savedFile);
}

std::uint64_t clockSeed()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    // Clears the top bit, so the seed lies within 0 to INT64_MAX, the range --seed accepts, and a
    // printed seed can be given back.
    return static_cast<std::uint64_t>(now) & 0x7FFFFFFFFFFFFFFFull;
}

}  // namespace

bool ProbeProgram::takes(std::string_view option)
{
    return option == "--probe" || option == "--seed" || option == "--probe-calls" || option == "--reference" ||
           option == "--slower-than";
}

// Expects an option that takes() accepted: the last branch treats whatever is left as --probe or
// --probe-calls. Returns the usage message, or nothing when the value was stored.
std::optional<std::string> ProbeProgram::take(std::string_view option, const char* value)
{
    // A missing value becomes empty text, which is refused like any other bad value.
    const std::string_view v = value ? value : "";
    const std::string name(option);
    if (option == "--reference") {
        if (v.empty()) return name + " takes a library";
        reference_ = v;
    } else if (option == "--slower-than") {
        slowerThan_ = decimalNumber(v, 1, 1000);
        if (!slowerThan_) return name + " takes a factor from 1 to 1000, as 1.5";
    } else if (option == "--seed") {
        const auto seed = wholeNumber<std::int64_t>(v, 0, INT64_MAX);
        if (!seed) return name + " takes a number from 0 to " + std::to_string(INT64_MAX);
        seed_ = static_cast<std::uint64_t>(*seed);
    } else {
        // Two options share this branch and differ only in their upper bound and in the member
        // they fill.
        const bool calls = option == "--probe-calls";
        const std::size_t high = calls ? kMaxCalls : kMaxSequences;
        const auto n = wholeNumber<std::int64_t>(v, 1, static_cast<std::int64_t>(high));
        if (!n) return name + " takes a number from 1 to " + std::to_string(high);
        (calls ? maxCalls_ : sequences_) = static_cast<std::size_t>(*n);
    }
    return std::nullopt;
}

std::optional<std::string> ProbeProgram::conflict(int repeat) const
{
    // These members are optional, so --seed 0 still counts as given and is refused without
    // --probe.
    if (!sequences_ && (seed_ || maxCalls_)) return "--seed and --probe-calls go with --probe";
    if (reference_.empty() && slowerThan_) return "--slower-than goes with --reference";
    if (sequences_ && repeat > 1) return "--repeat does not go with --probe";
    return std::nullopt;
}

std::optional<std::string> ProbeProgram::prepare(const std::string& library, const std::string& scenarios,
                                                 std::initializer_list<std::string> reports)
{
    // The slots are fixed: scenario file, library, reference. The probe passes all three when it
    // opens a minimal file for writing.
    inputs_[0] = identityOf(scenarios);
    inputs_[1] = identityOf(library);
    if (reference_.empty()) return std::nullopt;
    std::string fault;
    const auto digest = digestFile(reference_, fault);
    if (!digest) return "the reference library " + reference_ + ": " + fault;
    inputs_[2] = identityOf(reference_);
    // The caller opens its reports knowing only the scenario file and the library, so a report
    // that names the reference has to be refused here, before it is opened.
    for (const std::string& report : reports)
        if (!report.empty() && inputs_[2] && identityOf(report) == inputs_[2])
            return "Cannot write file \"" + report + "\". It is one of the run's inputs";
    properties_ = {{"reference", reference_},
                   {"reference.size", std::to_string(digest->size)},
                   {"reference.sha256", digest->sha256}};
    return std::nullopt;
}

RunReport ProbeProgram::run(const ScenarioFile& file, const RunOptions& options, WorkerSession& session,
                            const std::string& program, std::chrono::seconds timeout)
{
    const auto start = Clock::now();
    std::unique_ptr<WorkerSession> reference;
    // Stays null without a reference, and the code below tests this pointer to tell the two kinds
    // of run apart.
    if (!reference_.empty()) reference = std::make_unique<WorkerSession>(WorkerSession::Options{program, reference_, timeout});
    RunReport report;
    if (sequences_) {
        report = probe(file, options, session, reference.get());
    } else {
        // A row is final only once compared with the reference's, after the run.
        RunOptions ours = options;
        ours.rowDone = nullptr;
        // Gets no progress callback, so only the judged side shows progress, and saves into a
        // subfolder of its own to keep the two sides' files apart.
        RunOptions theirs;
        theirs.outputDir = kalmoro::pathInFolder(options.outputDir, "reference");
        theirs.repeat = options.repeat;
        // Each side brings a callback that makes its own session the current one before its calls.
        SideBySide both = runSideBySide(file, {&session, [&] { useSession(&session); }, ours},
                                        {reference.get(), [&] { useSession(reference.get()); }, theirs});
        // Needs both reports whole, so it comes before anything is moved out of them.
        compareRows(both.judged, both.reference);
        report = std::move(both.judged);
        referenceCalls_ = std::move(both.reference.calls);
        // An interrupt seen only on the reference's side must still reach the caller, which takes
        // its exit status from this field. The judged side's own value wins.
        if (both.reference.interruptedBy != 0 && report.interruptedBy == 0)
            report.interruptedBy = both.reference.interruptedBy;
    }
    // The reference's session is destroyed when this method returns, so it must not remain the
    // current one.
    useSession(&session);
    report.wallTime = Clock::now() - start;
    if (reference) {
        // Applies to probes too, since probe() fills referenceCalls_ as well. The rows join the
        // outcomes and so count in the exit status.
        for (Outcome& row : timeRows(compareTimes(report.calls, referenceCalls_), slowerThan_))
            report.outcomes.push_back(std::move(row));
        // A report made only for formatTimings. Both libraries ran within the same stretch of
        // time, hence the shared wall time.
        RunReport theirs;
        theirs.calls = referenceCalls_;
        theirs.wallTime = report.wallTime;
        // Appended, because probe() may already have put its own summary here.
        summary_ += "\nThe reference, " + reference_ + ":\n" + formatTimings(theirs);
    }
    return report;
}

// Hands runProbe a function that runs one sequence, then turns its result into an ordinary report.
// A null reference means that only the judged library is run.
RunReport ProbeProgram::probe(const ScenarioFile& file, const RunOptions& options, WorkerSession& session,
                              WorkerSession* reference)
{
    ProbeSettings settings;
    settings.sequences = *sequences_;
    // The seed is fixed here once, so the line printed below, the summary and the properties all
    // show the same one.
    settings.seed = seed_ ? *seed_ : clockSeed();
    settings.maxCalls = maxCalls_.value_or(kDefaultCalls);
    settings.compared = reference != nullptr;
    settings.outputDir = options.outputDir;
    settings.progress = options.progress;
    settings.write = [&](const std::string& path, const std::string& text) {
        OutputFile out(path, {inputs_[0], inputs_[1], inputs_[2]});
        out.write(text);
        out.close();
    };
    std::fprintf(stderr,
                 "Probe: seed %llu (--seed %llu repeats it); at most %zu library calls (--probe-calls), checks "
                 "included: the NFZ test environment limits the number of checks a day.\n",
                 static_cast<unsigned long long>(settings.seed), static_cast<unsigned long long>(settings.seed),
                 settings.maxCalls);

    // Each sequence in a fresh worker: a session starts one for each run and ends it after.
    RunOptions ours;
    // Only the folder is set: the caller's progress callback goes to the probe's settings, not to
    // the single sequences.
    ours.outputDir = options.outputDir;
    RunOptions theirs;
    theirs.outputDir = kalmoro::pathInFolder(options.outputDir, "reference");
    const SequenceRunner runOne = [&](const ScenarioFile& sequence) {
        SequenceRun r;
        if (!reference) {
            // Without a reference, referenceViews and referenceCalls stay empty.
            const RunReport judged = runScenarios(sequence, ours, &session);
            removeSaved(judged);
            r.rows = judged.outcomes;
            r.calls = judged.calls;
            r.libraryCalls = callsMade(judged);
            r.interruptedBy = judged.interruptedBy;
            return r;
        }
        SideBySide both = runSideBySide(sequence, {&session, [&] { useSession(&session); }, ours},
                                        {reference, [&] { useSession(reference); }, theirs});
        compareRows(both.judged, both.reference);
        for (const Outcome& o : both.reference.outcomes) r.referenceViews.push_back(viewOf(o));
        // Must precede the moves below, since the saved files' names are in the outcomes.
        removeSaved(both.judged);
        removeSaved(both.reference);
        // Both sides count: a sequence with 5 answered calls on each uses up 10.
        r.libraryCalls = callsMade(both.judged) + callsMade(both.reference);
        r.rows = std::move(both.judged.outcomes);
        r.calls = std::move(both.judged.calls);
        r.referenceCalls = std::move(both.reference.calls);
        r.interruptedBy = both.judged.interruptedBy != 0 ? both.judged.interruptedBy : both.reference.interruptedBy;
        return r;
    };
    ProbeResult probed = runProbe(file, settings, runOne, environmentVariable);

    RunReport report;
    report.outcomes = std::move(probed.rows);
    report.calls = std::move(probed.calls);
    report.interruptedBy = probed.interruptedBy;
    referenceCalls_ = std::move(probed.referenceCalls);
    const std::string seed = std::to_string(settings.seed);
    // Sequences are asked for per account, so --probe 20 with 3 accounts reads "of 60".
    summary_ = "\nProbe: seed " + seed + ", " + std::to_string(probed.sequencesRun) + " of " +
               std::to_string(settings.sequences * file.accounts.size()) + " sequences run, " +
               std::to_string(probed.libraryCalls) + " library calls of at most " + std::to_string(settings.maxCalls) +
               (probed.budgetReached ? " (reached)" : "") + ".\n";
    for (const std::string& f : probed.files) summary_ += "Minimal sequence: " + f + "\n";
    properties_.push_back({"probe.seed", seed});
    properties_.push_back({"probe.sequences", std::to_string(probed.sequencesRun)});
    properties_.push_back({"probe.calls", std::to_string(probed.libraryCalls)});
    return report;
}

std::string ProbeProgram::timing(const RunReport& report) const
{
    // The compared form needs referenceCalls_, so run() must have finished first.
    return reference_.empty() ? timingCsv(report) : comparedTimingCsv(report.calls, referenceCalls_);
}

}  // namespace kalmoro::scenarios
