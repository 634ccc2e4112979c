/*
 * Turns a finished RunReport into text and returns it as a string; nothing here writes a file or
 * changes the report. The table and the JUnit file walk report.outcomes and let shown() choose the
 * rows, so their rows and totals agree. The timings and the CSV walk report.calls instead, so they
 * also hold the calls of rows that shown() leaves out. Free text is escaped for where it goes:
 * lineSafe() for the terminal, escapeXml() for XML, csvField() for the CSV.
 */
#include "Report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "Printable.h"
#include "XmlText.h"

namespace kalmoro::scenarios {
namespace {

// 1,500,000 ns gives "0.001500". The widest 64-bit count of nanoseconds has ten digits before the
// point, so 32 bytes hold it.
std::string seconds(std::chrono::nanoseconds t)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6f", std::chrono::duration<double>(t).count());
    return buffer;
}

// One decimal, rounded: 1,234 ns gives "1.2".
std::string micros(std::chrono::nanoseconds t)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", std::chrono::duration<double, std::micro>(t).count());
    return buffer;
}

// Each label is padded to five characters, the length of "ERROR", so that the names after it start
// in one column.
const char* label(Verdict v)
{
    switch (v) {
    case Verdict::Pass: return "PASS ";
    case Verdict::Fail: return "FAIL ";
    case Verdict::Error: return "ERROR";
    case Verdict::Skipped: return "SKIP ";
    }
    return "?";
}

// The closing logout of a plain account is a row only when it went wrong itself.
bool shown(const Outcome& o) { return !o.quiet || o.verdict == Verdict::Fail || o.verdict == Verdict::Error; }

// Uses the same test as the rows themselves, so the four verdict counts add up to the rows
// printed. RunReport::count() also takes in the quiet rows and can be higher.
std::size_t countShown(const RunReport& report, Verdict v)
{
    return static_cast<std::size_t>(std::count_if(report.outcomes.begin(), report.outcomes.end(),
                                                  [&](const Outcome& o) { return shown(o) && o.verdict == v; }));
}

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    // A quote inside the field is doubled: a"b leaves as "a""b".
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string{c};
    return out + "\"";
}

// Columns line up by characters, not bytes, with Polish letters in a row's name.
std::size_t columns(const std::string& text)
{
    // In UTF-8 each byte after a character's first has the form 10xxxxxx and is left out. "ę" is
    // the bytes C4 99, so only C4 counts and the width is 1.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Each shown row's case name, none twice in an account once escaped for XML (U+FFFE and
// U+FFFD are one character there); empty for a row not shown.
std::vector<std::string> caseNames(const RunReport& report, bool withRounds)
{
    // The newline keeps the two parts apart: without it account "a" with name "bc" would share a
    // key with account "ab" and name "c".
    const auto key = [](const Outcome& o, const std::string& name) {
        return kalmoro::escapeXml(o.account) + '\n' + kalmoro::escapeXml(name);
    };
    // Names are counted in a pass of their own, so that the first of two equal steps gets its line
    // number as well as the second.
    std::map<std::string, int> seen;
    for (const Outcome& o : report.outcomes)
        if (shown(o)) ++seen[key(o, stepName(o, withRounds))];
    // Has one entry for each outcome, shown or not, because junitXml() looks a name up by the
    // outcome's index.
    std::vector<std::string> names(report.outcomes.size());
    std::set<std::string> taken;
    for (std::size_t i = 0; i < report.outcomes.size(); ++i) {
        const Outcome& o = report.outcomes[i];
        if (!shown(o)) continue;
        std::string name = stepName(o, withRounds);
        // The same step twice in an account: the line tells the cases apart.
        if (seen[key(o, name)] > 1) name += " (line " + std::to_string(o.line) + ")";
        // A step whose own text ends so still meets another; a count settles it.
        const std::string base = name;
        for (int n = 2; !taken.insert(key(o, name)).second; ++n) name = base + " [" + std::to_string(n) + "]";
        names[i] = std::move(name);
    }
    return names;
}

// The lines the window showed, each as the table would show it: they are the library's text.
std::string shownLines(const std::string& shown)
{
    std::string out;
    std::size_t at = 0;
    while (at < shown.size()) {
        auto end = shown.find('\n', at);
        // A last line without its newline still counts, so "a\nb" and "a\nb\n" give the same two
        // lines; empty text gives none.
        if (end == std::string::npos) end = shown.size();
        out += printable(std::string_view(shown).substr(at, end - at), 1000) + "\n";
        at = end + 1;
    }
    return out;
}

// The first match wins, and null means the property is absent. The pointer leads into the caller's
// vector, so it holds only while that vector is alive and unchanged.
const std::string* property(const std::vector<std::pair<std::string, std::string>>& properties,
                            std::string_view name)
{
    for (const auto& [key, value] : properties)
        if (key == name) return &value;
    return nullptr;
}

}  // namespace

std::string stepName(const Outcome& o, bool withRound)
{
    return o.subject + (withRound ? " #" + std::to_string(o.round) : "");
}

std::string rowName(const Outcome& o, bool withRound) { return o.account + " " + stepName(o, withRound); }

std::string lineSafe(std::string_view text)
{
    // printable() without its cut, a backslash at a time: every other character it escapes is
    // one that could end the line, move the cursor or reorder what follows.
    std::string out;
    for (;;) {
        // With no backslash left, slash is npos and substr() takes the whole rest. For C:\a the
        // passes handle "C:" and then "a", so printable() is never given the backslash itself and
        // cannot escape it.
        const auto slash = text.find('\\');
        out += printable(text.substr(0, slash), std::string::npos);
        if (slash == std::string_view::npos) return out;
        out += '\\';
        text.remove_prefix(slash + 1);
    }
}

std::string libraryLine(const std::vector<std::pair<std::string, std::string>>& properties)
{
    std::string details;
    // The comma goes before every part but the first, so an absent property leaves no gap.
    const auto add = [&](const std::string& part) { details += (details.empty() ? "" : ", ") + part; };
    if (const std::string* a = property(properties, "architecture")) add(*a);
    if (const std::string* size = property(properties, "library.size")) add(*size + " bytes");
    // substr() takes a value shorter than 12 characters whole.
    if (const std::string* sha = property(properties, "library.sha256")) add("SHA-256 " + sha->substr(0, 12));
    const std::string* path = property(properties, "library");
    std::string line = "Library: " + lineSafe(path ? *path : std::string("?"));
    if (!details.empty()) line += " (" + lineSafe(details) + ")";
    line += "\n";
    if (const std::string* sandbox = property(properties, "sandbox")) line += "sandbox: " + lineSafe(*sandbox) + "\n";
    return line;
}

std::string formatTable(const RunReport& report, bool withRounds)
{
    // The first pass finds the widest name. It measures after lineSafe(), because escaping can
    // lengthen a name and the rows print the escaped form.
    std::size_t width = 0;
    for (const Outcome& o : report.outcomes)
        if (shown(o)) width = std::max(width, columns(lineSafe(rowName(o, withRounds))));
    std::string out;
    std::size_t rows = 0;
    for (const Outcome& o : report.outcomes) {
        if (!shown(o)) continue;
        ++rows;
        std::string name = lineSafe(rowName(o, withRounds));
        // Pads by characters, since std::setw or size() would count bytes. The min() keeps the
        // unsigned subtraction from wrapping round.
        name.append(width - std::min(width, columns(name)), ' ');
        out += std::string(label(o.verdict)) + " " + name + "  line " + std::to_string(o.line);
        if (o.verdict != Verdict::Pass) out += "  " + lineSafe(o.difference);
        for (const std::string& r : o.remarks) out += "  (" + lineSafe(r) + ")";
        out += '\n';
    }
    const std::size_t failed = countShown(report, Verdict::Fail);
    const std::size_t errors = countShown(report, Verdict::Error);
    const std::size_t skipped = countShown(report, Verdict::Skipped);
    out += std::to_string(rows) + " scenarios: " + std::to_string(countShown(report, Verdict::Pass)) +
           " passed, " + std::to_string(failed) + " failed";
    // Errors and rows not run are named only when there are some; passed and failed are given even
    // at zero.
    if (errors) out += ", " + std::to_string(errors) + " errors";
    if (skipped) out += ", " + std::to_string(skipped) + " not run";
    return out + "\n";
}

std::string formatTimings(const RunReport& report)
{
    // Keyed by name, so the lines come out in name order. An entry exists only once a time is
    // pushed to it, so every list below has at least one element.
    std::map<std::string, std::vector<std::chrono::nanoseconds>> byFunction;
    for (const CallTime& c : report.calls) byFunction[kalmoro::functionName(c.call)].push_back(c.time);
    char line[200];
    std::snprintf(line, sizeof line, "%-16s %6s %12s %12s %12s %12s\n", "function", "count", "min us",
                  "median us", "p95 us", "max us");
    std::string out = line;
    for (auto& [function, times] : byFunction) {
        std::sort(times.begin(), times.end());
        const std::size_t n = times.size();
        // An even count averages the two middle times: 10, 20, 30 and 50 ns give 25 ns. The rank
        // below is 0.95 n rounded up, less one for the index: 20 calls give 1999 / 100 = 19, so
        // index 18, while 10 calls give rank 10, the maximum.
        const auto median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        // Nearest rank: the smallest time that 95% of the calls do not exceed.
        const auto p95 = times[(95 * n + 99) / 100 - 1];
        std::snprintf(line, sizeof line, "%-16s %6zu %12s %12s %12s %12s\n", function.c_str(), n,
                      micros(times.front()).c_str(), micros(median).c_str(), micros(p95).c_str(),
                      micros(times.back()).c_str());
        out += line;
    }
    out += "The times above are the library calls alone; a JUnit case's time is its whole step.\n";
    out += "Wall time: " + seconds(report.wallTime) + " s\n";
    return out;
}

std::string junitXml(const RunReport& report, const JUnitOptions& options)
{
    // The sum of the shown steps' own times, not report.wallTime, which also holds the waits.
    std::chrono::nanoseconds total{};
    std::size_t tests = 0;
    for (const Outcome& o : report.outcomes) {
        if (!shown(o)) continue;
        total += o.time;
        ++tests;
    }
    const std::vector<std::string> names = caseNames(report, options.withRounds);
    // Built once, because the outer and the inner element carry the same figures.
    const std::string counts = " tests=\"" + std::to_string(tests) + "\" failures=\"" +
                               std::to_string(countShown(report, Verdict::Fail)) + "\" errors=\"" +
                               std::to_string(countShown(report, Verdict::Error)) + "\"";
    const std::string time = " time=\"" + seconds(total) + "\"";
    const std::string suite = kalmoro::escapeXml(options.suite);
    // The Jenkins schema has "skipped" on a suite, not on the suites around it.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" + suite + "\"" +
                      counts + time + ">\n  <testsuite name=\"" + suite + "\"" + counts + " skipped=\"" +
                      std::to_string(countShown(report, Verdict::Skipped)) + "\"" + time + ">\n";
    if (!options.properties.empty()) {
        out += "    <properties>\n";
        for (const auto& [name, value] : options.properties)
            out += "      <property name=\"" + kalmoro::escapeXml(name) + "\" value=\"" +
                   kalmoro::escapeXml(value) + "\"/>\n";
        out += "    </properties>\n";
    }
    for (std::size_t i = 0; i < report.outcomes.size(); ++i) {
        const Outcome& o = report.outcomes[i];
        if (!shown(o)) continue;
        out += "    <testcase classname=\"" + kalmoro::escapeXml(o.account) + "\" name=\"" +
               kalmoro::escapeXml(names[i]) + "\" time=\"" + seconds(o.time) + "\">\n";
        // Escaped here once and reused in body; escaping body again would turn &amp; into
        // &amp;amp;.
        const std::string message = kalmoro::escapeXml(o.difference);
        const std::string body = "line " + std::to_string(o.line) + ": " + message;
        switch (o.verdict) {
        case Verdict::Pass: break;
        case Verdict::Fail: out += "      <failure message=\"" + message + "\">" + body + "</failure>\n"; break;
        case Verdict::Error: out += "      <error message=\"" + message + "\">" + body + "</error>\n"; break;
        case Verdict::Skipped: out += "      <skipped message=\"" + message + "\"/>\n"; break;
        }
        // Gathered unescaped and escaped as a whole below, so nothing added here may be escaped
        // already.
        std::string systemOut = shownLines(o.shown);
        for (const std::string& r : o.remarks) systemOut += "Remark: " + r + "\n";
        if (!o.savedFile.empty()) systemOut += "Saved: " + o.savedFile + "\n";
        if (!o.savedSha256.empty()) systemOut += "SHA-256: " + o.savedSha256 + "\n";
        if (!systemOut.empty())
            out += "      <system-out>" + kalmoro::escapeXml(systemOut) + "</system-out>\n";
        out += "    </testcase>\n";
    }
    return out + "  </testsuite>\n</testsuites>\n";
}

std::string timingCsv(const RunReport& report)
{
    // Lines keep the order in which the calls were recorded. Calls made through Run::lifetime()
    // have an empty account and step, and the result is filled only for Login and Sprawdz.
    std::string out = "account,step,function,microseconds,result\n";
    for (const CallTime& c : report.calls)
        out += csvField(c.account) + "," + csvField(c.step) + "," + kalmoro::functionName(c.call) +
               "," + micros(c.time) + "," + csvField(c.result) + "\n";
    return out;
}

}  // namespace kalmoro::scenarios
