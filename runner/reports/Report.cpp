/*
 * Turns a finished run's outcomes and call times into text: a table, a summary of timings, a JUnit
 * document and a CSV. One test, shown(), decides which outcomes become rows, and the table's
 * width, the totals, the JUnit counts and the cases all apply it, so figures and rows agree; the
 * timings and the CSV take the run's calls unfiltered. Text is made fit for its format on the way
 * out: lineSafe for the terminal, escapeXml for XML, csvField for CSV. A caller printing row by
 * row takes the width from rowNameWidth first, passes it with the same withRounds to formatRow,
 * and ends with formatTotals, as formatTable does.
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

// Six decimals keep whole microseconds: 1.5 ms gives "0.001500".
std::string seconds(std::chrono::nanoseconds t)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6f", std::chrono::duration<double>(t).count());
    return buffer;
}

// One decimal, so 1234 ns gives "1.2"; the timing table and the CSV share this rounding.
std::string micros(std::chrono::nanoseconds t)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", std::chrono::duration<double, std::micro>(t).count());
    return buffer;
}

// The four words are padded to five characters so that the names after them start in one column. A
// verdict the switch does not name falls through to "?".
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

// Counts through shown(), so a quiet outcome that passed or was skipped is missing from the
// figures just as it is from the rows.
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
    // A quote inside a quoted field is written twice: a"b becomes "a""b".
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string{c};
    return out + "\"";
}

// Columns line up by characters, not bytes, with Polish letters in a row's name.
std::size_t columns(const std::string& text)
{
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "Łódź" is 4 columns
    // though it takes 7 bytes. The mask also drops the sign bits a negative char gains when
    // widened to int.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Each shown row's case name, none twice in an account once escaped for XML (U+FFFE and
// U+FFFD are one character there); empty for a row not shown.
std::vector<std::string> caseNames(const RunReport& report, bool withRounds)
{
    // Names are compared as escaped, since two different texts may read the same in the XML. The
    // line break between the parts keeps account "a b" with step "c" apart from account "a" with
    // step "b c".
    const auto key = [](const Outcome& o, const std::string& name) {
        return kalmoro::escapeXml(o.account) + '\n' + kalmoro::escapeXml(name);
    };
    // Counting needs a pass of its own before any name is given: only then does the first of two
    // equal steps get its line number too, and not just the second.
    std::map<std::string, int> seen;
    for (const Outcome& o : report.outcomes)
        if (shown(o)) ++seen[key(o, stepName(o, withRounds))];
    // One entry per outcome, shown or not, because junitXml looks a name up by the outcome's
    // index.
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

// Each line as the table would show it: the window's lines are the library's text.
std::string printableLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) out += printable(line, 1000) + "\n";
    return out;
}

// A probe's steps, a line each: its sequences' texts are made to be odd.
std::string printableLines(std::string_view text)
{
    std::string out;
    while (!text.empty()) {
        // With no line break left, find() returns npos and the minimum makes the rest of the text
        // the last line.
        const auto end = std::min(text.find('\n'), text.size());
        out += printable(text.substr(0, end), 1000) + "\n";
        // Skips the line and its break; the minimum keeps the step within the text when the last
        // line has no break, as removing more than is there is undefined. A blank line in the
        // middle is kept, and a final break adds no extra line.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return out;
}

// The reference build gets the same three properties as the library under its own prefix,
// "reference.size" beside "library.size". An empty sandbox or an absent reference leaves its
// properties out.
std::vector<std::pair<std::string, std::string>> propertiesOf(const RunFacts& facts)
{
    const auto library = [](const std::string& name, const LibraryFacts& l) {
        return std::vector<std::pair<std::string, std::string>>{
            {name, l.path}, {name + ".size", std::to_string(l.size)}, {name + ".sha256", l.sha256}};
    };
    auto out = library("library", facts.library);
    out.emplace_back("architecture", facts.architecture);
    out.emplace_back("runner.version", facts.runnerVersion);
    if (!facts.sandbox.empty()) out.emplace_back("sandbox", facts.sandbox);
    if (facts.reference)
        for (auto& p : library("reference", *facts.reference)) out.push_back(std::move(p));
    return out;
}

}  // namespace

std::string stepName(const Outcome& o, bool withRound)
{
    return o.subject + (withRound ? " #" + std::to_string(o.round) : "");
}

std::string rowName(const Outcome& o, bool withRound) { return o.account + " " + stepName(o, withRound); }

std::string libraryLine(const RunFacts& facts)
{
    const LibraryFacts& l = facts.library;
    // The line breaks are added outside lineSafe, so only they divide the text. substr(0, 12)
    // takes a shorter or empty hash as it is. The result is one line, or two when a sandbox is
    // given.
    return "Library: " + lineSafe(l.path) + " (" +
           lineSafe(facts.architecture + ", " + std::to_string(l.size) + " bytes, SHA-256 " + l.sha256.substr(0, 12)) +
           ")\n" + (facts.sandbox.empty() ? std::string() : "sandbox: " + lineSafe(facts.sandbox) + "\n");
}

// Measures the name after lineSafe and in characters, exactly as formatRow pads it; if the two
// differed, the columns would drift. Gives 0 when no row is shown.
std::size_t rowNameWidth(const std::vector<Outcome>& rows, bool withRounds)
{
    std::size_t width = 0;
    for (const Outcome& o : rows)
        if (shown(o)) width = std::max(width, columns(lineSafe(rowName(o, withRounds))));
    return width;
}

std::string formatRow(const Outcome& o, bool withRounds, std::size_t width)
{
    if (!shown(o)) return {};
    std::string name = lineSafe(rowName(o, withRounds));
    // The minimum stops the unsigned subtraction from wrapping: a name of 8 columns gets 2 spaces
    // at width 10 and none at width 5.
    name.append(width - std::min(width, columns(name)), ' ');
    std::string out = std::string(label(o.verdict)) + " " + name + "  line " + std::to_string(o.line);
    // A passed row leaves out its difference, while remarks are printed whatever the verdict.
    if (o.verdict != Verdict::Pass) out += "  " + lineSafe(o.difference);
    for (const std::string& r : o.remarks) out += "  (" + lineSafe(r) + ")";
    return out + '\n';
}

std::string formatTotals(const RunReport& report)
{
    const auto counted = [](std::size_t n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    const std::size_t rows = static_cast<std::size_t>(
        std::count_if(report.outcomes.begin(), report.outcomes.end(), [](const Outcome& o) { return shown(o); }));
    // With 5 rows shown, 3 of them steps, the line opens "5 rows, 3 of them steps"; when all 5 are
    // steps it is "5 steps", and a run with no rows says "0 steps".
    const std::size_t steps = static_cast<std::size_t>(std::count_if(
        report.outcomes.begin(), report.outcomes.end(), [](const Outcome& o) { return shown(o) && isStep(o.kind); }));
    // A row of the library's growth, of its end, of a probe or of a time comparison is no step.
    std::string out = rows == steps ? counted(steps, "step")
                      : steps == 0  ? counted(rows, "row")
                                    : counted(rows, "row") + ", " + std::to_string(steps) + " of them steps";
    const std::size_t failed = countShown(report, Verdict::Fail);
    const std::size_t errors = countShown(report, Verdict::Error);
    const std::size_t skipped = countShown(report, Verdict::Skipped);
    // Passed and failed are given even at zero; errors and rows not run appear only when there are
    // some.
    out += ": " + std::to_string(countShown(report, Verdict::Pass)) + " passed, " + std::to_string(failed) + " failed";
    if (errors) out += ", " + std::to_string(errors) + " errors";
    if (skipped) out += ", " + std::to_string(skipped) + " not run";
    return out + "\n";
}

std::string formatTable(const RunReport& report, bool withRounds)
{
    const std::size_t width = rowNameWidth(report.outcomes, withRounds);
    std::string out;
    for (const Outcome& o : report.outcomes) out += formatRow(o, withRounds, width);
    return out + formatTotals(report);
}

std::string formatTimings(const RunReport& report)
{
    // Groups copies of the times by function name, and the map puts the names in order. A group
    // exists only once a time is added to it, so front(), back() and the ranks below have an
    // element to read.
    std::map<std::string, std::vector<std::chrono::nanoseconds>> byFunction;
    for (const CallTime& c : report.calls) byFunction[kalmoro::functionName(c.call)].push_back(c.time);
    char line[200];
    std::snprintf(line, sizeof line, "%-16s %6s %12s %12s %12s %12s\n", "function", "count", "min us",
                  "median us", "p95 us", "max us");
    std::string out = line;
    for (auto& [function, times] : byFunction) {
        std::sort(times.begin(), times.end());
        // The 95% rank is 95n/100 rounded up, less one for the index: 20 calls give 1999/100 = 19,
        // index 18, and a single call gives 194/100 = 1, index 0.
        const std::size_t n = times.size();
        // An even count takes the mean of the two middle times, in whole nanoseconds: with 4
        // calls, those at index 1 and 2. This relies on the sort above.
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
    // The totals are summed before any case is written, because they stand as attributes on the
    // opening tags. The braces start the sum at zero.
    std::chrono::nanoseconds total{};
    std::size_t tests = 0;
    for (const Outcome& o : report.outcomes) {
        if (!shown(o)) continue;
        total += o.time;
        ++tests;
    }
    const std::vector<std::string> names = caseNames(report, options.withRounds);
    const std::string counts = " tests=\"" + std::to_string(tests) + "\" failures=\"" +
                               std::to_string(countShown(report, Verdict::Fail)) + "\" errors=\"" +
                               std::to_string(countShown(report, Verdict::Error)) + "\"";
    // This is the sum of the shown rows' times, not the run's wall time.
    const std::string time = " time=\"" + seconds(total) + "\"";
    const std::string suite = kalmoro::escapeXml(options.suite);
    // The Jenkins schema has "skipped" on a suite, not on the suites around it.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" + suite + "\"" +
                      counts + time + ">\n  <testsuite name=\"" + suite + "\"" + counts + " skipped=\"" +
                      std::to_string(countShown(report, Verdict::Skipped)) + "\"" + time + ">\n";
    // The decltype gives an empty list of the same type when there are no facts. It is a local
    // copy, so adding the caller's properties after the facts leaves options as it was.
    auto properties = options.facts ? propertiesOf(*options.facts) : decltype(options.properties){};
    properties.insert(properties.end(), options.properties.begin(), options.properties.end());
    if (!properties.empty()) {
        out += "    <properties>\n";
        for (const auto& [name, value] : properties)
            out += "      <property name=\"" + kalmoro::escapeXml(name) + "\" value=\"" +
                   kalmoro::escapeXml(value) + "\"/>\n";
        out += "    </properties>\n";
    }
    for (std::size_t i = 0; i < report.outcomes.size(); ++i) {
        const Outcome& o = report.outcomes[i];
        if (!shown(o)) continue;
        // A row of no line in the file (the library's growth, its end) names the file alone.
        std::string where;
        if (!options.file.empty()) where += " file=\"" + kalmoro::escapeXml(options.file) + "\"";
        // Line numbers count from 1 here; zero or less means the row has no line, and the
        // attribute is left out.
        if (o.line > 0) where += " line=\"" + std::to_string(o.line) + "\"";
        out += "    <testcase classname=\"" + kalmoro::escapeXml(options.suite + "." + o.account) + "\" name=\"" +
               kalmoro::escapeXml(names[i]) + "\"" + where + " time=\"" + seconds(o.time) + "\">\n";
        // Escaped once and used both as an attribute and as element text.
        const std::string message = kalmoro::escapeXml(o.difference);
        const std::string body = "line " + std::to_string(o.line) + ": " + message;
        // A passed case has no child for its verdict, which is how JUnit readers know it passed.
        switch (o.verdict) {
        case Verdict::Pass: break;
        case Verdict::Fail: out += "      <failure message=\"" + message + "\">" + body + "</failure>\n"; break;
        case Verdict::Error: out += "      <error message=\"" + message + "\">" + body + "</error>\n"; break;
        case Verdict::Skipped: out += "      <skipped message=\"" + message + "\"/>\n"; break;
        }
        // The parts are joined unescaped and escaped together below; escaping one here as well
        // would turn & into &amp;amp;. The output is written for any verdict, but not when it is
        // empty.
        std::string systemOut =
            printableLines(o.shown.memo) + printableLines(o.shown.messages) + printableLines(o.replay);
        for (const std::string& r : o.remarks) systemOut += "Remark: " + r + "\n";
        if (!o.savedFile.empty()) systemOut += "Saved: " + o.savedFile + "\n";
        if (!o.savedSha256.empty()) systemOut += "SHA-256: " + o.savedSha256 + "\n";
        if (!systemOut.empty())
            out += "      <system-out>" + kalmoro::escapeXml(systemOut) + "</system-out>\n";
        out += "    </testcase>\n";
    }
    return out + "  </testsuite>\n</testsuites>\n";
}

// Passes a list of one build with no name; with a single build the name is not written.
std::string timingCsv(const RunReport& report) { return timingCsv({{{}, &report.calls}}); }

std::string timingCsv(std::initializer_list<BuildCalls> builds)
{
    // Header and rows test the same flag, so each line has as many fields as the header: five, or
    // six with several builds. The lists of calls are borrowed through pointers that must not be
    // null, and lines follow the order of the builds, then of their calls.
    const bool named = builds.size() > 1;
    std::string out = std::string("account,step,function,microseconds,result") + (named ? ",build" : "") + "\n";
    for (const BuildCalls& b : builds)
        for (const CallTime& c : *b.calls)
            out += csvField(c.account) + "," + csvField(c.step) + "," + kalmoro::functionName(c.call) + "," +
                   micros(c.time) + "," + csvField(c.result) + (named ? "," + csvField(std::string(b.build)) : "") +
                   "\n";
    return out;
}

}  // namespace kalmoro::scenarios
