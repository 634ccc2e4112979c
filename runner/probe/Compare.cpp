#include "Compare.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "Report.h"

namespace kalmoro::scenarios {
namespace {

std::string joinedNotes(const std::vector<std::string>& notes)
{
    std::string out;
    for (const std::string& n : notes) out += (out.empty() ? "" : ",") + printable(n);
    return out;
}

// What of `view` differs from `other`, as a row says it.
std::vector<std::string> differingParts(const StepView& view, const StepView& other)
{
    std::vector<std::string> parts;
    if (view.kind == Step::Kind::Login) {
        parts.push_back(view.message.empty() ? "no message" : printable(view.message));
        return parts;
    }
    if (view.status != other.status) parts.push_back(view.status.empty() ? "no status line" : printable(view.status));
    if (view.names != other.names) parts.push_back(view.names.empty() ? "no names" : "names " + printable(view.names));
    if (view.confirmation != other.confirmation)
        parts.push_back(view.confirmation ? "a confirmation" : "no confirmation");
    else if (view.notes != other.notes)
        parts.push_back(view.notes.empty() ? "no notes" : "notes " + joinedNotes(view.notes));
    return parts;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

// Where a run is: before the row it runs next (from 1; 0 before the first), and how many
// times it began or ended a pause since. Ordered as the runs go.
struct Mark {
    std::size_t row = 0;
    int pause = 0;
    auto operator<=>(const Mark&) const = default;
};

// The two runs take turns with the library's functions, which reach one build at a time:
// row by row, the judged build first. A pause holds no turn, so both builds wait at once.
class Turns {
public:
    // Blocks until `side` may call the library.
    void arrive(int side, Mark mark)
    {
        std::unique_lock lock(mutex_);
        state_[side] = {mark, Phase::Waiting};
        changed_.notify_all();
        changed_.wait(lock, [&] { return mayRun(side); });
        state_[side].phase = Phase::Running;
    }
    // `side` waits without the library until it arrives again.
    void pause(int side, Mark mark) { set(side, {mark, Phase::Pausing}); }
    void finish(int side) { set(side, {{}, Phase::Finished}); }

private:
    enum class Phase { Waiting, Running, Pausing, Finished };
    struct State {
        Mark mark;
        Phase phase = Phase::Waiting;
    };

    void set(int side, State state)
    {
        const std::lock_guard lock(mutex_);
        state_[side] = state;
        changed_.notify_all();
    }

    bool mayRun(int side) const
    {
        const State& me = state_[side];
        const State& other = state_[1 - side];
        Mark next = other.mark;
        switch (other.phase) {
        case Phase::Running: return false;
        case Phase::Finished: return true;
        case Phase::Waiting: break;
        case Phase::Pausing: ++next.pause; break;  // its next turn comes as its pause ends
        }
        return me.mark < next || (me.mark == next && side == 0);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_[2];
};

// One build's run, taking its turns: the host every row's pause and timing goes through.
class TurnTaker : public LibraryHost {
public:
    TurnTaker(int side, Turns& turns, const Side& build) : side_(side), turns_(turns), build_(build) {}

    RunReport run(const ScenarioFile& file)
    {
        RunOptions options = build_.options;
        options.progress = [this, told = build_.options.progress](std::size_t n, std::size_t total,
                                                                  const std::string& name) {
            mark_ = {n, 0};
            take();
            if (told) told(n, total, name);
        };
        take();
        return runScenarios(file, options, this);
    }

    void pause(std::chrono::seconds time, int line) override
    {
        ++mark_.pause;
        turns_.pause(side_, mark_);
        struct Resume {
            TurnTaker& taker;
            ~Resume()
            {
                ++taker.mark_.pause;
                taker.take();
            }
        } resume{*this};
        if (build_.host)
            build_.host->pause(time, line);
        else
            std::this_thread::sleep_for(time);
    }

    std::optional<RemoteCall> lastCall() override { return build_.host ? build_.host->lastCall() : std::nullopt; }

private:
    void take()
    {
        turns_.arrive(side_, mark_);
        if (build_.use) build_.use();
    }

    int side_;
    Turns& turns_;
    const Side& build_;
    Mark mark_;
};

std::vector<double> microseconds(const std::vector<CallTime>& calls, const std::string& function)
{
    std::vector<double> out;
    for (const CallTime& c : calls)
        if (kalmoro::functionName(c.call) == function)
            out.push_back(std::chrono::duration<double, std::micro>(c.time).count());
    return out;
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string format(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

}  // namespace

std::optional<StepView> viewOf(const Outcome& row)
{
    if (row.verdict == Verdict::Error || row.verdict == Verdict::Skipped) return std::nullopt;
    StepView view;
    const Shown& shown = row.shown;
    switch (row.kind) {
    case RowKind::Login:
        view.kind = Step::Kind::Login;
        if (!shown.messages.empty()) view.message = shown.messages.back();
        return view;
    case RowKind::Check: break;
    case RowKind::Logout: view.kind = Step::Kind::Logout; return view;
    default: return std::nullopt;
    }
    view.confirmation = !row.savedFile.empty();
    if (!shown.memo.empty()) view.status = shown.memo.front();
    view.names = memoNames(shown.memo);
    if (view.confirmation && row.confirmation) view.notes = row.confirmation->notes;
    return view;
}

void compareRows(RunReport& judged, const RunReport& reference)
{
    const std::size_t rows = std::min(judged.outcomes.size(), reference.outcomes.size());
    for (std::size_t r = 0; r < rows; ++r) {
        Outcome& row = judged.outcomes[r];
        const Outcome& theirs = reference.outcomes[r];
        if (row.account != theirs.account || row.subject != theirs.subject) continue;
        const auto view = viewOf(row);
        if (!view || view->kind == Step::Kind::Logout) continue;
        const auto other = viewOf(theirs);
        if (!other) {
            // Not compared, and so no pass: a judged build that ends the reference's worker
            // must not have its answers go unjudged.
            const std::string why = "the reference did not answer: " + theirs.difference;
            row.difference += (row.difference.empty() ? "" : "; ") + why;
            if (row.verdict == Verdict::Pass) row.verdict = Verdict::Error;
            continue;
        }
        if (*view == *other) continue;
        const std::string difference = "differs from the reference: " + joined(differingParts(*view, *other)) +
                                       " / reference: " + joined(differingParts(*other, *view));
        row.difference += (row.difference.empty() ? "" : "; ") + difference;
        row.verdict = Verdict::Fail;
    }
}

SideBySide runSideBySide(const ScenarioFile& file, const Side& judged, const Side& reference)
{
    Turns turns;
    SideBySide reports;
    RunReport* into[2] = {&reports.judged, &reports.reference};
    const Side* builds[2] = {&judged, &reference};
    std::exception_ptr failed[2];
    std::thread runs[2];
    for (int side = 0; side < 2; ++side) {
        runs[side] = std::thread([&, side] {
            try {
                TurnTaker taker(side, turns, *builds[side]);
                *into[side] = taker.run(file);
            } catch (...) {
                failed[side] = std::current_exception();
            }
            turns.finish(side);
        });
    }
    for (std::thread& t : runs) t.join();
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
    return reports;
}

double TimeComparison::ratio() const { return referenceMedian > 0 ? median / referenceMedian : 0; }

std::vector<TimeComparison> compareTimes(const std::vector<CallTime>& judged, const std::vector<CallTime>& reference)
{
    std::map<std::string, TimeComparison> byFunction;
    for (const auto* calls : {&judged, &reference})
        for (const CallTime& c : *calls) byFunction[kalmoro::functionName(c.call)].function = kalmoro::functionName(c.call);
    std::vector<TimeComparison> out;
    for (auto& [function, t] : byFunction) {
        const std::vector<double> ours = microseconds(judged, function);
        const std::vector<double> theirs = microseconds(reference, function);
        t.count = ours.size();
        t.referenceCount = theirs.size();
        t.median = median(ours);
        t.referenceMedian = median(theirs);
        if (std::min(t.count, t.referenceCount) >= TimeComparison::kJudgedCalls) t.p = mannWhitneyP(ours, theirs);
        out.push_back(t);
    }
    return out;
}

double mannWhitneyP(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.empty() || b.empty()) return 1;
    std::vector<std::pair<double, bool>> all;  // the value, and whether it is a's
    for (double v : a) all.emplace_back(v, true);
    for (double v : b) all.emplace_back(v, false);
    std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    // Ranks from 1, tied values sharing their average rank.
    double rankSumA = 0;
    double tieTerm = 0;
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i;
        while (j < all.size() && all[j].first == all[i].first) ++j;
        const double tied = static_cast<double>(j - i);
        const double rank = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2;
        for (std::size_t k = i; k < j; ++k)
            if (all[k].second) rankSumA += rank;
        tieTerm += tied * tied * tied - tied;
        i = j;
    }
    const double n1 = static_cast<double>(a.size());
    const double n2 = static_cast<double>(b.size());
    const double n = n1 + n2;
    const double u1 = rankSumA - n1 * (n1 + 1) / 2;
    const double u = std::max(u1, n1 * n2 - u1);
    const double spread = std::sqrt(n1 * n2 / 12 * ((n + 1) - tieTerm / (n * (n - 1))));
    if (!(spread > 0)) return 1;  // every value the same
    const double z = (u - n1 * n2 / 2 - 0.5) / spread;
    return std::clamp(std::erfc(z / std::sqrt(2.0)), 0.0, 1.0);
}

std::vector<Outcome> timeRows(const std::vector<TimeComparison>& times, std::optional<double> slowerThan)
{
    std::vector<Outcome> rows;
    for (const TimeComparison& t : times) {
        Outcome row;
        row.account = "reference";
        row.kind = RowKind::Time;
        row.subject = "time " + t.function;
        row.verdict = Verdict::Pass;
        const std::string ratio = t.referenceMedian > 0 ? format("%.2f", t.ratio()) + " times" : "no ratio";
        std::string figures = "median " + format("%.1f", t.median) + " us against the reference's " +
                              format("%.1f", t.referenceMedian) + " us, " + ratio + ", " + std::to_string(t.count) +
                              " and " + std::to_string(t.referenceCount) + " calls";
        const bool slower = t.median > t.referenceMedian;
        if (!t.p) {
            figures += ": not judged, fewer than " + std::to_string(TimeComparison::kJudgedCalls) + " calls";
        } else if (t.significant()) {
            figures += std::string(": significantly ") + (slower ? "slower" : "faster") + " (p " + format("%.3g", *t.p) + ")";
        } else {
            figures += ": no significant difference (p " + format("%.3g", *t.p) + ")";
        }
        if (slowerThan && t.significant() && slower && t.referenceMedian > 0 && t.ratio() > *slowerThan) {
            row.verdict = Verdict::Fail;
            row.difference = t.function + " is slower than the reference by more than " + format("%g", *slowerThan) +
                             " times: " + figures;
        } else {
            row.remarks.push_back(figures);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string comparedTimingCsv(const std::vector<CallTime>& judged, const std::vector<CallTime>& reference)
{
    return timingCsv({{"library", &judged}, {"reference", &reference}});
}

}  // namespace kalmoro::scenarios
