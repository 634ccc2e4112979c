/*
 * Plays the accounts of a scenario file through TesterActions on a HeadlessForm and compares what
 * the form then shows with what each step expects. plannedOutcomes() lays out a row for each step
 * but the waits, and runScenarios() fills the rows in through one running index, so planning and
 * playing must go through the steps in the same order. Boundary watches the library calls, times
 * and judges them, and Run::step() joins its findings with the step's own differences. CallLost
 * costs the rest of an account and RunInterrupted the rest of the run; either way a report is
 * returned.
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
#include "Files.h"
#include "HeadlessForm.h"
#include "TesterActions.h"
#include "Utf8.h"
#include "Utf8Path.h"

namespace kalmoro::scenarios {
namespace {

using Clock = std::chrono::steady_clock;
using kalmoro::Field;

// Nothing at all reads as none without quotes, so it stays distinct from an answer whose text is
// "none".
std::string quoted(const std::string& s) { return s.empty() ? "none" : "\"" + printable(s) + "\""; }

std::string joined(const std::vector<std::string>& items)
{
    if (items.empty()) return "none";
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + printable(item);
    return out;
}

// A check's text as a row names it: quoted when blanks, quotes or nothing would hide it.
std::string checkSubject(const std::string& text)
{
    // Text that printable() would change is not plain either, so a subject without quotes is
    // exactly the text that was checked.
    const bool plain = !text.empty() && text.find_first_of(" \t\"\\") == std::string::npos &&
                       printable(text) == text;
    if (plain) return "check " + text;
    std::string escaped;
    for (char c : text) escaped += (c == '"' || c == '\\') ? std::string{'\\', c} : std::string{c};
    return "check \"" + printable(escaped) + "\"";
}

// plannedOutcomes() makes no row for a wait, so "wait" does not reach a report from there.
std::string subjectOf(const Step& s)
{
    switch (s.kind) {
    case Step::Kind::Login: return "login";
    case Step::Kind::Check: return checkSubject(s.text);
    case Step::Kind::Logout: return "logout";
    case Step::Kind::Wait: break;
    }
    return "wait";
}

// The names as the memo shows them, "Imię Nazwisko"; empty when none came.
std::string namesShown(const std::vector<std::string>& memo)
{
    std::string names;
    // The prefix is the outer loop, so the first name comes before the surname whatever order the
    // memo has them in.
    for (std::string_view prefix : {kImiePrefix, kNazwiskoPrefix})
        for (const std::string& line : memo)
            if (line.starts_with(prefix)) {
                // Only spaces are skipped after the prefix; a line with nothing else after it adds
                // no name and no separator.
                const auto first = line.find_first_not_of(' ', prefix.size());
                if (first == std::string::npos) continue;
                names += (names.empty() ? "" : " ") + line.substr(first);
            }
    return names;
}

std::string joinedLines(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::string out;
    for (const auto* lines : {&a, &b})
        for (const std::string& line : *lines) out += line + "\n";
    return out;
}

// A name nothing in the folder has yet, taken at once, so that no other run or file can
// have it between the choice and the save.
std::string reserveFileName(const std::string& dir, const std::string& stem)
{
    // The names tried are stem.xml, stem-2.xml, stem-3.xml and so on; the first that
    // createNewFile() could create is taken.
    for (int n = 1; n <= 100000; ++n) {
        const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".xml";
        if (createNewFile(kalmoro::pathInFolder(dir, name))) return name;
    }
    throw kalmoro::ActionError("No free file name for " + stem + " in " + dir);
}

// The account's name and the check's text as a file name can hold them.
std::string fileStem(const std::string& account, const std::string& text)
{
    // The text is cut to 64 bytes and judged byte by byte, so "ę" becomes two underscores. The
    // account's name goes in as it is. Different texts can share a stem, as "a b" and "a_b" do;
    // reserveFileName() then tells the files apart by number.
    std::string stem = account + "_";
    for (char c : text.substr(0, 64)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        stem += ok ? c : '_';
    }
    return stem;
}

// Each call into the library: judged against the library's promises and timed at the
// boundary itself.
class Boundary : public kalmoro::LibraryWatcher {
public:
    Boundary(RunReport& report, LibraryHost* host) : report_(report), host_(host) {}

    // Call this before the actions of a step: it sets the account and step that the recorded calls
    // are filed under, and clears the judgement so that earlier findings are not charged to this
    // step.
    void serve(std::string account, std::string step)
    {
        account_ = std::move(account);
        step_ = std::move(step);
        judgement_ = {};
    }
    // Hands the findings over and leaves an empty judgement behind. check() asks brokeAPromise()
    // while its step is still running, so step() takes them only after the action has returned.
    Judgement takeJudgement() { return std::exchange(judgement_, {}); }
    bool brokeAPromise() const { return !judgement_.breaches.empty(); }

    // There is one start time, so each before() must be followed by its own after() before the
    // next call begins.
    void before(kalmoro::LibraryCall) override { started_ = Clock::now(); }
    void after(const kalmoro::CallRecord& record) override
    {
        // The clock is read first, so that judging the call does not count towards its time.
        auto time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started_);
        // With a host that has figures for the call, those replace the time measured here, which
        // would include the way to the worker and back.
        if (const auto remote = host_ ? host_->lastCall() : std::nullopt) time = callTime(record.call, *remote);
        judgeCall(record, judgement_);
        std::string result;
        if (record.call == kalmoro::LibraryCall::Login) result = std::to_string(record.loginResult);
        if (record.call == kalmoro::LibraryCall::Sprawdz) result = std::to_string(record.wynik->Status);
        report_.calls.push_back({account_, step_, record.call, time, result});
    }

private:
    // The worker's own figure, unless it is longer than the whole round trip: a library
    // cannot make itself look faster than the runner saw it.
    std::chrono::nanoseconds callTime(kalmoro::LibraryCall call, const RemoteCall& remote)
    {
        const std::string name = kalmoro::functionName(call);
        // The remark is made whichever time is kept. Remarks appear with the row but do not fail
        // it.
        if (remote.handlerReplaced)
            judgement_.remarks.push_back(name + " replaced the worker's crash handler; it was put back");
        if (remote.own <= remote.roundTrip) return remote.own;
        judgement_.remarks.push_back(name + "'s own time, " + micros(remote.own) + " us, is longer than its round trip, " +
                                     micros(remote.roundTrip) + " us: the round trip is kept");
        // An own time of 900 us against a round trip of 700 us is recorded as 700 us, with the
        // remark; equal times pass without one.
        return remote.roundTrip;
    }

    // Whole microseconds, rounded down: 1,999 ns gives "1".
    static std::string micros(std::chrono::nanoseconds t) { return std::to_string(t.count() / 1000); }

    RunReport& report_;
    // May be null; calls are then timed by started_ alone and waits are slept out in this process.
    LibraryHost* host_;
    std::string account_;
    std::string step_;
    Judgement judgement_;
    Clock::time_point started_;
};

// A file name held for a check's confirmation: given up unless the confirmation was saved
// in it, however the check ends.
class ReservedName {
public:
    // A failure is kept in error_ and not thrown, so that the check can still be made and its
    // answer compared.
    ReservedName(const std::string& dir, const std::string& stem)
    {
        try {
            name_ = reserveFileName(dir, stem);
            path_ = kalmoro::pathInFolder(dir, name_);
        } catch (const kalmoro::ActionError& e) {
            error_ = e.what();
        }
    }
    ~ReservedName()
    {
        // Runs on every way out of check(), an exception included, so a file created only to hold
        // the name does not stay behind. With no name held, path_ is empty and there is nothing to
        // remove.
        if (!kept_ && !path_.empty()) removeFile(path_);
    }
    // A copy would remove the same file a second time, or remove one the other had kept.
    ReservedName(const ReservedName&) = delete;
    ReservedName& operator=(const ReservedName&) = delete;

    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }  // why no name could be held
    void keep() { kept_ = true; }

private:
    std::string name_;
    std::string path_;
    std::string error_;
    bool kept_ = false;
};

// Holds what lasts longer than a single action. TesterActions is built anew for each action, so
// the fields, memo and messages it works on live in form_, while lifetimeForm_ keeps the opening
// and closing calls away from any account's form. The options and the report are held by reference
// and must outlive it.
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

private:
    void step(const Account& a, const Step& s, Outcome& o);
    void login(const Step& s, Outcome& o);
    void check(const Account& a, const Step& s, Outcome& o);
    void logout(Outcome& o);

    const RunOptions& options_;
    RunReport& report_;
    LibraryHost* host_;
    Boundary boundary_;
    HeadlessForm form_;
    HeadlessForm lifetimeForm_;
};

void Run::lifetime(void (kalmoro::TesterActions::*call)())
{
    // No account or step owns these calls, so they are recorded under empty names.
    boundary_.serve({}, {});
    kalmoro::TesterActions actions(lifetimeForm_, options_.outputDir);
    actions.watchLibrary(&boundary_);
    (actions.*call)();
}

void Run::account(const Account& a, std::size_t& row)
{
    // A fresh form, so that no field, memo line or message of the account before can show up in
    // this one.
    form_ = HeadlessForm{};
    for (const Step& s : a.steps) {
        if (s.kind == Step::Kind::Wait) {
            // A wait has no row, so row stays put. The host is also given the step's line.
            if (host_)
                host_->pause(std::chrono::seconds(s.seconds), s.line);
            else
                std::this_thread::sleep_for(std::chrono::seconds(s.seconds));
            continue;
        }
        // Valid because plannedOutcomes() left out the same Wait steps that are passed over above.
        Outcome& o = report_.outcomes[row];
        if (options_.progress) options_.progress(row + 1, report_.outcomes.size(), o.account + " " + o.subject);
        const auto start = Clock::now();
        try {
            // RunInterrupted is not caught here, so row still points at the step it broke off, and
            // runScenarios() marks that row as interrupted.
            step(a, s, o);
        } catch (const CallLost& e) {
            o.verdict = Verdict::Error;
            o.difference = e.what();
            o.time = Clock::now() - start;
            // Moved past the failed row before rethrowing, so that runScenarios() skips only the
            // rows after it and this error stays.
            ++row;
            throw;
        }
        o.time = Clock::now() - start;
        ++row;
    }
}

void Run::step(const Account& a, const Step& s, Outcome& o)
{
    boundary_.serve(o.account, o.subject);
    std::vector<std::string> differences;
    switch (s.kind) {
    case Step::Kind::Login: login(s, o); break;
    case Step::Kind::Check: check(a, s, o); break;
    // Only Logout comes here, as account() deals with waits itself.
    default: logout(o); break;
    }
    Judgement judged = boundary_.takeJudgement();
    std::string broken;
    for (const std::string& b : judged.breaches) broken += (broken.empty() ? "" : "; ") + b;
    // Broken promises are put before the step's own differences, in the form "the library broke
    // its promise: A; B; status: expected ...".
    if (!broken.empty()) {
        o.difference = "the library broke its promise: " + broken +
                       (o.difference.empty() ? "" : "; " + o.difference);
    }
    o.remarks = std::move(judged.remarks);
    // The verdict rests on differences and breaches alone. Breaches are tested separately because
    // one with an empty text would leave the difference empty.
    o.verdict = o.difference.empty() && judged.breaches.empty() ? Verdict::Pass : Verdict::Fail;
}

void Run::login(const Step& s, Outcome& o)
{
    form_.setField(Field::eLogin, s.settings.login);
    form_.setField(Field::eHaslo, s.settings.password);
    form_.setField(Field::eSW, s.settings.identifier);
    form_.lekarz = s.settings.doctor;
    form_.oddzial = s.settings.branch;
    // Cleared so that an old message cannot pass for the answer to this login.
    form_.messages.clear();
    kalmoro::TesterActions actions(form_, options_.outputDir);
    actions.watchLibrary(&boundary_);
    try {
        actions.BitBtn1Click();
    } catch (...) {
        // The password is wiped when the click throws as well, and the same exception then goes on
        // to account().
        form_.wipePassword();
        throw;
    }
    form_.wipePassword();
    // Only the last message is compared with the expectation; o.shown keeps them all.
    const std::string shown = form_.messages.empty() ? std::string() : form_.messages.back();
    o.shown = joinedLines({}, form_.messages);
    // The row still reads "not run" from plannedOutcomes(), and step() takes any text left in
    // difference for a failure.
    o.difference.clear();
    if (!s.message.matches(shown))
        o.difference = "login: expected " + s.message.describe() + ", got " + quoted(shown);
}

void Run::logout(Outcome& o)
{
    // A logout has no expected answer, so once "not run" is cleared only a broken promise can fail
    // it.
    o.difference.clear();
    kalmoro::TesterActions actions(form_, options_.outputDir);
    actions.watchLibrary(&boundary_);
    actions.BitBtn3Click();
}

void Run::check(const Account& a, const Step& c, Outcome& o)
{
    std::vector<std::string> differences;
    // The name is held before the click, and the file goes again at the end of this method unless
    // keep() is called.
    ReservedName reserved(options_.outputDir, fileStem(a.name, c.text));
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
        // The first cause is kept: an earlier failure to hold a name is not overwritten. The
        // answer is still compared below.
        if (saveError.empty()) saveError = e.what();
    }
    o.shown = joinedLines(form_.memo, form_.messages);

    // The memo's first line is taken as the status; an empty memo gives an empty status, which a
    // difference shows as none.
    const std::string status = form_.memo.empty() ? std::string() : form_.memo.front();
    if (!c.status.matches(status))
        differences.push_back("status: expected " + c.status.describe() + ", got " + quoted(status));
    const std::string names = namesShown(form_.memo);
    if (!c.names.matches(names))
        differences.push_back("names: expected " + c.names.describe() + ", got " + quoted(names));

    // A confirmation counts as saved when there was no error and the click left a message.
    const bool saved = saveError.empty() && !form_.messages.empty();
    if (saved) reserved.keep();
    // c.confirmation has three states: one expected, none expected, or no expectation. A failed
    // save is a difference in the first and the last; only a step that expects none lets it pass.
    if (!saveError.empty() && c.confirmation != false)
        differences.push_back("confirmation not saved: " + printable(saveError));
    // Without an expectation nothing is compared. A failed save was reported just above and is not
    // repeated as "expected one, got none".
    if (c.confirmation && saved != *c.confirmation && saveError.empty())
        differences.push_back(std::string("confirmation: expected ") +
                              (*c.confirmation ? "one" : "none") + ", got " + (saved ? "one" : "none"));
    std::vector<std::string> notes;
    if (saved) {
        const std::string& path = reserved.path();
        o.savedFile = path;
        // Either the reader leaves content empty or reading the file throws; both end in the one
        // message about fault below.
        std::string fault;
        std::optional<ConfirmationContent> content;
        try {
            content = readConfirmation(readWholeFile(path), fault);
        } catch (const kalmoro::ActionError& e) {
            fault = e.what();
        }
        // A document the library's promise already failed on is not failed twice.
        if (content)
            notes = content->notes;
        else if (!boundary_.brokeAPromise())
            differences.push_back("confirmation " + path + ": " + printable(fault));
    }
    // Notes are compared when a file was saved or one was required. If it was required and is
    // missing, notes is empty and the row says "got none"; if it was not required and none came,
    // the expected notes are passed over.
    if (c.notes && (saved || c.confirmation == true) && notes != *c.notes)
        differences.push_back("notes: expected " + joined(*c.notes) + ", got " + joined(notes));
    o.difference.clear();
    for (const std::string& d : differences) o.difference += (o.difference.empty() ? "" : "; ") + d;
}

void skipRows(RunReport& report, std::size_t from, std::size_t to, const std::string& why)
{
    // Covers from up to but not including to, and stops at the end of the list. Only the verdict
    // and difference are replaced.
    for (std::size_t r = from; r < to && r < report.outcomes.size(); ++r) {
        report.outcomes[r].verdict = Verdict::Skipped;
        report.outcomes[r].difference = why;
    }
}

}  // namespace

std::size_t RunReport::count(Verdict verdict) const
{
    return static_cast<std::size_t>(std::count_if(outcomes.begin(), outcomes.end(),
                                                  [&](const Outcome& o) { return o.verdict == verdict; }));
}

std::size_t positions(const ScenarioFile& file, int repeat)
{
    // A repeat below 1 counts as one round: 3 accounts give 3 positions for 0 and 6 for 2. With no
    // accounts the result is 0, so the loops that divide by the number of accounts do not start.
    return file.accounts.size() * static_cast<std::size_t>(std::clamp(repeat, 1, kMaxRepeat));
}

std::string memoNames(const std::vector<std::string>& memo) { return namesShown(memo); }

std::vector<Outcome> plannedOutcomes(const ScenarioFile& file, int repeat)
{
    std::vector<Outcome> rows;
    const std::size_t total = positions(file, repeat);
    // A round goes through all accounts before the next begins. With 3 accounts, position 4 is
    // account index 1 in round 4 / 3 + 1 = 2.
    for (std::size_t p = 0; p < total; ++p) {
        const Account& a = file.accounts[p % file.accounts.size()];
        for (const Step& s : a.steps) {
            if (s.kind == Step::Kind::Wait) continue;
            Outcome o;
            o.account = a.name;
            o.subject = subjectOf(s);
            o.line = s.line;
            o.round = static_cast<int>(p / file.accounts.size()) + 1;
            o.quiet = s.implicit;
            // Rows start out as not run, so one that is never reached already reads correctly.
            o.verdict = Verdict::Skipped;
            o.difference = "not run";
            rows.push_back(std::move(o));
        }
    }
    return rows;
}

RunReport runScenarios(const ScenarioFile& file, const RunOptions& options, LibraryHost* host)
{
    // Done before anything is planned or played: if it throws, no report is returned.
    prepareOutputFolder(options.outputDir);
    RunReport report;
    report.outcomes = plannedOutcomes(file, options.repeat);
    const auto start = Clock::now();
    Run run(options, report, host);
    const std::size_t total = positions(file, options.repeat);
    // Tells whether FormCreate has succeeded since the last lost call. A loss clears it, so the
    // next account has the library made ready again.
    bool created = false;
    // The first row not yet reported. Run::account() moves it by reference, so it is right here
    // even after an exception.
    std::size_t row = 0;
    try {
        for (std::size_t p = 0; p < total; ++p) {
            const Account& a = file.accounts[p % file.accounts.size()];
            const std::size_t rows = static_cast<std::size_t>(std::count_if(
                a.steps.begin(), a.steps.end(), [](const Step& s) { return s.kind != Step::Kind::Wait; }));
            // One past this account's last row, counted by the same rule as in plannedOutcomes().
            const std::size_t end = row + rows;
            try {
                if (!created) {
                    try {
                        run.lifetime(&kalmoro::TesterActions::FormCreate);
                    } catch (const CallLost& e) {
                        // The library could not be made ready: the account's first row says why.
                        if (row < end) {
                            // An account made up of waits has no row to carry the error. The
                            // rethrow below lets the outer handler skip the account's other rows.
                            report.outcomes[row].verdict = Verdict::Error;
                            report.outcomes[row].difference = e.what();
                            ++row;
                        }
                        throw;
                    }
                    created = true;
                }
                run.account(a, row);
            } catch (const CallLost&) {
                created = false;
                skipRows(report, row, end, "not run: the library failed earlier in this account");
                // The next account must start at its own first row, however far this one got.
                row = end;
            }
        }
        // Nothing is closed if the last account lost the library. An interruption leaves the loop
        // by exception and passes this call by as well.
        if (created) run.lifetime(&kalmoro::TesterActions::FormDestroy);
    } catch (const CallLost& e) {
        // Past the last row: the library failed on its way out.
        Outcome o;
        // Only FormDestroy leads here, as the loop handles its own lost calls. The extra row is in
        // no plan and is filed under the last account played: with 2 accounts and 3 rounds that is
        // index 5 % 2 = 1.
        o.account = file.accounts.empty() ? std::string() : file.accounts[(total - 1) % file.accounts.size()].name;
        o.subject = "end";
        o.verdict = Verdict::Error;
        o.difference = e.what();
        report.outcomes.push_back(std::move(o));
    } catch (const RunInterrupted& e) {
        // Rows already reported keep their results; everything from the current row on is marked
        // as interrupted.
        report.interruptedBy = e.signal();
        skipRows(report, row, report.outcomes.size(), "interrupted");
    }
    // Includes the waits and the opening and closing calls, but not the preparation of the folder
    // or the planning.
    report.wallTime = Clock::now() - start;
    return report;
}

}  // namespace kalmoro::scenarios
