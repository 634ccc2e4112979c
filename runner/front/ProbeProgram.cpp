/*
 * Runs a probe, or the list's steps against a reference library, and gathers what the program
 * reports. prepare must come first, as it records the input files that later writes may not
 * replace. run then either gives runProbe a callback that runs one sequence, or runs the list side
 * by side, and with a reference adds the rows that compare times. The reference's calls, the
 * summary and the properties stay in members, so the getters are of use only after run. useSession
 * chooses the worker that serves the library.
 */
#include "ProbeProgram.h"

#include <cstdio>
#include <memory>

#include "ActionError.h"
#include "Compare.h"
#include "FileDigest.h"
#include "Probe.h"
#include "RemoteLibrary.h"
#include "Report.h"
#include "Utf8Path.h"
#include "WorkerSession.h"

namespace kalmoro::scenarios {
namespace {

using Clock = std::chrono::steady_clock;

// Limits the whole probe, not each sequence, when --probe-calls is absent.
constexpr std::size_t kDefaultCalls = 1000;

// Every call a run made: each answer it timed, and each call that did not come back.
std::size_t callsMade(const RunReport& report) { return report.calls.size() + report.count(Verdict::Error); }

// A probe's sequences leave no confirmations behind: they are judged as they are saved, and
// the minimal files make them again.
void removeSaved(const RunReport& report)
{
    // An outcome that saved no confirmation has an empty path and is passed over.
    for (const Outcome& o : report.outcomes)
        if (!o.savedFile.empty()) removeFile(o.savedFile);
}

// Clearing the top bit keeps the seed within 0 to INT64_MAX, the range --seed accepts, so the
// printed seed can be given back.
std::uint64_t clockSeed()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    return static_cast<std::uint64_t>(now) & 0x7FFFFFFFFFFFFFFFull;
}

}  // namespace

std::optional<std::string> ProbeProgram::prepare(const std::string& library, const std::string& scenarios,
                                                 std::initializer_list<std::string> reports)
{
    inputs_[0] = identityOf(scenarios);
    inputs_[1] = identityOf(library);
    // A probe without a reference ends here, with inputs_[2] and referenceFacts_ left empty.
    if (options_.reference.empty()) return std::nullopt;
    std::string fault;
    const auto digest = digestFile(options_.reference, fault);
    if (!digest) return "the reference library " + options_.reference + ": " + fault;
    inputs_[2] = identityOf(options_.reference);
    // inputs_[2] is tested first because two empty optionals compare equal: a reference without an
    // identity would otherwise match a report that has none either.
    for (const std::string& report : reports)
        if (!report.empty() && inputs_[2] && identityOf(report) == inputs_[2])
            return "Cannot write file \"" + report + "\". It is one of the run's inputs";
    referenceFacts_ = LibraryFacts{options_.reference, digest->size, digest->sha256};
    return std::nullopt;
}

RunReport ProbeProgram::run(const ScenarioFile& file, const RunOptions& options, WorkerSession& session,
                            const std::string& program, std::chrono::seconds timeout)
{
    const auto start = Clock::now();
    // Lives until run returns; stays null without --reference, which probe takes as nothing to
    // compare with.
    std::unique_ptr<WorkerSession> reference;
    if (!options_.reference.empty())
        reference = std::make_unique<WorkerSession>(WorkerSession::Options{program, options_.reference, timeout});
    RunReport report;
    if (options_.sequences) {
        report = probe(file, options, session, reference.get());
    } else {
        // A row is final only once compared with the reference's, after the run.
        RunOptions ours = options;
        ours.rowDone = nullptr;
        RunOptions theirs;
        // A subfolder keeps the reference's confirmations apart from the judged library's: "out"
        // gives "out/reference".
        theirs.outputDir = kalmoro::pathInFolder(options.outputDir, "reference");
        theirs.repeat = options.repeat;
        SideBySide both = runSideBySide(file, {&session, [&] { useSession(&session); }, ours},
                                        {reference.get(), [&] { useSession(reference.get()); }, theirs});
        // Must come before the moves below, while both sides still hold their rows.
        compareRows(both.judged, both.reference);
        report = std::move(both.judged);
        referenceCalls_ = std::move(both.reference.calls);
        if (both.reference.interruptedBy != 0 && report.interruptedBy == 0)
            report.interruptedBy = both.reference.interruptedBy;
    }
    // The side-by-side run may have left the reference in use, and that session is destroyed on
    // return.
    useSession(&session);
    report.wallTime = Clock::now() - start;
    if (reference) {
        for (Outcome& row : timeRows(compareTimes(report.calls, referenceCalls_), options_.slowerThan))
            report.outcomes.push_back(std::move(row));
        // Only the calls and the shared wall time are filled, for formatTimings. The calls are
        // copied, as timing reads referenceCalls_ later; the text is appended, as probe may have
        // set summary_ already.
        RunReport theirs;
        theirs.calls = referenceCalls_;
        theirs.wallTime = report.wallTime;
        summary_ += "\nThe reference, " + options_.reference + ":\n" + formatTimings(theirs);
    }
    return report;
}

RunReport ProbeProgram::probe(const ScenarioFile& file, const RunOptions& options, WorkerSession& session,
                              WorkerSession* reference)
{
    ProbeSettings settings;
    settings.sequences = *options_.sequences;
    // The optional is tested, not its value, so --seed 0 is kept as a seed.
    settings.seed = options_.seed ? *options_.seed : clockSeed();
    settings.maxCalls = options_.maxCalls.value_or(kDefaultCalls);
    settings.compared = reference != nullptr;
    settings.outputDir = options.outputDir;
    settings.progress = options.progress;
    settings.write = [&](const std::string& path, const std::string& text) {
        // A minimal file is refused if it would replace the scenario file or either library.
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
    // Progress is left out here, since settings.progress already carries it for the probe as a
    // whole.
    ours.outputDir = options.outputDir;
    RunOptions theirs;
    theirs.outputDir = kalmoro::pathInFolder(options.outputDir, "reference");
    // Runs one sequence and returns its rows and calls, with the reference's views and calls when
    // there is one.
    const SequenceRunner runOne = [&](const ScenarioFile& sequence) {
        SequenceRun r;
        if (!reference) {
            const RunReport judged = runScenarios(sequence, ours, &session);
            removeSaved(judged);
            r.rows = judged.outcomes;
            r.calls = judged.calls;
            // Calls that did not come back count too: 7 timed answers and 1 error make 8.
            r.libraryCalls = callsMade(judged);
            r.interruptedBy = judged.interruptedBy;
            return r;
        }
        SideBySide both = runSideBySide(sequence, {&session, [&] { useSession(&session); }, ours},
                                        {reference, [&] { useSession(reference); }, theirs});
        compareRows(both.judged, both.reference);
        for (const Outcome& o : both.reference.outcomes) r.referenceViews.push_back(viewOf(o));
        // Removal and counting read the outcomes and calls, so both come before the moves; on a
        // moved-from list no file would be removed.
        removeSaved(both.judged);
        removeSaved(both.reference);
        r.libraryCalls = callsMade(both.judged) + callsMade(both.reference);
        r.rows = std::move(both.judged.outcomes);
        r.calls = std::move(both.judged.calls);
        r.referenceCalls = std::move(both.reference.calls);
        // When both sides were interrupted, the judged library's signal is kept.
        r.interruptedBy = both.judged.interruptedBy != 0 ? both.judged.interruptedBy : both.reference.interruptedBy;
        return r;
    };
    ProbeResult probed = runProbe(file, settings, runOne);

    RunReport report;
    report.outcomes = std::move(probed.rows);
    report.calls = std::move(probed.calls);
    report.interruptedBy = probed.interruptedBy;
    referenceCalls_ = std::move(probed.referenceCalls);
    const std::string seed = std::to_string(settings.seed);
    // The total is per account: --probe 50 with 3 accounts shows "of 150". Fewer run when the call
    // limit or an interrupt ends the probe early.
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

// With a reference, call it after run, which fills referenceCalls_; before that the reference's
// side would be empty.
std::string ProbeProgram::timing(const RunReport& report) const
{
    return options_.reference.empty() ? timingCsv(report) : comparedTimingCsv(report.calls, referenceCalls_);
}

}  // namespace kalmoro::scenarios
