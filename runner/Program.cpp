// Kalmoro_Scenarios: runs a scenario file through the library and reports.
#include "Program.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ActionError.h"
#include "FileDigest.h"
#include "Growth.h"
#include "Files.h"
#include "LoadedKalmoro.h"
#include "Numbers.h"
#include "ProbeProgram.h"
#include "ProgramFile.h"
#include "Report.h"
#include "ScenarioFile.h"
#include "RemoteLibrary.h"
#include "WorkerSession.h"
#include "System.h"
#include "Utf8Path.h"
#include "WorkerProcess.h"

namespace kalmoro::scenarios {
namespace {

constexpr char kDefaultFile[] = "nfz_test.txt";
constexpr char kDefaultOutput[] = "confirmations";
constexpr int kMaxTimeout = 24 * 60 * 60;
// A limit that a 32-bit library, with 2 GB of its own at most, reaches only by running away.
constexpr int kDefaultMemory = 1024;
constexpr int kMaxMemory = 1 << 20;

constexpr char kUsage[] =
    "Usage: Kalmoro_Scenarios [OPTION]... [SCENARIO_FILE]\n"
    "Runs every step of SCENARIO_FILE (default: nfz_test.txt beside the program) through the\n"
    "Kalmoro library and reports one line per step. The library runs in a worker process: a\n"
    "crash or a call that does not return is reported as an error, and the run goes on.\n"
    "  --library FILE   the library to judge (default: the one beside the program)\n"
    "  --out FOLDER     where confirmations are saved (default: ./confirmations)\n"
    "  --junit FILE     also write a JUnit XML report to FILE\n"
    "  --suite NAME     the JUnit test suite's name (default: Kalmoro_Scenarios)\n"
    "  --timing FILE    also write one CSV line per library call to FILE\n"
    "  --timeout SECONDS  how long loading the library, one call, or the worker's end\n"
    "                   may take (default: 60)\n"
    "  --repeat N       run the steps N times (1 to 100) for a load figure\n"
    "  --soak N         run each account's steps N times over (1 to 1000) for a firmer\n"
    "                   figure of the library's growth per call\n"
    "  --memory MB      the memory the library may use (default: 1024)\n"
    "  --probe N        instead of the steps, run N random call sequences per account of the\n"
    "                   list, each failure shrunk to a scenario file in the output folder\n"
    "  --seed S         the probe's seed (default: from the clock; always printed)\n"
    "  --probe-calls MAX  at most MAX library calls for the whole probe (default: 1000)\n"
    "  --reference OTHER  run every step against the library OTHER too, and compare\n"
    "  --slower-than FACTOR  fail a function significantly slower than OTHER's by more\n"
    "                   than FACTOR times\n"
    "  --version        print the runner's version and exit\n"
    "Exit status: 0 every step holds, 1 one fails or errs, 2 usage, file or library error.\n";

// Every option the program takes, for the suggestion after one misspelt.
constexpr std::string_view kOptionNames[] = {
    "--library", "--out", "--junit", "--suite", "--timing", "--timeout", "--repeat", "--soak", "--memory",
    "--probe", "--seed", "--probe-calls", "--reference", "--slower-than", "--version", "--help"};

// A wait this long or longer is told as it starts.
constexpr int kLongWait = 10;

// The optimal string alignment distance: Levenshtein's, with two neighbours swapped as one
// edit, the slip a typist makes most. The standard library has no edit distance.
std::size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// " (did you mean --timing?)" for an option within two edits of the nearest of `known` (each
// of them when two are as near); empty when none is that near.
std::string didYouMean(std::string_view given, std::span<const std::string_view> known)
{
    // Past this length no name is within two edits: the distance is never computed for it.
    std::size_t longest = 0;
    for (std::string_view name : known) longest = std::max(longest, name.size());
    if (given.size() > longest + 2) return {};
    std::size_t nearest = 3;
    std::string names;
    for (std::string_view name : known) {
        const std::size_t d = editDistance(given, name);
        if (d < nearest) {
            nearest = d;
            names = name;
        } else if (d == nearest && d <= 2) {
            names += " or " + std::string(name);
        }
    }
    return names.empty() ? std::string() : " (did you mean " + names + "?)";
}

// One line, the fault and where help is: the whole help would bury the fault in a CI's log.
int usageError(const std::string& what)
{
    std::fprintf(stderr, "Kalmoro_Scenarios: %s; try --help\n", lineSafe(what).c_str());
    return 2;
}

// The message may quote the library or a path: what could break the line is escaped, and a
// Windows path keeps its single backslashes.
int failure(const std::string& what)
{
    std::string shown = lineSafe(what);
    if (shown.size() > 2000) {
        std::size_t cut = 2000;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
        shown = shown.substr(0, cut) + "…";
    }
    std::fprintf(stderr, "Kalmoro_Scenarios: %s\n", shown.c_str());
    return 2;
}

std::string architecture() { return sizeof(void*) == 4 ? "32-bit" : "64-bit"; }

std::optional<ScenarioFile> readScenarios(const std::string& file, const std::string& text)
{
    try {
        return parseScenarios(text, environmentVariable);
    } catch (const ScenarioError& e) {
        for (const ScenarioFault& f : e.faults()) {
            if (f.line > 0)
                std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), f.line, f.what.c_str());
            else
                std::fprintf(stderr, "%s: %s\n", file.c_str(), f.what.c_str());
        }
        if (e.found() > e.faults().size())
            std::fprintf(stderr, "%s: %zu errors, the first %zu of them above\n", file.c_str(), e.found(),
                         e.faults().size());
        return std::nullopt;
    }
}

// The worker: --worker LIBRARY REQUESTS ANSWERS PARENT, started by the runner alone.
int worker(int argc, const char* const* argv)
{
    const auto orders = WorkerOrders::parse(argc, argv);
    if (!orders || !WorkerChannel::open(*orders)) return failure("--worker is for the runner's own use");
    return serveCalls(*orders);
}

}  // namespace

int runProgram(int argc, const char* const* argv)
{
    if (argc > 1 && std::string_view(argv[1]) == kWorkerFlag) return worker(argc, argv);
    holdStandardStreams();
    int repeat = 1;
    int timeout = 60;
    std::string junit;
    std::string timing;
    int soak = 1;
    int memory = kDefaultMemory;
    std::string suite = "Kalmoro_Scenarios";
    std::string output = kDefaultOutput;
    std::string library;
    std::string file;
    ProbeProgram probe;
    const auto textOption = [&](std::string_view arg) -> std::string* {
        for (auto [name, text] : {std::pair{"--junit", &junit}, std::pair{"--timing", &timing},
                                  std::pair{"--out", &output}, std::pair{"--library", &library},
                                  std::pair{"--suite", &suite}})
            if (arg == name) return text;
        return nullptr;
    };
    struct NumberOption {
        const char* name;
        int* value;
        int high;  // from 1
    };
    const NumberOption numberOptions[] = {{"--repeat", &repeat, kMaxRepeat},
                                          {"--timeout", &timeout, kMaxTimeout},
                                          {"--soak", &soak, kMaxSoak},
                                          {"--memory", &memory, kMaxMemory}};
    const auto numberOption = [&](std::string_view arg) -> const NumberOption* {
        for (const NumberOption& o : numberOptions)
            if (arg == o.name) return &o;
        return nullptr;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) && standardOutputPresent() ? 0 : 2;
        }
        if (arg == "--version") {
            std::fputs("Kalmoro_Scenarios " KALMORO_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
        }
        if (const NumberOption* o = numberOption(arg)) {
            const char* v = value();
            const auto n = wholeNumber(v ? v : "", 1, o->high);
            if (!n) return usageError(std::string(arg) + " takes a number from 1 to " + std::to_string(o->high));
            *o->value = *n;
        } else if (ProbeProgram::takes(arg)) {
            if (const auto wrong = probe.take(arg, value())) return usageError(*wrong);
        } else if (std::string* text = textOption(arg)) {
            const char* v = value();
            if (!v || !*v) return usageError(std::string(arg) + " takes a value");
            *text = v;
        } else if (arg.starts_with("-") && arg != "-") {
            return usageError("unknown option " + std::string(arg) + didYouMean(arg, kOptionNames));
        } else if (!file.empty()) {
            return usageError("one scenario file at most");
        } else {
            file = arg;
        }
    }
    if (const auto wrong = probe.conflict(repeat)) return usageError(*wrong);
    const kalmoro::ProgramFile self = kalmoro::programFile();
    if (file.empty()) file = kalmoro::pathInFolder(self.folder, kDefaultFile);
    if (library.empty()) library = defaultLibrary(self.folder);

    std::string text;
    try {
        text = readWholeFile(file);
    } catch (const kalmoro::ActionError& e) {
        return failure(e.what());
    }
    const auto scenarios = readScenarios(file, text);
    if (!scenarios) return 2;

    std::string fault;
    const auto digest = digestFile(library, fault);
    // A folder is named so: the system's reason (on Windows "access denied") would not say it.
    if (!digest) return failure(libraryFileFault(library).value_or("the library " + library + ": " + fault));
    // What the file shows by itself is told before any worker starts.
    if (const auto unusable = libraryFileFault(library)) return failure(*unusable);
    const std::vector<std::pair<std::string, std::string>> properties = {
        {"library", library},
        {"library.size", std::to_string(digest->size)},
        {"library.sha256", digest->sha256},
        {"architecture", architecture()},
        {"runner.version", KALMORO_VERSION}};
    if (const auto wrong = probe.prepare(library, file, {junit, timing})) return failure(*wrong);

    // Every output is opened before the first library call: a run that could not keep its
    // report must not spend the test environment's checks. Each is held by its folder from
    // now on, and the saves' folder made absolute, so that nothing changing the current
    // folder moves them.
    OutputFile junitFile;
    OutputFile timingFile;
    try {
        prepareOutputFolder(output);
        output = absolutePath(output);
        const auto scenarioId = identityOf(file);
        const auto libraryId = identityOf(library);
        if (!junit.empty()) junitFile = OutputFile(junit, {scenarioId, libraryId});
        if (!timing.empty()) timingFile = OutputFile(timing, {scenarioId, libraryId}, {&junitFile});
    } catch (const kalmoro::ActionError& e) {
        return failure(e.what());
    }
    if (repeat > 1 || soak > 1)
        std::fprintf(stderr, "Reminder: the NFZ test environment limits the number of checks a day; "
                             "%s %d makes %d times as many.\n", repeat > 1 ? "--repeat" : "--soak",
                     repeat > 1 ? repeat : soak, repeat * soak);

    RunOptions options;
    options.outputDir = output;
    options.repeat = repeat;
    const bool terminal = stderrIsTerminal();
    if (terminal) {
        options.progress = [](std::size_t n, std::size_t total, const std::string& name) {
            std::fprintf(stderr, "\r\x1b[K[%zu/%zu] %s", n, total, name.c_str());
            std::fflush(stderr);
        };
    }
    // Each row as its step ends, and a long wait as it starts, whatever the standard output is:
    // a CI reading a pipe sees the run go on (and one that ends silent jobs does not end it).
    // The library's line comes first, once there is anything to show after it.
    const ScenarioFile run = soak > 1 ? soaked(*scenarios, soak) : *scenarios;
    bool headed = false;
    const auto show = [&](const std::string& text) {
        if (text.empty()) return;
        if (terminal) std::fputs("\r\x1b[K", stderr);
        if (!headed) std::fputs(libraryLine(properties).c_str(), stdout);
        headed = true;
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    };
    std::vector<bool> told;
    // A probe's rows and a compared run's are final only once the run has ended.
    std::size_t width = probe.active() ? 0 : rowNameWidth(plannedOutcomes(run, repeat), repeat > 1);
    if (!probe.active()) {
        options.rowDone = [&](std::size_t index, const Outcome& o) {
            if (told.size() <= index) told.resize(index + 1);
            told[index] = true;
            show(formatRow(o, repeat > 1, width));
        };
    }
    options.waiting = [&](int seconds, int line, const std::string& account) {
        if (seconds >= kLongWait)
            show("waiting " + std::to_string(seconds) + " s: account " + lineSafe(account) + ", line " +
                 std::to_string(line) + "\n");
    };
    WorkerSession session({kalmoro::pathInFolder(self.folder, self.fileName), library, std::chrono::seconds(timeout),
                           static_cast<std::uint64_t>(memory) << 20});
    useSession(&session);
    catchInterrupts();
    RunReport report;
    try {
        report = probe.active() ? probe.run(run, options, session, kalmoro::pathInFolder(self.folder, self.fileName),
                                            std::chrono::seconds(timeout))
                                : runScenarios(run, options, &session);
    } catch (const kalmoro::ActionError& e) {
        if (terminal) std::fputs("\r\x1b[K", stderr);
        return failure(e.what());
    }
    if (terminal) std::fputs("\r\x1b[K", stderr);

    const std::vector<Growth> growth = growthOf(report.calls);
    addLeakRows(report, growth);
    // The reports first: a standard output that fails (a reader that has gone, as with
    // `| head -1`) costs the table, never the files a CI keeps.
    std::string reportFault;
    try {
        if (junitFile.isOpen()) {
            JUnitOptions j;
            j.suite = suite;
            j.file = file;
            j.withRounds = repeat > 1;
            j.properties = properties;
            for (const auto& property : probe.properties()) j.properties.push_back(property);
            junitFile.write(junitXml(report, j));
            junitFile.close();
        }
        if (timingFile.isOpen()) {
            timingFile.write(probe.timing(report));
            timingFile.close();
        }
    } catch (const kalmoro::ActionError& e) {
        reportFault = e.what();
    }
    if (!headed) std::fputs(libraryLine(properties).c_str(), stdout);
    if (probe.active()) width = rowNameWidth(report.outcomes, repeat > 1);
    // The rows that came after the steps (the library's growth, its end), or a probe's.
    std::string rows;
    for (std::size_t i = 0; i < report.outcomes.size(); ++i)
        if (i >= told.size() || !told[i]) rows += formatRow(report.outcomes[i], repeat > 1, width);
    std::fputs(rows.c_str(), stdout);
    std::fputs(formatTotals(report).c_str(), stdout);
    std::fputs("\n", stdout);
    std::fputs(formatTimings(report).c_str(), stdout);
    std::fputs(formatGrowth(growth).c_str(), stdout);
    std::fputs(probe.summary().c_str(), stdout);
    const bool shown = std::fflush(stdout) == 0 && !std::ferror(stdout) && standardOutputPresent();
    if (!reportFault.empty()) return failure(reportFault);
    if (!shown) {
        std::fprintf(stderr, "Kalmoro_Scenarios: cannot write the report to the standard output\n");
        return 2;
    }
    if (report.interruptedBy != 0) return interruptedExit(report.interruptedBy);
    return report.unpassed() == 0 ? 0 : 1;
}

}  // namespace kalmoro::scenarios
