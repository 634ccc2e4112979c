#include "Runner.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "ActionError.h"
#include "CheckAnswer.h"
#include "ConfirmationXml.h"
#include "HeadlessForm.h"
#include "TesterActions.h"
#include "Utf8Path.h"
#include "XmlText.h"

namespace kalmoro::scenarios {
namespace {

using Clock = std::chrono::steady_clock;

namespace fs = std::filesystem;
using kalmoro::Field;
using kalmoro::utf8Path;

std::string quoted(const std::string& s) { return s.empty() ? "none" : "\"" + s + "\""; }

std::string joined(const std::vector<std::string>& items)
{
    if (items.empty()) return "none";
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

// A name no file or link in the folder has yet, so no earlier confirmation is replaced.
std::string freeFileName(const std::string& dir, const std::string& stem)
{
    for (int n = 1; n < 100000; ++n) {
        const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".xml";
        std::error_code ec;
        const auto status = fs::symlink_status(utf8Path(dir) / utf8Path(name), ec);
        if (status.type() == fs::file_type::not_found) return name;
    }
    throw kalmoro::ActionError("No free file name for " + stem + " in " + dir);
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(utf8Path(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool namesCame(const std::vector<std::string>& memo)
{
    for (const std::string& line : memo)
        for (std::string_view prefix : {kImiePrefix, kNazwiskoPrefix})
            if (line.starts_with(prefix) &&
                line.find_first_not_of(' ', prefix.size()) != std::string::npos)
                return true;
    return false;
}

// Times each library call at the boundary itself, whatever the actions do around it.
class CallTimes : public kalmoro::LibraryWatcher {
public:
    explicit CallTimes(RunReport& report) : report_(report) {}
    void before(kalmoro::LibraryCall) override { started_ = Clock::now(); }
    void after(kalmoro::LibraryCall call) override
    {
        report_.calls[kalmoro::functionName(call)].push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started_));
    }

private:
    RunReport& report_;
    Clock::time_point started_;
};

class Run {
public:
    Run(const RunOptions& options, std::size_t rows) : options_(options), rows_(rows) {}

    void account(const Account& a, int round);
    RunReport report;

private:
    void announce(const std::string& name)
    {
        if (options_.progress) options_.progress(++done_, rows_, name);
    }
    Outcome check(const Account& a, const Check& c, int round);

    const RunOptions& options_;
    std::size_t rows_;
    std::size_t done_ = 0;
    HeadlessForm form_;
    CallTimes times_{report};
};

void Run::account(const Account& a, int round)
{
    Outcome login;
    login.account = a.name;
    login.subject = "login";
    login.line = a.line;
    login.round = round;
    announce(rowName(login, options_.repeat > 1));
    form_ = HeadlessForm{};
    form_.setField(Field::eLogin, a.login);
    form_.setField(Field::eHaslo, a.password);
    form_.setField(Field::eSW, a.identifier);
    form_.lekarz = a.doctor;
    form_.oddzial = a.branch;
    kalmoro::TesterActions actions(form_, options_.outputDir);
    actions.watchLibrary(&times_);
    const auto start = Clock::now();
    actions.BitBtn1Click();
    login.time = Clock::now() - start;
    form_.wipePassword();
    const std::string shown = form_.messages.empty() ? std::string() : form_.messages.back();
    login.pass = shown == a.loginResult;
    if (!login.pass) login.difference = "login: expected " + quoted(a.loginResult) + ", got " + quoted(shown);
    report.outcomes.push_back(std::move(login));

    for (const Check& c : a.checks) report.outcomes.push_back(check(a, c, round));

    actions.BitBtn3Click();
}

Outcome Run::check(const Account& a, const Check& c, int round)
{
    Outcome o;
    o.account = a.name;
    o.subject = c.pesel;
    o.line = c.line;
    o.round = round;
    announce(rowName(o, options_.repeat > 1));
    std::vector<std::string> differences;
    std::string saveError;
    std::string fileName;
    try {
        fileName = freeFileName(options_.outputDir, a.name + "_" + c.pesel);
    } catch (const kalmoro::ActionError& e) {
        saveError = e.what();
    }

    form_.setField(Field::ePesel, c.pesel);
    form_.memo.clear();
    form_.messages.clear();
    const auto start = Clock::now();
    if (saveError.empty()) {
        kalmoro::TesterActions actions(form_, options_.outputDir, fileName);
        actions.watchLibrary(&times_);
        try {
            actions.BitBtn2Click();
        } catch (const kalmoro::ActionError& e) {
            saveError = e.what();
        }
    }
    o.time = Clock::now() - start;

    const std::string status = form_.memo.empty() ? std::string() : form_.memo.front();
    if (status != c.status)
        differences.push_back("status: expected " + quoted(c.status) + ", got " + quoted(status));
    const bool names = namesCame(form_.memo);
    if (names != c.names)
        differences.push_back(std::string("names: expected ") + (c.names ? "some" : "none") +
                              ", got " + (names ? "some" : "none"));

    const bool saved = saveError.empty() && !form_.messages.empty();
    if (!saveError.empty()) differences.push_back("confirmation not saved: " + saveError);
    if (saved != c.confirmation && saveError.empty())
        differences.push_back(std::string("confirmation: expected ") +
                              (c.confirmation ? "one" : "none") + ", got " + (saved ? "one" : "none"));
    std::vector<std::string> notes;
    if (saved) {
        o.savedFile = kalmoro::pathInFolder(options_.outputDir, fileName);
        std::string fault;
        const auto content = readConfirmation(readBytes(o.savedFile), fault);
        if (!content) {
            differences.push_back("confirmation " + o.savedFile + ": " + fault);
        } else {
            if (content->pesel != c.pesel)
                differences.push_back("confirmation's numer_pesel: expected " + c.pesel +
                                      ", got " + quoted(content->pesel));
            // Only an answer with a patient brings a document to save: it is in the register.
            if (content->statusCwu != "1")
                differences.push_back("confirmation's status_cwu: expected 1 for " +
                                      quoted(status) + ", got " + quoted(content->statusCwu));
            notes = content->notes;
        }
    }
    if (saved || c.confirmation) {
        if (notes != c.notes)
            differences.push_back("notes: expected " + joined(c.notes) + ", got " + joined(notes));
    }
    o.pass = differences.empty();
    for (const std::string& d : differences) o.difference += (o.difference.empty() ? "" : "; ") + d;
    return o;
}

std::string seconds(std::chrono::nanoseconds t)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6f", std::chrono::duration<double>(t).count());
    return buffer;
}

std::string micros(std::chrono::nanoseconds t)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", std::chrono::duration<double, std::micro>(t).count());
    return buffer;
}

}  // namespace

std::size_t RunReport::failures() const
{
    return static_cast<std::size_t>(
        std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return !o.pass; }));
}

RunReport runScenarios(const ScenarioFile& file, const RunOptions& options)
{
    std::error_code ec;
    fs::create_directories(utf8Path(options.outputDir), ec);
    if (ec || !fs::is_directory(utf8Path(options.outputDir)))
        throw kalmoro::ActionError("Cannot make the output folder " + options.outputDir + ": " +
                                   (ec ? ec.message() : "a file has its name"));

    std::size_t rows = 0;
    for (const Account& a : file.accounts) rows += 1 + a.checks.size();
    const int repeat = std::clamp(options.repeat, 1, kMaxRepeat);
    Run run(options, rows * static_cast<std::size_t>(repeat));

    HeadlessForm creator;
    kalmoro::TesterActions lifetime(creator, options.outputDir);
    CallTimes times(run.report);
    lifetime.watchLibrary(&times);
    lifetime.FormCreate();
    for (int round = 1; round <= repeat; ++round)
        for (const Account& a : file.accounts) run.account(a, round);
    lifetime.FormDestroy();
    return std::move(run.report);
}

std::string rowName(const Outcome& o, bool withRound)
{
    return o.account + " " + o.subject + (withRound ? " #" + std::to_string(o.round) : "");
}

std::string formatTable(const RunReport& report, bool withRounds)
{
    std::size_t width = 0;
    for (const Outcome& o : report.outcomes) width = std::max(width, rowName(o, withRounds).size());
    std::string out;
    for (const Outcome& o : report.outcomes) {
        std::string name = rowName(o, withRounds);
        name.resize(width, ' ');
        out += (o.pass ? "PASS  " : "FAIL  ") + name + "  line " + std::to_string(o.line);
        if (!o.pass) out += "  " + o.difference;
        out += '\n';
    }
    const std::size_t failed = report.failures();
    out += std::to_string(report.outcomes.size()) + " scenarios: " +
           std::to_string(report.outcomes.size() - failed) + " passed, " + std::to_string(failed) +
           " failed\n";
    return out;
}

std::string formatTimings(const RunReport& report)
{
    char line[160];
    std::snprintf(line, sizeof line, "%-16s %6s %12s %12s %12s\n", "function", "count", "min us",
                  "median us", "max us");
    std::string out = line;
    for (auto [function, times] : report.calls) {
        if (times.empty()) continue;
        std::sort(times.begin(), times.end());
        const std::size_t n = times.size();
        const auto median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        std::snprintf(line, sizeof line, "%-16s %6zu %12s %12s %12s\n", function.c_str(), n,
                      micros(times.front()).c_str(), micros(median).c_str(),
                      micros(times.back()).c_str());
        out += line;
    }
    return out;
}

std::string junitXml(const RunReport& report, bool withRounds)
{
    std::chrono::nanoseconds total{};
    for (const Outcome& o : report.outcomes) total += o.time;
    const std::string counts = " tests=\"" + std::to_string(report.outcomes.size()) +
                               "\" failures=\"" + std::to_string(report.failures()) +
                               "\" errors=\"0\" time=\"" + seconds(total) + "\"";
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" + counts +
                      ">\n  <testsuite name=\"Kalmoro_Scenarios\"" + counts + ">\n";
    for (const Outcome& o : report.outcomes) {
        out += "    <testcase classname=\"" + kalmoro::escapeXml(o.account) + "\" name=\"" +
               kalmoro::escapeXml(o.subject + (withRounds ? " #" + std::to_string(o.round) : "")) +
               "\" time=\"" + seconds(o.time) + "\"";
        if (o.pass) {
            out += "/>\n";
            continue;
        }
        out += ">\n      <failure message=\"" + kalmoro::escapeXml(o.difference) + "\">line " +
               std::to_string(o.line) + ": " + kalmoro::escapeXml(o.difference) +
               "</failure>\n    </testcase>\n";
    }
    return out + "  </testsuite>\n</testsuites>\n";
}

}  // namespace kalmoro::scenarios
