// Kalmoro_Scenarios: runs a scenario file through the library and reports.
#include "Program.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "ActionError.h"
#include "FileDigest.h"
#include "Files.h"
#include "LoadedKalmoro.h"
#include "LoadedLibrary.h"
#include "ProgramFile.h"
#include "Report.h"
#include "ScenarioFile.h"
#include "Supervisor.h"
#include "System.h"
#include "Utf8Path.h"
#include "WorkerProcess.h"

namespace kalmoro::scenarios {
namespace {

constexpr char kDefaultFile[] = "nfz_test.txt";
constexpr char kDefaultOutput[] = "confirmations";
constexpr char kWorker[] = "--worker";
constexpr int kMaxTimeout = 24 * 60 * 60;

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
    "  --timeout SECONDS  how long one library call may take (default: 60)\n"
    "  --repeat N       run the steps N times (1 to 100) for a load figure\n"
    "  --version        print the runner's version and exit\n"
    "Exit status: 0 every step holds, 1 one fails or errs, 2 usage, file or library error.\n";

int usageError(const std::string& what)
{
    std::fprintf(stderr, "Kalmoro_Scenarios: %s\n%s", what.c_str(), kUsage);
    return 2;
}

int failure(const std::string& what)
{
    std::fprintf(stderr, "Kalmoro_Scenarios: %s\n", printable(what, 1000).c_str());
    return 2;
}

std::optional<int> wholeNumber(std::string_view text, int low, int high)
{
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::string architecture() { return sizeof(void*) == 4 ? "32-bit" : "64-bit"; }

std::optional<ScenarioFile> readScenarios(const std::string& file, const std::string& text)
{
    try {
        return parseScenarios(text, environmentVariable);
    } catch (const ScenarioError& e) {
        if (e.line() > 0)
            std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), e.line(), e.what());
        else
            std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
        return std::nullopt;
    }
}

// The worker: --worker CHANNEL LIBRARY OUT REPEAT POSITION, the scenario text on its input.
int worker(int argc, const char* const* argv)
{
    if (argc != 7 || !openChannel(argv[2])) return failure("--worker is for the runner's own use");
    const auto repeat = wholeNumber(argv[5], 1, kMaxRepeat);
    const auto position = wholeNumber(argv[6], 0, INT32_MAX);
    if (!repeat || !position) return failure("--worker is for the runner's own use");
    std::string text;
    try {
        text = readStandardInput();
    } catch (const kalmoro::ActionError& e) {
        return failure(e.what());
    }
    const auto scenarios = readScenarios("scenario text", text);
    if (!scenarios) return 2;
    if (const auto fault = loadLibrary(argv[3])) {
        reportUnusable(*fault);
        return 2;
    }
    endAtOnceOnCrash();
    RunOptions options;
    options.outputDir = argv[4];
    options.repeat = *repeat;
    return runWorker(*scenarios, options, static_cast<std::size_t>(*position));
}

}  // namespace

int runProgram(int argc, const char* const* argv)
{
    if (argc > 1 && std::string_view(argv[1]) == kWorker) return worker(argc, argv);
    int repeat = 1;
    int timeout = 60;
    std::string junit;
    std::string timing;
    std::string suite = "Kalmoro_Scenarios";
    std::string output = kDefaultOutput;
    std::string library;
    std::string file;
    const auto textOption = [&](std::string_view arg) -> std::string* {
        for (auto [name, text] : {std::pair{"--junit", &junit}, std::pair{"--timing", &timing},
                                  std::pair{"--out", &output}, std::pair{"--library", &library},
                                  std::pair{"--suite", &suite}})
            if (arg == name) return text;
        return nullptr;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
        }
        if (arg == "--version") {
            std::fputs("Kalmoro_Scenarios " KALMORO_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
        }
        if (arg == "--repeat" || arg == "--timeout") {
            const char* v = value();
            const bool isRepeat = arg == "--repeat";
            const auto n = wholeNumber(v ? v : "", 1, isRepeat ? kMaxRepeat : kMaxTimeout);
            if (!n)
                return usageError(std::string(arg) + " takes a number from 1 to " +
                                  std::to_string(isRepeat ? kMaxRepeat : kMaxTimeout));
            (isRepeat ? repeat : timeout) = *n;
        } else if (std::string* text = textOption(arg)) {
            const char* v = value();
            if (!v || !*v) return usageError(std::string(arg) + " takes a value");
            *text = v;
        } else if (arg.starts_with("-") && arg != "-") {
            return usageError("unknown option " + std::string(arg));
        } else if (!file.empty()) {
            return usageError("one scenario file at most");
        } else {
            file = arg;
        }
    }
    const kalmoro::ProgramFile self = kalmoro::programFile();
    if (file.empty()) file = kalmoro::pathInFolder(self.folder, kDefaultFile);
    if (library.empty()) library = kalmoro::pathInFolder(self.folder, libraryFileName());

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
    if (!digest) return failure("the library " + library + ": " + fault);

    // Every output is opened before the first library call: a run that could not keep its
    // report must not spend the test environment's checks.
    OutputFile junitFile;
    OutputFile timingFile;
    try {
        prepareOutputFolder(output);
        const auto scenarioId = identityOf(file);
        const auto libraryId = identityOf(library);
        if (!junit.empty()) junitFile = OutputFile(junit, {scenarioId, libraryId});
        if (!timing.empty()) timingFile = OutputFile(timing, {scenarioId, libraryId, identityOf(junit)});
    } catch (const kalmoro::ActionError& e) {
        return failure(e.what());
    }
    if (repeat > 1)
        std::fprintf(stderr, "Reminder: the NFZ test environment limits the number of checks a day; "
                             "--repeat %d makes %d times as many.\n", repeat, repeat);

    SupervisorOptions options;
    options.run.outputDir = output;
    options.run.repeat = repeat;
    options.timeout = std::chrono::seconds(timeout);
    options.program = kalmoro::pathInFolder(self.folder, self.fileName);
    options.workerArguments = {kWorker, channelArgument(), library, output, std::to_string(repeat)};
    options.scenarioText = text;
    const bool terminal = stderrIsTerminal();
    if (terminal) {
        options.run.progress = [](std::size_t n, std::size_t total, const std::string& name) {
            std::fprintf(stderr, "\r\x1b[K[%zu/%zu] %s", n, total, name.c_str());
            std::fflush(stderr);
        };
    }
    RunReport report;
    try {
        report = supervise(*scenarios, options);
    } catch (const kalmoro::ActionError& e) {
        if (terminal) std::fputs("\r\x1b[K", stderr);
        return failure(e.what());
    }
    if (terminal) std::fputs("\r\x1b[K", stderr);

    std::fputs(formatTable(report, repeat > 1).c_str(), stdout);
    std::fputs("\n", stdout);
    std::fputs(formatTimings(report).c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "Kalmoro_Scenarios: cannot write the report to the standard output\n");
        return 2;
    }
    try {
        if (junitFile.isOpen()) {
            JUnitOptions j;
            j.suite = suite;
            j.withRounds = repeat > 1;
            j.properties = {{"library", library},
                            {"library.size", std::to_string(digest->size)},
                            {"library.sha256", digest->sha256},
                            {"architecture", architecture()},
                            {"runner.version", KALMORO_VERSION}};
            junitFile.write(junitXml(report, j));
            junitFile.close();
        }
        if (timingFile.isOpen()) {
            timingFile.write(timingCsv(report));
            timingFile.close();
        }
    } catch (const kalmoro::ActionError& e) {
        return failure(e.what());
    }
    return report.unpassed() == 0 ? 0 : 1;
}

}  // namespace kalmoro::scenarios
