// Kalmoro_Scenarios: runs a scenario file through the library and reports.
#include "Program.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ActionError.h"
#include "FileDigest.h"
#include "Growth.h"
#include "Files.h"
#include "Channel.h"
#include "LoadedKalmoro.h"
#include "Serve.h"
#include "Numbers.h"
#include "ProbeProgram.h"
#include "ProgramFile.h"
#include "Report.h"
#include "ScenarioFile.h"
#include "RemoteLibrary.h"
#include "Sandbox.h"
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
    "  --sandbox MODE   auto (default: the strongest the system allows), require (stop\n"
    "                   where the system refuses it) or off: the worker's own namespaces\n"
    "  --version        print the runner's version and exit\n"
    "Exit status: 0 every step holds, 1 one fails or errs, 2 usage, file or library error.\n";

// Every option the program takes, for the suggestion after one misspelt.
constexpr std::string_view kOptionNames[] = {
    "--library", "--out", "--junit", "--suite", "--timing", "--timeout", "--repeat", "--soak", "--memory",
    "--probe", "--seed", "--probe-calls", "--reference", "--slower-than", "--sandbox", "--version", "--help"};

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

// Every option of the command line, read and its conflicts decided by readOptions before any
// input is read.
struct Options {
    std::string file;     // empty: the list beside the program
    std::string library;  // empty: the one the window would load
    std::string output = kDefaultOutput;
    std::string junit;
    std::string timing;
    std::string suite = "Kalmoro_Scenarios";
    int repeat = 1;
    int timeout = 60;
    int soak = 1;
    int memory = kDefaultMemory;
    SandboxMode sandbox = SandboxMode::Auto;
    ProbeOptions probe;
};

// What does not go together, once every option is read.
std::optional<std::string> conflict(const Options& o)
{
    const ProbeOptions& p = o.probe;
    if (!p.sequences && (p.seed || p.maxCalls)) return "--seed and --probe-calls go with --probe";
    if (p.reference.empty() && p.slowerThan) return "--slower-than goes with --reference";
    if (p.sequences && o.repeat > 1) return "--repeat does not go with --probe";
    // A probe runs sequences of its own, each in a fresh worker, never the list's steps
    // that --soak repeats.
    if (p.sequences && o.soak > 1) return "--soak does not go with --probe";
    return std::nullopt;
}

// A probe's or a comparison's option and its value (empty: none given); what is wrong, if anything.
std::optional<std::string> readProbeOption(std::string_view option, std::string_view v, ProbeOptions& p)
{
    const std::string name(option);
    if (option == "--reference") {
        if (v.empty()) return name + " takes a library";
        p.reference = v;
    } else if (option == "--slower-than") {
        p.slowerThan = decimalNumber(v, 1, 1000);
        if (!p.slowerThan) return name + " takes a factor from 1 to 1000, as 1.5";
    } else if (option == "--seed") {
        const auto seed = wholeNumber<std::int64_t>(v, 0, INT64_MAX);
        if (!seed) return name + " takes a number from 0 to " + std::to_string(INT64_MAX);
        p.seed = static_cast<std::uint64_t>(*seed);
    } else {
        const bool calls = option == "--probe-calls";
        const std::size_t high = calls ? kMaxProbeCalls : kMaxProbeSequences;
        const auto n = wholeNumber<std::int64_t>(v, 1, static_cast<std::int64_t>(high));
        if (!n) return name + " takes a number from 1 to " + std::to_string(high);
        (calls ? p.maxCalls : p.sequences) = static_cast<std::size_t>(*n);
    }
    return std::nullopt;
}

bool isProbeOption(std::string_view option)
{
    return option == "--probe" || option == "--seed" || option == "--probe-calls" || option == "--reference" ||
           option == "--slower-than";
}

// Reads every argument into `options`. The exit status when the program ends here (its
// help, its version, a usage error), else nullopt.
std::optional<int> readOptions(int argc, const char* const* argv, Options& options)
{
    const std::pair<const char*, std::string*> textOptions[] = {
        {"--junit", &options.junit}, {"--timing", &options.timing}, {"--out", &options.output},
        {"--library", &options.library}, {"--suite", &options.suite}};
    struct NumberOption {
        const char* name;
        int* value;
        int high;  // from 1
    };
    const NumberOption numberOptions[] = {{"--repeat", &options.repeat, kMaxRepeat},
                                          {"--timeout", &options.timeout, kMaxTimeout},
                                          {"--soak", &options.soak, kMaxSoak},
                                          {"--memory", &options.memory, kMaxMemory}};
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
        const auto number = std::find_if(std::begin(numberOptions), std::end(numberOptions),
                                         [&](const NumberOption& o) { return arg == o.name; });
        const auto text = std::find_if(std::begin(textOptions), std::end(textOptions),
                                       [&](const auto& o) { return arg == o.first; });
        if (number != std::end(numberOptions)) {
            const char* v = value();
            const auto n = wholeNumber(v ? v : "", 1, number->high);
            if (!n) return usageError(std::string(arg) + " takes a number from 1 to " + std::to_string(number->high));
            *number->value = *n;
        } else if (arg == "--sandbox") {
            const char* v = value();
            const auto mode = sandboxModeNamed(v ? v : "");
            if (!mode) return usageError("--sandbox takes auto, require or off");
            options.sandbox = *mode;
        } else if (isProbeOption(arg)) {
            const char* v = value();
            if (const auto wrong = readProbeOption(arg, v ? v : "", options.probe)) return usageError(*wrong);
        } else if (text != std::end(textOptions)) {
            const char* v = value();
            if (!v || !*v) return usageError(std::string(arg) + " takes a value");
            *text->second = v;
        } else if (arg.starts_with("-") && arg != "-") {
            return usageError("unknown option " + std::string(arg) + didYouMean(arg, kOptionNames));
        } else if (!options.file.empty()) {
            return usageError("one scenario file at most");
        } else {
            options.file = arg;
        }
    }
    if (const auto wrong = conflict(options)) return usageError(*wrong);
    return std::nullopt;
}

// What the run reads before it opens any output: the list, and the library judged.
struct Inputs {
    ScenarioFile scenarios;
    RunFacts facts;  // the library's and the run's, for the reports
};

// The exit status when the inputs cannot be used, else nullopt.
std::optional<int> readInputs(const Options& options, ProbeProgram& probe, Inputs& inputs)
{
    std::string text;
    try {
        text = readWholeFile(options.file);
    } catch (const kalmoro::ActionError& e) {
        return failure(e.what());
    }
    auto scenarios = readScenarios(options.file, text);
    if (!scenarios) return 2;
    inputs.scenarios = std::move(*scenarios);

    // What the file shows by itself is told before any worker starts, and before the
    // system's reason for a file that cannot be read (a folder's, on Windows "access denied").
    if (const auto unusable = libraryFileFault(options.library)) return failure(*unusable);
    std::string fault;
    const auto digest = digestFile(options.library, fault);
    if (!digest) return failure("the library " + options.library + ": " + fault);
    if (const auto wrong = probe.prepare(options.library, options.file, {options.junit, options.timing}))
        return failure(*wrong);
    inputs.facts = RunFacts{{options.library, digest->size, digest->sha256}, architecture(), KALMORO_VERSION,
                            probe.referenceFacts(), sandboxDescription()};
    return std::nullopt;
}

struct Outputs {
    OutputFile junit;
    OutputFile timing;
};

// The table as it is written: each row as its step ends, the library's line before the first.
struct Table {
    // The library's line, once, before whatever comes first.
    void head(const RunFacts& facts)
    {
        if (!headed) std::fputs(libraryLine(facts).c_str(), stdout);
        headed = true;
    }
    bool headed = false;
    std::vector<std::string> told;  // by row: what was written of it already
    std::size_t width = 0;   // of the rows' names
};

// Every output is opened before the first library call: a run that could not keep its
// report must not spend the test environment's checks. Each is held by its folder from now
// on, and the saves' folder made absolute, so that nothing changing the current folder
// moves them. The exit status when one cannot be opened, else nullopt.
std::optional<int> openOutputs(Options& options, Outputs& outputs)
{
    try {
        prepareOutputFolder(options.output);
        options.output = absolutePath(options.output);
        const auto scenarioId = identityOf(options.file);
        const auto libraryId = identityOf(options.library);
        if (!options.junit.empty()) outputs.junit = OutputFile(options.junit, {scenarioId, libraryId});
        if (!options.timing.empty())
            outputs.timing = OutputFile(options.timing, {scenarioId, libraryId}, {&outputs.junit});
    } catch (const kalmoro::ActionError& e) {
        return failure(e.what());
    }
    return std::nullopt;
}

// The run of the mode chosen: the list's steps, or the probe or the comparison in their
// place, with the library in a worker. The exit status when it could not be made, else nullopt.
std::optional<int> runMode(const Options& options, const Inputs& inputs, const kalmoro::ProgramFile& self,
                           ProbeProgram& probe, Table& table, RunReport& report)
{
    if (options.repeat > 1 || options.soak > 1)
        std::fprintf(stderr, "Reminder: the NFZ test environment limits the number of checks a day; "
                             "%s %d makes %d times as many.\n", options.repeat > 1 ? "--repeat" : "--soak",
                     options.repeat > 1 ? options.repeat : options.soak, options.repeat * options.soak);

    RunOptions run;
    run.outputDir = options.output;
    run.repeat = options.repeat;
    const bool terminal = stderrIsTerminal();
    if (terminal) {
        run.progress = [](std::size_t n, std::size_t total, const std::string& name) {
            std::fprintf(stderr, "\r\x1b[K[%zu/%zu] %s", n, total, name.c_str());
            std::fflush(stderr);
        };
    }
    // Each row as its step ends, and a long wait as it starts, whatever the standard output is:
    // a CI reading a pipe sees the run go on (and one that ends silent jobs does not end it).
    // The library's line comes first, once there is anything to show after it.
    const ScenarioFile file = options.soak > 1 ? soaked(inputs.scenarios, options.soak) : inputs.scenarios;
    const bool withRounds = options.repeat > 1;
    const auto show = [&](const std::string& text) {
        if (text.empty()) return;
        if (terminal) std::fputs("\r\x1b[K", stderr);
        table.head(inputs.facts);
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    };
    // A probe's rows and a compared run's are final only once the run has ended.
    if (!probe.active()) {
        table.width = rowNameWidth(plannedOutcomes(file, options.repeat), withRounds);
        run.rowDone = [&](std::size_t index, const Outcome& o) {
            if (table.told.size() <= index) table.told.resize(index + 1);
            table.told[index] = formatRow(o, withRounds, table.width);
            show(table.told[index]);
        };
    }
    run.waiting = [&](int seconds, int line, const std::string& account) {
        if (seconds >= kLongWait)
            show("waiting " + std::to_string(seconds) + " s: account " + lineSafe(account) + ", line " +
                 std::to_string(line) + "\n");
    };
    const std::string program = kalmoro::pathInFolder(self.folder, self.fileName);
    const std::chrono::seconds timeout(options.timeout);
    WorkerSession session({program, options.library, timeout, static_cast<std::uint64_t>(options.memory) << 20});
    useSession(&session);
    catchInterrupts();
    try {
        report = probe.active() ? probe.run(file, run, session, program, timeout) : runScenarios(file, run, &session);
    } catch (const kalmoro::ActionError& e) {
        if (terminal) std::fputs("\r\x1b[K", stderr);
        return failure(e.what());
    }
    if (terminal) std::fputs("\r\x1b[K", stderr);
    // The reports are written once nothing of the library runs, and the saved confirmations
    // are read again then.
    session.end();
    recheckSaved(report);
    return std::nullopt;
}

// The files first, then the table: a standard output that fails (a reader that has gone,
// as with `| head -1`) costs the table, never the files a CI keeps. The program's exit status.
int writeReports(const Options& options, const Inputs& inputs, const ProbeProgram& probe, Outputs& outputs,
                 Table& table, RunReport& report)
{
    const std::vector<Growth> growth = growthOf(report.calls);
    addLeakRows(report, growth);
    std::string reportFault;
    try {
        if (outputs.junit.isOpen()) {
            JUnitOptions j;
            j.suite = options.suite;
            j.file = options.file;
            j.withRounds = options.repeat > 1;
            j.facts = inputs.facts;
            j.properties = probe.properties();
            outputs.junit.write(junitXml(report, j));
            outputs.junit.close();
        }
        if (outputs.timing.isOpen()) {
            outputs.timing.write(probe.timing(report));
            outputs.timing.close();
        }
    } catch (const kalmoro::ActionError& e) {
        reportFault = e.what();
    }
    const bool withRounds = options.repeat > 1;
    table.head(inputs.facts);
    if (probe.active()) table.width = rowNameWidth(report.outcomes, withRounds);
    // The rows that came after the steps (the library's growth, its end), or a probe's; and a
    // row again where the run's end changed it (a confirmation changed after it was judged).
    std::string rows;
    for (std::size_t i = 0; i < report.outcomes.size(); ++i) {
        std::string row = formatRow(report.outcomes[i], withRounds, table.width);
        if (i >= table.told.size() || table.told[i] != row) rows += row;
    }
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

}  // namespace

int runProgram(int argc, const char* const* argv)
{
    if (argc > 1 && std::string_view(argv[1]) == kWorkerFlag) return worker(argc, argv);
    protectRunner();
    holdStandardStreams();
    Options options;
    if (const auto exit = readOptions(argc, argv, options)) return *exit;
    if (const auto refused = chooseSandbox(options.sandbox)) return failure("--sandbox require: " + *refused);
    const kalmoro::ProgramFile self = kalmoro::programFile();
    if (options.file.empty()) options.file = kalmoro::pathInFolder(self.folder, kDefaultFile);
    if (options.library.empty()) options.library = defaultLibrary(self.folder);

    ProbeProgram probe(options.probe);
    Inputs inputs;
    if (const auto exit = readInputs(options, probe, inputs)) return *exit;
    Outputs outputs;
    if (const auto exit = openOutputs(options, outputs)) return *exit;
    Table table;
    RunReport report;
    if (const auto exit = runMode(options, inputs, self, probe, table, report)) return *exit;
    return writeReports(options, inputs, probe, outputs, table, report);
}

}  // namespace kalmoro::scenarios
