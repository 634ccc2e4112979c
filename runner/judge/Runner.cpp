/*
 * Plays each account's steps through the tester's own actions on a form without a window, and
 * turns what was shown and what the library did into rows of a report. runScenarios plans the rows
 * first, marked as not run, then Run fills them in the same order through one running `row` index,
 * so planning and running must agree on which steps have a row. Boundary watches each library call
 * during a step, collecting its timing and findings, and the step's verdict combines those with
 * the differences from what the scenario expected. A CallLost ends the current account, and the
 * next one starts with a new FormCreate; a RunInterrupted ends the run. recheckSaved afterwards
 * compares the saved files with the digests noted here.
 */
#include "Runner.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "ActionError.h"
#include "CheckAnswer.h"
#include "ConfirmationXml.h"
#include "Contract.h"
#include "FileDigest.h"
#include "Files.h"
#include "HeadlessForm.h"
#include "ScenarioWriter.h"
#include "TesterActions.h"
#include "Utf8.h"
#include "Utf8Path.h"

namespace kalmoro::scenarios {
namespace {

using Clock = std::chrono::steady_clock;
using kalmoro::Field;

std::string quoted(const std::string& s) { return s.empty() ? "none" : "\"" + printable(s) + "\""; }

std::string listed(const std::vector<std::string>& items)
{
    if (items.empty()) return "none";
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + printable(item);
    return out;
}

// A check's text as a row names it: as a file writes it, its control characters and the
// like escaped.
std::string checkSubject(const std::string& text)
{
    // The text stands bare only if it needs no quotes and printable() would leave it as it is;
    // otherwise it is escaped and quoted.
    if (!needsQuotes(text) && printable(text) == text) return "check " + text;
    return "check \"" + printable(escapedText(text)) + "\"";
}

std::optional<kalmoro::LibraryCall> callOf(Step::Kind kind)
{
    switch (kind) {
    case Step::Kind::Login: return kalmoro::LibraryCall::Login;
    case Step::Kind::Check: return kalmoro::LibraryCall::Sprawdz;
    case Step::Kind::Logout: return kalmoro::LibraryCall::Logout;
    case Step::Kind::Wait: break;
    }
    return std::nullopt;
}

std::string subjectOf(const Step& s)
{
    // The first pass keeps the plain name; later ones from soaked() read "login (soak 2)" and so
    // on, which keeps their subjects distinct.
    const std::string pass = s.pass > 1 ? " (soak " + std::to_string(s.pass) + ")" : std::string();
    switch (s.kind) {
    case Step::Kind::Login: return "login" + pass;
    case Step::Kind::Check: return checkSubject(s.text) + pass;
    case Step::Kind::Logout: return "logout" + pass;
    case Step::Kind::Wait: break;
    }
    return "wait";
}

RowKind rowKind(Step::Kind kind)
{
    switch (kind) {
    case Step::Kind::Login: return RowKind::Login;
    case Step::Kind::Logout: return RowKind::Logout;
    default: return RowKind::Check;
    }
}

}  // namespace

std::string memoNames(const std::vector<std::string>& memo)
{
    std::string names;
    // The prefixes form the outer loop, so lines with kImiePrefix come before those with
    // kNazwiskoPrefix whatever their order in the memo.
    for (std::string_view prefix : {kImiePrefix, kNazwiskoPrefix})
        for (const std::string& line : memo)
            if (line.starts_with(prefix)) {
                const auto first = line.find_first_not_of(' ', prefix.size());
                // A line with nothing but spaces after its prefix adds no name and no stray
                // separator.
                if (first == std::string::npos) continue;
                names += (names.empty() ? "" : " ") + line.substr(first);
            }
    return names;
}

namespace {

// Each call into the library: judged against the library's promises and timed at the
// boundary itself.
class Boundary : public kalmoro::LibraryWatcher {
public:
    Boundary(RunReport& report, LibraryHost* host) : report_(report), host_(host) {}

    void serve(std::string account, std::string step)
    {
        account_ = std::move(account);
        step_ = std::move(step);
        // Starts the step with no findings, so those of a step that ended in an exception before
        // takeJudgement() do not reach the next row.
        judgement_ = {};
    }
    // Leaves an empty judgement behind, so confirmation() and confirmationSha256() must be read
    // before this; check() does so while its step is still running.
    Judgement takeJudgement() { return std::exchange(judgement_, {}); }
    const std::optional<ConfirmationContent>& confirmation() const { return judgement_.confirmation; }
    const std::string& confirmationSha256() const { return judgement_.confirmationSha256; }

    void before(kalmoro::LibraryCall) override { started_ = Clock::now(); }
    void after(const kalmoro::CallRecord& record) override
    {
        // The clock is read before anything else so that the judging below is not counted in the
        // call's time.
        auto time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started_);
        // Without a host there is no remote record, and the time measured here stands.
        const auto remote = host_ ? host_->lastCall() : std::nullopt;
        if (remote) time = callTime(record.call, *remote);
        judgeCall(record, judgement_);
        std::string result;
        if (record.call == kalmoro::LibraryCall::Login) result = std::to_string(record.loginResult);
        // `wynik` is read only for Sprawdz; calls other than this and Login leave the result text
        // empty.
        if (record.call == kalmoro::LibraryCall::Sprawdz) result = std::to_string(record.wynik->Status);
        report_.calls.push_back({account_, step_, record.call, time, result, remote ? remote->usage : std::nullopt,
                                 remote ? remote->worker : 0});
    }

private:
    // The runner's own measure of a call is its round trip less the channel's cost. The
    // worker's figure, which the library in its process could fake, refines it only where
    // the round trip bears it out: no longer than the round trip, and shorter than it by no
    // more than a few times the channel's cost and the scheduler's noise.
    std::chrono::nanoseconds callTime(kalmoro::LibraryCall call, const RemoteCall& remote)
    {
        const std::string name = kalmoro::functionName(call);
        // What the worker found joins the same judgement that judgeCall adds to afterwards, so a
        // breach seen on either side fails the step.
        judgement_.breaches.insert(judgement_.breaches.end(), remote.breaches.begin(), remote.breaches.end());
        judgement_.remarks.insert(judgement_.remarks.end(), remote.remarks.begin(), remote.remarks.end());
        // The channel's cost is a separate figure and may exceed a very short round trip, hence
        // the floor at zero.
        const auto measured = std::max(remote.roundTrip - remote.channel, std::chrono::nanoseconds(0));
        const std::string kept = ": the round trip less the channel's " + micros(remote.channel) + " us is kept";
        // A call cannot take longer than the round trip that contains it, so such a figure is set
        // aside with a remark and the row does not fail for it.
        if (remote.own > remote.roundTrip) {
            judgement_.remarks.push_back(name + "'s own time, " + micros(remote.own) + " us, is longer than its round trip, " +
                                         micros(remote.roundTrip) + " us" + kept);
            return measured;
        }
        const auto noise = remote.waited ? kUncountedNoise : kUncountedNoiseAndScheduler;
        // With a channel cost of 50 us and a known wait of 0, the allowance is 4 * 50 us + 1 ms =
        // 1.2 ms. For a round trip of 5 ms, an own time of 4 ms leaves a gap of 1 ms and is
        // accepted; 3 ms leaves 2 ms, so the measured 4.95 ms is kept with a remark.
        if (remote.roundTrip - remote.own - remote.waited.value_or(std::chrono::nanoseconds(0)) <=
            kConfirmedBy * remote.channel + noise)
            return remote.own;
        judgement_.remarks.push_back(name + "'s own time, " + micros(remote.own) + " us, is far shorter than its round trip, " +
                                     micros(remote.roundTrip) + " us" + kept);
        return measured;
    }

    // How far a round trip may exceed the worker's figure of its call, once the waits for a
    // CPU are set aside: the channel's cost several times over (a wake-up of either side
    // costs about as much again), and 1 ms of what no count shows (page faults, interrupts).
    // Where the system counts no waits (Windows), the scheduler's own delays are in the round
    // trip too: on a loaded machine an honest call's came to 4 ms and more.
    static constexpr int kConfirmedBy = 4;
    static constexpr std::chrono::nanoseconds kUncountedNoise = std::chrono::milliseconds(1);
    static constexpr std::chrono::nanoseconds kUncountedNoiseAndScheduler = std::chrono::milliseconds(10);

    static std::string micros(std::chrono::nanoseconds t) { return std::to_string(t.count() / 1000); }

    RunReport& report_;
    // May be null: calls are then timed by this class's own clock alone.
    LibraryHost* host_;
    std::string account_;
    std::string step_;
    Judgement judgement_;
    Clock::time_point started_;
};

class Run {
public:
    Run(const RunOptions& options, RunReport& report, LibraryHost* host)
        : options_(options), report_(report), host_(host), boundary_(report, host)
    {
    }

    // Each step of one account; rows are numbered from `row`. Throws CallLost and
    // RunInterrupted, having reported the row they ended.
    void account(const Account& a, std::size_t& row);
    // The library's lifetime calls, as the window makes them when it opens and closes.
    void lifetime(void (kalmoro::TesterActions::*call)());
    // The row's verdict is final.
    void told(std::size_t row) const;

private:
    void step(const Account& a, const Step& s, Outcome& o);
    // Each adds to `differences` what the window showed against what the step expected.
    void login(const Step& s, Outcome& o, std::vector<std::string>& differences);
    void check(const Account& a, const Step& s, Outcome& o, std::vector<std::string>& differences);
    void logout();

    const RunOptions& options_;
    RunReport& report_;
    LibraryHost* host_;
    // Outlives the TesterActions made for each step, which are handed a pointer to it.
    Boundary boundary_;
    HeadlessForm form_;
    // Kept apart from form_ so that what FormCreate and FormDestroy show does not mix with the
    // messages the steps are compared on.
    HeadlessForm lifetimeForm_;
};

void Run::lifetime(void (kalmoro::TesterActions::*call)())
{
    // Lifetime calls belong to no step, so they are recorded with an empty account and step.
    boundary_.serve({}, {});
    kalmoro::TesterActions actions(lifetimeForm_, options_.outputDir);
    actions.watchLibrary(&boundary_);
    (actions.*call)();
}

void Run::account(const Account& a, std::size_t& row)
{
    // A new form for each account, so no field, memo line or message of the previous one carries
    // over.
    form_ = HeadlessForm{};
    for (const Step& s : a.steps) {
        // A wait has no row: `row` must not move here, because plannedOutcomes leaves waits out as
        // well.
        if (s.kind == Step::Kind::Wait) {
            if (options_.waiting) options_.waiting(s.seconds, s.line, a.name);
            if (host_)
                host_->pause(std::chrono::seconds(s.seconds), s.line);
            else
                std::this_thread::sleep_for(std::chrono::seconds(s.seconds));
            continue;
        }
        // This reference must stay valid through the whole step, so nothing may be appended to
        // outcomes meanwhile; Boundary appends to report_.calls only.
        Outcome& o = report_.outcomes[row];
        if (options_.progress) options_.progress(row + 1, report_.outcomes.size(), o.account + " " + o.subject);
        const auto start = Clock::now();
        try {
            step(a, s, o);
        } catch (const CallLost& e) {
            o.verdict = Verdict::Error;
            o.difference = e.what();
            o.time = Clock::now() - start;
            // `row` moves past the failed row before the rethrow, so the caller's skipRows begins
            // with the next one and leaves this verdict alone. A RunInterrupted does not come
            // through here, and its row is still the current one when runScenarios marks the rest.
            told(row++);
            throw;
        }
        o.time = Clock::now() - start;
        told(row++);
    }
}

void Run::told(std::size_t row) const
{
    if (options_.rowDone) options_.rowDone(row, report_.outcomes[row]);
}

void Run::step(const Account& a, const Step& s, Outcome& o)
{
    // Must come before the action: it names the row for the recorded calls and clears the findings
    // that are taken again below.
    boundary_.serve(o.account, o.subject);
    std::vector<std::string> differences;
    switch (s.kind) {
    case Step::Kind::Login: login(s, o, differences); break;
    case Step::Kind::Check: check(a, s, o, differences); break;
    default: logout(); break;
    }
    Judgement judged = boundary_.takeJudgement();
    // The verdict from the findings; the text only says them.
    o.verdict = differences.empty() && judged.breaches.empty() ? Verdict::Pass : Verdict::Fail;
    // Removes the "not run" that planning put there.
    o.difference.clear();
    const auto add = [&](const std::string& text) { o.difference += (o.difference.empty() ? "" : "; ") + text; };
    for (std::size_t i = 0; i < judged.breaches.size(); ++i)
        add((i == 0 ? "the library broke its promise: " : "") + judged.breaches[i]);
    for (const std::string& d : differences) add(d);
    o.remarks = std::move(judged.remarks);
}

void Run::login(const Step& s, Outcome& o, std::vector<std::string>& differences)
{
    form_.setField(Field::eLogin, s.settings.login);
    form_.setField(Field::eHaslo, s.settings.password);
    form_.setField(Field::eSW, s.settings.identifier);
    form_.lekarz = s.settings.doctor;
    form_.oddzial = s.settings.branch;
    form_.messages.clear();
    kalmoro::TesterActions actions(form_, options_.outputDir);
    actions.watchLibrary(&boundary_);
    try {
        actions.BitBtn1Click();
    } catch (...) {
        // The password is wiped on this path too, since a lost call leaves through here and the
        // form lives on.
        form_.wipePassword();
        throw;
    }
    form_.wipePassword();
    // Only the last message is compared with the expectation, and no message counts as empty text;
    // the row keeps them all.
    const std::string shown = form_.messages.empty() ? std::string() : form_.messages.back();
    o.shown.messages = form_.messages;
    if (!s.message.matches(shown))
        differences.push_back("login: expected " + s.message.describe() + ", got " + quoted(shown));
}

void Run::logout()
{
    // A logout has no expectation to compare, so its row can fail only by a breach or a lost call.
    kalmoro::TesterActions actions(form_, options_.outputDir);
    actions.watchLibrary(&boundary_);
    actions.BitBtn3Click();
}

void Run::check(const Account& a, const Step& c, Outcome& o, std::vector<std::string>& differences)
{
    // The file name is reserved before the call, and keep() is reached only when the confirmation
    // counts as saved.
    ReservedName reserved(options_.outputDir, confirmationStem(a.name, c.text));
    std::string saveError = reserved.error();

    form_.setField(Field::ePesel, c.text);
    form_.memo.clear();
    form_.messages.clear();
    // Without a name held for it, the check is made and its confirmation is not saved.
    kalmoro::TesterActions actions(form_, reserved.name().empty() ? std::string() : options_.outputDir,
                                   reserved.name().empty() ? std::string(kalmoro::kConfirmationFileName)
                                                           : reserved.name());
    actions.watchLibrary(&boundary_);
    try {
        actions.BitBtn2Click();
    } catch (const kalmoro::ActionError& e) {
        // An ActionError does not end the step: status and names are still compared below. The
        // first reason wins, so a failed reservation is not overwritten by a later error. A
        // CallLost is not caught here and goes up to account().
        if (saveError.empty()) saveError = e.what();
    }
    o.shown = {form_.memo, form_.messages};

    // The status is the memo's first line; an empty memo gives an empty status.
    const std::string status = form_.memo.empty() ? std::string() : form_.memo.front();
    if (!c.status.matches(status))
        differences.push_back("status: expected " + c.status.describe() + ", got " + quoted(status));
    const std::string names = memoNames(form_.memo);
    if (!c.names.matches(names))
        differences.push_back("names: expected " + c.names.describe() + ", got " + quoted(names));

    // Whether a file was saved is inferred: no error came up and the action showed a message.
    const bool saved = saveError.empty() && !form_.messages.empty();
    if (saved) reserved.keep();
    // The expectation has three states. Unset or true, a failed save is a difference; only an
    // explicit false makes it irrelevant.
    if (!saveError.empty() && c.confirmation != false)
        differences.push_back("confirmation not saved: " + lineSafe(saveError));
    // Compared only when the scenario states an expectation. The test of saveError keeps a failed
    // save from being reported twice.
    if (c.confirmation && saved != *c.confirmation && saveError.empty())
        differences.push_back(std::string("confirmation: expected ") +
                              (*c.confirmation ? "one" : "none") + ", got " + (saved ? "one" : "none"));
    std::vector<std::string> notes;
    if (saved) {
        o.savedFile = reserved.path();
        // The document the window saved is the one its call was judged on: a document that
        // does not read has broken a promise already.
        o.confirmation = boundary_.confirmation();
        if (o.confirmation) notes = o.confirmation->notes;
        // What is judged is what is read again at the run's end.
        o.savedSha256 = boundary_.confirmationSha256();
    }
    // Notes are compared when a confirmation was saved or one was expected. If the expected one is
    // missing, `notes` is empty and the row says "got none"; a check that neither saved nor
    // expected one is left alone.
    if (c.notes && (saved || c.confirmation == true) && notes != *c.notes)
        differences.push_back("notes: expected " + listed(*c.notes) + ", got " + listed(notes));
}

void skipRows(const Run& run, RunReport& report, std::size_t from, std::size_t to, const std::string& why)
{
    // The second bound keeps the loop within the planned rows; each skipped row is still told, so
    // a listener hears of it.
    for (std::size_t r = from; r < to && r < report.outcomes.size(); ++r) {
        report.outcomes[r].verdict = Verdict::Skipped;
        report.outcomes[r].difference = why;
        run.told(r);
    }
}

}  // namespace

std::size_t RunReport::count(Verdict verdict) const
{
    return static_cast<std::size_t>(std::count_if(outcomes.begin(), outcomes.end(),
                                                  [&](const Outcome& o) { return o.verdict == verdict; }));
}

void recheckSaved(RunReport& report)
{
    for (Outcome& o : report.outcomes) {
        // No digest means that the row saved no confirmation to compare.
        if (o.savedSha256.empty()) continue;
        std::string fault;
        const auto now = digestFile(o.savedFile, fault);
        // `now` is empty when the file could not be digested; that counts as a change, with the
        // reason added.
        if (now && now->sha256 == o.savedSha256) continue;
        const std::string why = "confirmation " + lineSafe(o.savedFile) + " changed after it was judged" +
                                (now ? std::string() : ": " + lineSafe(fault));
        o.difference += (o.difference.empty() ? "" : "; ") + why;
        // Only a pass is turned into a failure: a row that already failed or ended in an error
        // keeps its verdict and gains the text.
        if (o.verdict == Verdict::Pass) o.verdict = Verdict::Fail;
    }
}

std::size_t positions(const ScenarioFile& file, int repeat)
{
    // Three accounts repeated twice make 6 positions; a repeat of 0 or less counts as 1, and one
    // above kMaxRepeat is cut to it.
    return file.accounts.size() * static_cast<std::size_t>(std::clamp(repeat, 1, kMaxRepeat));
}

ScenarioFile soaked(ScenarioFile file, int times)
{
    for (Account& a : file.accounts) {
        // The steps are copied first because appending to a.steps while iterating over it would
        // invalidate the iteration. Two steps with `times` 3 become six, the added ones marked
        // pass 2 and 3; with `times` 1 nothing is added.
        const std::vector<Step> once = a.steps;
        for (int pass = 2; pass <= times; ++pass)
            for (Step s : once) {
                s.pass = pass;
                a.steps.push_back(std::move(s));
            }
    }
    return file;
}

std::vector<Outcome> plannedOutcomes(const ScenarioFile& file, int repeat)
{
    std::vector<Outcome> rows;
    const std::size_t total = positions(file, repeat);
    for (std::size_t p = 0; p < total; ++p) {
        // The whole file is gone through before it repeats: with 3 accounts, position 4 is the
        // account at index 1 in round 4 / 3 + 1 = 2. With no accounts the total is 0, so this
        // never divides by zero.
        const Account& a = file.accounts[p % file.accounts.size()];
        for (const Step& s : a.steps) {
            if (s.kind == Step::Kind::Wait) continue;
            Outcome o;
            o.account = a.name;
            o.kind = rowKind(s.kind);
            o.subject = subjectOf(s);
            o.line = s.line;
            o.round = static_cast<int>(p / file.accounts.size()) + 1;
            o.quiet = s.implicit;
            o.call = callOf(s.kind);
            // Set in advance, so a row the run never reaches already reads correctly.
            o.verdict = Verdict::Skipped;
            o.difference = "not run";
            rows.push_back(std::move(o));
        }
    }
    return rows;
}

RunReport runScenarios(const ScenarioFile& file, const RunOptions& options, LibraryHost* host)
{
    prepareOutputFolder(options.outputDir);
    RunReport report;
    report.outcomes = plannedOutcomes(file, options.repeat);
    const auto start = Clock::now();
    Run run(options, report, host);
    const std::size_t total = positions(file, options.repeat);
    // True while a FormCreate has succeeded and no call has been lost since; it decides whether
    // the next account needs one and whether FormDestroy is due at the end.
    bool created = false;
    std::size_t row = 0;
    try {
        for (std::size_t p = 0; p < total; ++p) {
            const Account& a = file.accounts[p % file.accounts.size()];
            const std::size_t rows = static_cast<std::size_t>(std::count_if(
                a.steps.begin(), a.steps.end(), [](const Step& s) { return s.kind != Step::Kind::Wait; }));
            // One past this account's last row, so that a lost call can skip exactly the rows that
            // remain to it.
            const std::size_t end = row + rows;
            try {
                if (!created) {
                    try {
                        run.lifetime(&kalmoro::TesterActions::FormCreate);
                    } catch (const CallLost& e) {
                        // The library could not be made ready: the account's first row says why.
                        if (row < end) {
                            // Replaces the planned call of the row, since the one that failed was
                            // Create and not the step's own.
                            report.outcomes[row].call = kalmoro::LibraryCall::Create;
                            report.outcomes[row].verdict = Verdict::Error;
                            report.outcomes[row].difference = e.what();
                            run.told(row++);
                        }
                        // Goes on to the handler below, which skips the account's other rows.
                        throw;
                    }
                    created = true;
                }
                run.account(a, row);
            } catch (const CallLost&) {
                // The library has to be created again for the next account. Setting `row` to `end`
                // afterwards puts the index back in step with the plan.
                created = false;
                skipRows(run, report, row, end, "not run: the library failed earlier in this account");
                row = end;
            }
        }
        // Skipped when the last account lost its library, as there is then nothing left to close.
        if (created) run.lifetime(&kalmoro::TesterActions::FormDestroy);
    } catch (const CallLost& e) {
        // Past the last row: the library failed on its way out.
        Outcome o;
        // The loop handles its own lost calls, so only FormDestroy leads here; the error goes to
        // the account that ran last.
        o.account = file.accounts.empty() ? std::string() : file.accounts[(total - 1) % file.accounts.size()].name;
        o.kind = RowKind::End;
        o.subject = "end";
        o.call = kalmoro::LibraryCall::Destroy;
        o.verdict = Verdict::Error;
        o.difference = e.what();
        // Appended behind the planned rows, so its index is the new size less one.
        report.outcomes.push_back(std::move(o));
        run.told(report.outcomes.size() - 1);
    } catch (const RunInterrupted& e) {
        report.interruptedBy = e.signal();
        // `row` still points at the step that was cut short, so that one is marked too. If the
        // interruption came during FormDestroy, `row` is already at the end and no verdict
        // changes.
        skipRows(run, report, row, report.outcomes.size(), "interrupted");
    }
    report.wallTime = Clock::now() - start;
    return report;
}

}  // namespace kalmoro::scenarios
