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
    const bool plain = !text.empty() && text.find_first_of(" \t\"\\") == std::string::npos &&
                       printable(text) == text;
    if (plain) return "check " + text;
    std::string escaped;
    for (char c : text) escaped += (c == '"' || c == '\\') ? std::string{'\\', c} : std::string{c};
    return "check \"" + printable(escaped) + "\"";
}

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
    for (std::string_view prefix : {kImiePrefix, kNazwiskoPrefix})
        for (const std::string& line : memo)
            if (line.starts_with(prefix)) {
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
    for (int n = 1; n <= 100000; ++n) {
        const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".xml";
        if (createNewFile(kalmoro::pathInFolder(dir, name))) return name;
    }
    throw kalmoro::ActionError("No free file name for " + stem + " in " + dir);
}

// The account's name and the check's text as a file name can hold them.
std::string fileStem(const std::string& account, const std::string& text)
{
    std::string stem = account + "_";
    for (char c : text.substr(0, 64)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        stem += ok ? c : '_';
    }
    return stem;
}

// Each call into the library: told to the sink as it starts and ends, judged against the
// library's promises, and timed at the boundary itself.
class Boundary : public kalmoro::LibraryWatcher {
public:
    explicit Boundary(RunSink& sink) : sink_(sink) {}

    void serve(std::string account, std::string step)
    {
        account_ = std::move(account);
        step_ = std::move(step);
        judgement_ = {};
    }
    Judgement takeJudgement() { return std::exchange(judgement_, {}); }
    bool brokeAPromise() const { return !judgement_.breaches.empty(); }

    void before(kalmoro::LibraryCall call) override
    {
        sink_.callStarted(call);
        started_ = Clock::now();
    }
    void after(const kalmoro::CallRecord& record) override
    {
        const auto time = Clock::now() - started_;
        judgeCall(record, judgement_);
        std::string result;
        if (record.call == kalmoro::LibraryCall::Login) result = std::to_string(record.loginResult);
        if (record.call == kalmoro::LibraryCall::Sprawdz) result = std::to_string(record.wynik->Status);
        sink_.callEnded({account_, step_, record.call,
                         std::chrono::duration_cast<std::chrono::nanoseconds>(time), result});
    }

private:
    RunSink& sink_;
    std::string account_;
    std::string step_;
    Judgement judgement_;
    Clock::time_point started_;
};

class Run {
public:
    Run(const RunOptions& options, RunSink& sink) : options_(options), sink_(sink), boundary_(sink) {}

    // Each step of one account; rows are numbered from `row`.
    void account(const Account& a, std::size_t& row, const std::vector<Outcome>& plan);
    // The library's lifetime calls, as the window makes them when it opens and closes.
    void lifetime(void (kalmoro::TesterActions::*call)());

private:
    void login(const Step& s, Outcome& o);
    void check(const Account& a, const Step& s, Outcome& o);
    void logout(Outcome& o);

    const RunOptions& options_;
    RunSink& sink_;
    Boundary boundary_;
    HeadlessForm form_;
    HeadlessForm lifetimeForm_;
};

void Run::lifetime(void (kalmoro::TesterActions::*call)())
{
    boundary_.serve({}, {});
    kalmoro::TesterActions actions(lifetimeForm_, options_.outputDir);
    actions.watchLibrary(&boundary_);
    (actions.*call)();
}

void Run::account(const Account& a, std::size_t& row, const std::vector<Outcome>& plan)
{
    form_ = HeadlessForm{};
    for (const Step& s : a.steps) {
        if (s.kind == Step::Kind::Wait) {
            std::this_thread::sleep_for(std::chrono::seconds(s.seconds));
            continue;
        }
        Outcome o = plan[row];
        o.difference.clear();
        sink_.stepStarted(row);
        boundary_.serve(o.account, o.subject);
        const auto start = Clock::now();
        switch (s.kind) {
        case Step::Kind::Login: login(s, o); break;
        case Step::Kind::Check: check(a, s, o); break;
        default: logout(o); break;
        }
        o.time = Clock::now() - start;
        Judgement judged = boundary_.takeJudgement();
        std::string broken;
        for (const std::string& b : judged.breaches) broken += (broken.empty() ? "" : "; ") + b;
        if (!broken.empty()) {
            o.difference = "the library broke its promise: " + broken +
                           (o.difference.empty() ? "" : "; " + o.difference);
        }
        o.remarks = std::move(judged.remarks);
        o.verdict = o.difference.empty() ? Verdict::Pass : Verdict::Fail;
        sink_.stepEnded(row, o);
        ++row;
    }
}

void Run::login(const Step& s, Outcome& o)
{
    form_.setField(Field::eLogin, s.settings.login);
    form_.setField(Field::eHaslo, s.settings.password);
    form_.setField(Field::eSW, s.settings.identifier);
    form_.lekarz = s.settings.doctor;
    form_.oddzial = s.settings.branch;
    form_.messages.clear();
    kalmoro::TesterActions actions(form_, options_.outputDir);
    actions.watchLibrary(&boundary_);
    actions.BitBtn1Click();
    form_.wipePassword();
    const std::string shown = form_.messages.empty() ? std::string() : form_.messages.back();
    o.shown = joinedLines({}, form_.messages);
    if (!s.message.matches(shown))
        o.difference = "login: expected " + s.message.describe() + ", got " + quoted(shown);
}

void Run::logout(Outcome&)
{
    kalmoro::TesterActions actions(form_, options_.outputDir);
    actions.watchLibrary(&boundary_);
    actions.BitBtn3Click();
}

void Run::check(const Account& a, const Step& c, Outcome& o)
{
    std::vector<std::string> differences;
    std::string saveError;
    std::string fileName;
    try {
        fileName = reserveFileName(options_.outputDir, fileStem(a.name, c.text));
    } catch (const kalmoro::ActionError& e) {
        saveError = e.what();
    }
    const std::string path = fileName.empty() ? std::string() : kalmoro::pathInFolder(options_.outputDir, fileName);

    form_.setField(Field::ePesel, c.text);
    form_.memo.clear();
    form_.messages.clear();
    kalmoro::TesterActions actions(form_, options_.outputDir, fileName);
    actions.watchLibrary(&boundary_);
    try {
        actions.BitBtn2Click();
    } catch (const kalmoro::ActionError& e) {
        saveError = e.what();
    }
    o.shown = joinedLines(form_.memo, form_.messages);

    const std::string status = form_.memo.empty() ? std::string() : form_.memo.front();
    if (!c.status.matches(status))
        differences.push_back("status: expected " + c.status.describe() + ", got " + quoted(status));
    const std::string names = namesShown(form_.memo);
    if (!c.names.matches(names))
        differences.push_back("names: expected " + c.names.describe() + ", got " + quoted(names));

    const bool saved = saveError.empty() && !form_.messages.empty();
    if (!saved && !path.empty()) removeFile(path);  // the name was only held for it
    if (!saveError.empty() && c.confirmation != false)
        differences.push_back("confirmation not saved: " + printable(saveError));
    if (c.confirmation && saved != *c.confirmation && saveError.empty())
        differences.push_back(std::string("confirmation: expected ") +
                              (*c.confirmation ? "one" : "none") + ", got " + (saved ? "one" : "none"));
    std::vector<std::string> notes;
    if (saved) {
        o.savedFile = path;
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
    if (c.notes && (saved || c.confirmation == true) && notes != *c.notes)
        differences.push_back("notes: expected " + joined(*c.notes) + ", got " + joined(notes));
    for (const std::string& d : differences) o.difference += (o.difference.empty() ? "" : "; ") + d;
}

// The whole run's report, kept as each step ends.
class Collector : public RunSink {
public:
    Collector(RunReport& report, const RunOptions& options) : report_(report), options_(options) {}
    void stepStarted(std::size_t row) override
    {
        if (options_.progress)
            options_.progress(row + 1, report_.outcomes.size(), report_.outcomes[row].account + " " +
                                                                   report_.outcomes[row].subject);
    }
    void callStarted(kalmoro::LibraryCall) override {}
    void callEnded(const CallTime& call) override { report_.calls.push_back(call); }
    void stepEnded(std::size_t row, const Outcome& outcome) override { report_.outcomes[row] = outcome; }

private:
    RunReport& report_;
    const RunOptions& options_;
};

}  // namespace

std::size_t RunReport::count(Verdict verdict) const
{
    return static_cast<std::size_t>(std::count_if(outcomes.begin(), outcomes.end(),
                                                  [&](const Outcome& o) { return o.verdict == verdict; }));
}

std::size_t positions(const ScenarioFile& file, int repeat)
{
    return file.accounts.size() * static_cast<std::size_t>(std::clamp(repeat, 1, kMaxRepeat));
}

std::vector<Outcome> plannedOutcomes(const ScenarioFile& file, int repeat, std::vector<PlannedRow>* where)
{
    std::vector<Outcome> rows;
    const std::size_t total = positions(file, repeat);
    for (std::size_t p = 0; p < total; ++p) {
        const Account& a = file.accounts[p % file.accounts.size()];
        for (std::size_t i = 0; i < a.steps.size(); ++i) {
            const Step& s = a.steps[i];
            if (s.kind == Step::Kind::Wait) continue;
            Outcome o;
            o.account = a.name;
            o.subject = subjectOf(s);
            o.line = s.line;
            o.round = static_cast<int>(p / file.accounts.size()) + 1;
            o.quiet = s.implicit;
            o.difference = "not run";
            rows.push_back(std::move(o));
            if (where) where->push_back({p, i});
        }
    }
    return rows;
}

void runFrom(const ScenarioFile& file, const RunOptions& options, std::size_t position, RunSink& sink)
{
    std::vector<PlannedRow> where;
    const std::vector<Outcome> plan = plannedOutcomes(file, options.repeat, &where);
    std::size_t row = static_cast<std::size_t>(
        std::find_if(where.begin(), where.end(), [&](const PlannedRow& r) { return r.position >= position; }) -
        where.begin());
    Run run(options, sink);
    run.lifetime(&kalmoro::TesterActions::FormCreate);
    const std::size_t total = positions(file, options.repeat);
    for (std::size_t p = position; p < total; ++p) run.account(file.accounts[p % file.accounts.size()], row, plan);
    run.lifetime(&kalmoro::TesterActions::FormDestroy);
}

RunReport runScenarios(const ScenarioFile& file, const RunOptions& options)
{
    prepareOutputFolder(options.outputDir);
    RunReport report;
    report.outcomes = plannedOutcomes(file, options.repeat);
    Collector collector(report, options);
    const auto start = Clock::now();
    runFrom(file, options, 0, collector);
    report.wallTime = Clock::now() - start;
    return report;
}

}  // namespace kalmoro::scenarios
