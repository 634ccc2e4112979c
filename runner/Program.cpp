// Kalmoro_Scenarios: runs a scenario file through the library and reports.
#include "Program.h"

#include <cstdio>
#include <string>
#include <string_view>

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
#include "Sandbox.h"
#include "WorkerSession.h"
#include "System.h"
#include "Utf8Path.h"
#include "WorkerProcess.h"

namespace kalmoro::scenarios {
namespace {

constexpr char kDefaultFile[] = "nfz_test.txt";
constexpr char kDefaultOutput[] = "confirmations";
// One day, 86400 seconds.
constexpr int kMaxTimeout = 24 * 60 * 60;
// A limit that a 32-bit library, with 2 GB of its own at most, reaches only by running away.
constexpr int kDefaultMemory = 1024;
// In megabytes: 1048576 of them, or 2 to the power 40 bytes, more than a 32-bit integer holds.
constexpr int kMaxMemory = 1 << 20;

// The defaults and ranges are written out here by hand, so a change to a constant such as
// kDefaultMemory, or to kDefaultCalls in ProbeProgram.cpp, needs the same change in this text.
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

// For mistakes on the command line, where the usage text helps. Other errors go through failure(),
// which prints one line. Both return the exit status, so a caller can return the call itself.
int usageError(const std::string& what)
{
    std::fprintf(stderr, "Kalmoro_Scenarios: %s\n%s", what.c_str(), kUsage);
    return 2;
}

// The message may quote the library or a path: what could break the line is escaped, and a
// Windows path keeps its single backslashes.
int failure(const std::string& what)
{
    std::string shown = lineSafe(what);
    if (shown.size() > 2000) {
        // Moves the cut back over UTF-8 continuation bytes (10xxxxxx), so that no character is
        // halved: if byte 2000 is the second byte of a letter begun at 1999, the text ends after
        // 1999 bytes.
        std::size_t cut = 2000;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
        shown = shown.substr(0, cut) + "…";
    }
    std::fprintf(stderr, "Kalmoro_Scenarios: %s\n", shown.c_str());
    return 2;
}

// The runner's own pointer size. The worker is this same program, so it is also the width a
// library must have to be loaded.
std::string architecture() { return sizeof(void*) == 4 ? "32-bit" : "64-bit"; }

// Prints the fault itself, in the file:line: form that editors recognise, so on an empty result
// the caller only has to return 2.
std::optional<ScenarioFile> readScenarios(const std::string& file, const std::string& text)
{
    try {
        return parseScenarios(text, environmentVariable);
    } catch (const ScenarioError& e) {
        // Zero stands for a fault that belongs to no single line.
        if (e.line() > 0)
            std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), e.line(), e.what());
        else
            std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
        return std::nullopt;
    }
}

// The worker: --worker LIBRARY REQUESTS ANSWERS PARENT, started by the runner alone.
int worker(int argc, const char* const* argv)
{
    const auto orders = WorkerOrders::parse(argc, argv);
    // The channel is opened only with orders that parsed; the order of the two tests matters.
    if (!orders || !WorkerChannel::open(*orders)) return failure("--worker is for the runner's own use");
    return serveCalls(*orders);
}

}  // namespace

// Works from cheap checks to costly ones: options, then the input files, then opening the outputs,
// then the library calls, then the reports. Whatever goes wrong before the calls returns 2 without
// having started any. The same program is also the worker, chosen by its first argument.
int runProgram(int argc, const char* const* argv)
{
    // Comes before everything else, so that a worker skips the runner's own set-up. The flag
    // counts only as the first argument.
    if (argc > 1 && std::string_view(argv[1]) == kWorkerFlag) return worker(argc, argv);
    protectRunner();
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
    SandboxMode sandbox = SandboxMode::Auto;
    ProbeProgram probe;
    // Gives the variable that a text option fills, or null when the argument is not such an
    // option.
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
    // The lowest value is 1 for each of these; the table holds only the highest.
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
        // Moves i on to the value, so it may be called only once per option and only after the
        // name is recognised. With "--repeat 3" at i = 1 it moves to 2, and the loop goes on at 3.
        // The next argument is taken whatever it looks like: "--out --junit" names a folder
        // "--junit". At the end of the line it returns null and leaves i alone.
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            // Text that could not be delivered ends with 2, so a script does not take silence for
            // success.
            return std::fflush(stdout) == 0 && !std::ferror(stdout) && standardOutputPresent() ? 0 : 2;
        }
        if (arg == "--version") {
            std::fputs("Kalmoro_Scenarios " KALMORO_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
        }
        if (const NumberOption* o = numberOption(arg)) {
            const char* v = value();
            // A missing value is passed as empty text, which fails for want of digits.
            const auto n = wholeNumber(v ? v : "", 1, o->high);
            if (!n) return usageError(std::string(arg) + " takes a number from 1 to " + std::to_string(o->high));
            *o->value = *n;
        } else if (arg == "--sandbox") {
            const char* v = value();
            const auto mode = sandboxModeNamed(v ? v : "");
            if (!mode) return usageError("--sandbox takes auto, require or off");
            sandbox = *mode;
        } else if (ProbeProgram::takes(arg)) {
            if (const auto wrong = probe.take(arg, value())) return usageError(*wrong);
        } else if (std::string* text = textOption(arg)) {
            const char* v = value();
            // Empty text is refused as well, because further down an empty junit, timing or
            // library means that the option was not given.
            if (!v || !*v) return usageError(std::string(arg) + " takes a value");
            *text = v;
        } else if (arg.starts_with("-") && arg != "-") {
            return usageError("unknown option " + std::string(arg));
        } else if (!file.empty()) {
            return usageError("one scenario file at most");
        } else {
            // A lone "-" also ends up here, as the file's name.
            file = arg;
        }
    }
    // Only now are all options known; they may come in any order.
    if (const auto wrong = probe.conflict(repeat)) return usageError(*wrong);
    // Settled before the sandbox is described in the report's properties and before a worker
    // session exists.
    if (const auto refused = chooseSandbox(sandbox)) return usageError("--sandbox require: " + *refused);
    const kalmoro::ProgramFile self = kalmoro::programFile();
    // The default scenario file and library are looked for beside the program, while the default
    // output folder is relative to the current folder.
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
    // Taken before the first call, so the size and hash in the reports describe the file as it was
    // when the run began.
    const auto digest = digestFile(library, fault);
    if (!digest) return failure("the library " + library + ": " + fault);
    // What the file shows by itself is told before any worker starts.
    if (const auto unusable = libraryFileFault(library)) return failure(*unusable);
    // Used twice: for the library line on the standard output and, with the probe's own properties
    // added, for the JUnit report.
    const std::vector<std::pair<std::string, std::string>> properties = {
        {"library", library},
        {"library.size", std::to_string(digest->size)},
        {"library.sha256", digest->sha256},
        {"architecture", architecture()},
        {"runner.version", KALMORO_VERSION},
        {"sandbox", sandboxDescription()}};
    // Has to come before the reports are opened, since it refuses one that names the reference
    // library.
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
        // Also receives the JUnit file, which must therefore be opened first.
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
        // Carriage return and the erase sequence rewrite one line in place, which works on a
        // terminal but would clutter a log; elsewhere the callback stays unset.
        options.progress = [](std::size_t n, std::size_t total, const std::string& name) {
            std::fprintf(stderr, "\r\x1b[K[%zu/%zu] %s", n, total, name.c_str());
            std::fflush(stderr);
        };
    }
    // The worker is started from this program's own full path. The limit goes from megabytes to
    // bytes, 1024 becoming 1073741824, and is widened first because 2048 would already overflow a
    // 32-bit int.
    WorkerSession session({kalmoro::pathInFolder(self.folder, self.fileName), library, std::chrono::seconds(timeout),
                           static_cast<std::uint64_t>(memory) << 20});
    useSession(&session);
    catchInterrupts();
    RunReport report;
    try {
        // The two ways of repeating differ: --soak multiplies the steps in the scenario list
        // itself, while --repeat is carried in the options.
        const ScenarioFile run = soak > 1 ? soaked(*scenarios, soak) : *scenarios;
        report = probe.active() ? probe.run(run, options, session, kalmoro::pathInFolder(self.folder, self.fileName),
                                            std::chrono::seconds(timeout))
                                : runScenarios(run, options, &session);
    } catch (const kalmoro::ActionError& e) {
        // Clears the progress line, or the message would be written after it.
        if (terminal) std::fputs("\r\x1b[K", stderr);
        return failure(e.what());
    }
    if (terminal) std::fputs("\r\x1b[K", stderr);
    // The reports are written once nothing of the library runs, and the saved confirmations
    // are read again then.
    session.end();
    recheckSaved(report);

    // Worked out once for two uses: rows added to the report, which must happen before the reports
    // and the exit status are made from it, and the growth table printed below.
    const std::vector<Growth> growth = growthOf(report.calls);
    addLeakRows(report, growth);
    // The reports first: a standard output that fails (a reader that has gone, as with
    // `| head -1`) costs the table, never the files a CI keeps.
    std::string reportFault;
    // A fault here is kept rather than returned at once, so that the table is still printed; the
    // exit status follows after it.
    try {
        // Not open when the option was not given.
        if (junitFile.isOpen()) {
            JUnitOptions j;
            j.suite = suite;
            j.withRounds = repeat > 1;
            j.properties = properties;
            for (const auto& property : probe.properties()) j.properties.push_back(property);
            junitFile.write(junitXml(report, j));
            junitFile.close();
        }
        if (timingFile.isOpen()) {
            // Gives the compared form when there is a reference library, whose calls the probe
            // object kept from the run.
            timingFile.write(probe.timing(report));
            timingFile.close();
        }
    } catch (const kalmoro::ActionError& e) {
        reportFault = e.what();
    }
    std::fputs(libraryLine(properties).c_str(), stdout);
    std::fputs(formatTable(report, repeat > 1).c_str(), stdout);
    std::fputs("\n", stdout);
    std::fputs(formatTimings(report).c_str(), stdout);
    std::fputs(formatGrowth(growth).c_str(), stdout);
    std::fputs(probe.summary().c_str(), stdout);
    // The flush comes first, because buffered text may fail only when it is really written, and
    // the error flag also keeps earlier failures.
    const bool shown = std::fflush(stdout) == 0 && !std::ferror(stdout) && standardOutputPresent();
    // The order sets which outcome wins: a report file that failed, then the standard output, then
    // an interrupt, and only then the rows' verdicts. A run with failed steps and an unwritable
    // report thus returns 2, not 1.
    if (!reportFault.empty()) return failure(reportFault);
    if (!shown) {
        std::fprintf(stderr, "Kalmoro_Scenarios: cannot write the report to the standard output\n");
        return 2;
    }
    if (report.interruptedBy != 0) return interruptedExit(report.interruptedBy);
    return report.unpassed() == 0 ? 0 : 1;
}

}  // namespace kalmoro::scenarios
