/*
 * Runs the scenarios in worker processes and builds the report in the runner from the records they
 * send. supervise() starts a worker at a position, and Stretch::follow() reads its output and
 * hands each whole record to take(), which writes into the one report shared by all stretches.
 * When a worker fails, the row it was on becomes an error and a new worker starts at the next
 * position. In the worker, runWorker() drives ToRunner, which turns the run's events into those
 * records.
 */
#include "Supervisor.h"

#include <charconv>
#include <optional>

#include "Wire.h"
#include "WorkerProcess.h"

namespace kalmoro::scenarios {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kStep[] = "S";
constexpr char kCall[] = "C";
constexpr char kReturn[] = "R";
constexpr char kOutcome[] = "O";
constexpr char kUnusable[] = "E";
constexpr char kDone[] = "D";

// Accepts only a whole unsigned decimal number: "12" gives 12, while "", "-1", "12x" and a value
// beyond 64 bits give nullopt.
std::optional<std::uint64_t> number(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// take() reads these letters back and turns an unknown one into Error. This E sits in the third
// field, so it cannot be mistaken for kUnusable in the first.
const char* verdictCode(Verdict v) { return v == Verdict::Pass ? "P" : v == Verdict::Fail ? "F" : "E"; }

// The worker's records, sent when a call is about to start (so a crash inside it is
// known to be the library's) and when a step ends.
class ToRunner : public RunSink {
public:
    void stepStarted(std::size_t row) override { pending_ += wireRecord({kStep, std::to_string(row)}); }
    void callStarted(kalmoro::LibraryCall call) override
    {
        pending_ += wireRecord({kCall, std::to_string(static_cast<int>(call))});
        flush();
    }
    void callEnded(const CallTime& c) override
    {
        // Not flushed here: the record goes out with the next call, step end or done(), in the
        // order the events happened.
        pending_ += wireRecord({kReturn, c.account, c.step, std::to_string(static_cast<int>(c.call)),
                                std::to_string(c.time.count()), c.result});
    }
    void stepEnded(std::size_t row, const Outcome& o) override
    {
        // fields holds only views, so both numbers need named strings that live until wireRecord()
        // has run.
        const std::string rowText = std::to_string(row);
        const std::string time = std::to_string(o.time.count());
        std::vector<std::string_view> fields{kOutcome,     rowText,     verdictCode(o.verdict),
                                             o.difference, time,        o.savedFile,
                                             o.shown};
        for (const std::string& r : o.remarks) fields.push_back(r);
        pending_ += wireRecord(fields);
        flush();
    }
    void done()
    {
        pending_ += wireRecord({kDone});
        flush();
    }

private:
    void flush()
    {
        sendToRunner(pending_);
        pending_.clear();
    }
    std::string pending_;
};

// One worker's stretch of the run, as the runner follows it.
class Stretch {
public:
    Stretch(RunReport& report, const SupervisorOptions& options, std::size_t firstRow)
        : report_(report), options_(options), nextRow_(firstRow)
    {
    }

    // Reads every record until the worker ends; returns how it failed, empty when it did not.
    std::string follow(WorkerProcess& worker);
    // The row the failure belongs to: the one running, else the next one due.
    std::size_t failedRow() const { return current_ ? *current_ : nextRow_; }
    Clock::time_point stepStart() const { return stepStart_; }

private:
    void take(const std::vector<std::string>& record);

    RunReport& report_;
    const SupervisorOptions& options_;
    // One past the last row whose outcome arrived; before that, the stretch's first row.
    std::size_t nextRow_;
    std::optional<std::size_t> current_;
    // Set from a call's start record to its return record; while set, follow() applies the timeout
    // and blames the library for a failure.
    std::optional<kalmoro::LibraryCall> inCall_;
    Clock::time_point callStart_;
    // Starts at construction, so a worker that dies before its first step still yields a time.
    Clock::time_point stepStart_ = Clock::now();
    bool done_ = false;
};

// Applies one record. An unknown kind, a wrong number of fields or a number out of range leaves
// the report untouched.
void Stretch::take(const std::vector<std::string>& r)
{
    const std::string& kind = r[0];
    const std::size_t rows = report_.outcomes.size();
    // Passes out through follow() and supervise(), so the whole run stops instead of going on at
    // the next position.
    if (kind == kUnusable && r.size() == 2) throw LibraryUnusable(r[1]);
    if (kind == kDone) {
        done_ = true;
        return;
    }
    if (kind == kStep && r.size() == 2) {
        const auto row = number(r[1]);
        if (!row || *row >= rows) return;
        current_ = *row;
        stepStart_ = Clock::now();
        const Outcome& o = report_.outcomes[*row];
        if (options_.run.progress) options_.run.progress(*row + 1, rows, o.account + " " + o.subject);
        return;
    }
    if (kind == kCall && r.size() == 2) {
        const auto call = number(r[1]);
        if (!call || *call > static_cast<int>(kalmoro::LibraryCall::Sprawdz)) return;
        inCall_ = static_cast<kalmoro::LibraryCall>(*call);
        callStart_ = Clock::now();
        return;
    }
    if (kind == kReturn && r.size() == 6) {
        // Cleared before the fields are checked, so even an unreadable return record ends the
        // call's timeout.
        inCall_.reset();
        const auto call = number(r[3]);
        const auto ns = number(r[4]);
        if (!call || !ns || *call > static_cast<int>(kalmoro::LibraryCall::Sprawdz)) return;
        report_.calls.push_back({r[1], r[2], static_cast<kalmoro::LibraryCall>(*call),
                                 std::chrono::nanoseconds(*ns), r[5]});
        return;
    }
    if (kind == kOutcome && r.size() >= 7) {
        const auto row = number(r[1]);
        const auto ns = number(r[4]);
        if (!row || *row >= rows || !ns) return;
        Outcome& o = report_.outcomes[*row];
        o.verdict = r[2] == "P" ? Verdict::Pass : r[2] == "F" ? Verdict::Fail : Verdict::Error;
        o.difference = r[3];
        o.time = std::chrono::nanoseconds(*ns);
        o.savedFile = r[5];
        o.shown = r[6];
        // Fields 0 to 6 are fixed and the rest are remarks: a record of 9 fields carries two.
        o.remarks.assign(r.begin() + 7, r.end());
        // Between steps no row is current, so a failure there goes to the row after this one.
        current_.reset();
        nextRow_ = *row + 1;
    }
}

std::string Stretch::follow(WorkerProcess& worker)
{
    std::string buffer;
    for (;;) {
        // Only a library call is timed; between calls the read has no deadline. This is also why
        // inCall_ can be dereferenced after a timeout.
        std::optional<Clock::time_point> deadline;
        if (inCall_) deadline = callStart_ + options_.timeout;
        const WorkerProcess::Read read = worker.read(buffer, deadline);
        if (read == WorkerProcess::Read::TimedOut) {
            worker.kill();
            worker.wait();
            return "no answer from " + std::string(kalmoro::functionName(*inCall_)) + " in " +
                   std::to_string(options_.timeout.count()) + " s";
        }
        while (auto record = takeRecord(buffer)) take(*record);
        // Records already received are applied before the worker's end is judged, so done_ and
        // inCall_ reflect its last words.
        if (read == WorkerProcess::Read::Data) continue;
        const std::string ending = worker.wait();
        // Success needs both the done record and an empty ending; a normal exit without that
        // record still counts as a failure.
        if (done_ && ending.empty()) return {};
        const std::string how = ending.empty() ? "it ended without a word" : ending;
        if (inCall_) return "the library crashed in " + std::string(kalmoro::functionName(*inCall_)) + ": " + how;
        return "the worker ended outside any library call: " + how;
    }
}

}  // namespace

RunReport supervise(const ScenarioFile& file, const SupervisorOptions& options)
{
    RunReport report;
    std::vector<PlannedRow> where;
    // where[row] holds the position of outcomes[row]; the loop below depends on the two sharing an
    // index.
    report.outcomes = plannedOutcomes(file, options.run.repeat, &where);
    const std::size_t total = positions(file, options.run.repeat);
    const auto start = Clock::now();
    std::size_t position = 0;
    while (position < total) {
        // Becomes the first row at or after position: with rows at positions 0, 0, 1, 1 and
        // position 1, it is row 2.
        std::size_t firstRow = 0;
        while (firstRow < where.size() && where[firstRow].position < position) ++firstRow;
        std::vector<std::string> arguments = options.workerArguments;
        arguments.push_back(std::to_string(position));
        WorkerProcess worker(options.program, arguments, options.scenarioText);
        Stretch stretch(report, options, firstRow);
        const std::string failure = stretch.follow(worker);
        if (failure.empty()) break;

        const std::size_t row = stretch.failedRow();
        if (row >= report.outcomes.size()) {
            // Past the last row: the library failed on its way out.
            Outcome o;
            // With 3 accounts and a total of 6, (6 - 1) % 3 = 2, the last account.
            o.account = file.accounts[(total - 1) % file.accounts.size()].name;
            o.subject = "end";
            o.verdict = Verdict::Error;
            o.difference = failure;
            report.outcomes.push_back(std::move(o));
            break;
        }
        Outcome& failed = report.outcomes[row];
        failed.verdict = Verdict::Error;
        failed.difference = failure;
        failed.time = Clock::now() - stretch.stepStart();
        // The next worker skips the rest of the failed account. If row 2 of rows at positions 0,
        // 0, 1, 1, 2 fails, position becomes 2 and row 3 is marked as not run.
        position = where[row].position + 1;
        for (std::size_t r = row + 1; r < where.size() && where[r].position < position; ++r)
            report.outcomes[r].difference = "not run: the library failed earlier in this account";
    }
    report.wallTime = Clock::now() - start;
    return report;
}

// The done record is sent only once runFrom() returns; if it throws, the runner gets no such
// record and reports a failure.
int runWorker(const ScenarioFile& file, const RunOptions& options, std::size_t position)
{
    ToRunner sink;
    runFrom(file, options, position, sink);
    sink.done();
    return 0;
}

void reportUnusable(const std::string& why) { sendToRunner(wireRecord({kUnusable, why})); }

}  // namespace kalmoro::scenarios
