// Kalmoro_Scenarios: runs a scenario file through the library and reports.
#include "Program.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "ActionError.h"
#include "ProgramFile.h"
#include "Runner.h"
#include "ScenarioFile.h"
#include "System.h"
#include "Utf8Path.h"

namespace kalmoro::scenarios {
namespace {

constexpr char kDefaultFile[] = "nfz_test.txt";
constexpr char kDefaultOutput[] = "confirmations";

constexpr char kUsage[] =
    "Usage: Kalmoro_Scenarios [--repeat N] [--junit FILE] [--out FOLDER] [SCENARIO_FILE]\n"
    "Runs every check of SCENARIO_FILE (default: nfz_test.txt beside the program) through the\n"
    "Kalmoro library beside the program and reports one line per scenario.\n"
    "  --repeat N     run the checks N times (1 to 100) for a load figure\n"
    "  --junit FILE   also write a JUnit XML report to FILE\n"
    "  --out FOLDER   where confirmations are saved (default: ./confirmations)\n"
    "Exit status: 0 every scenario holds, 1 one fails, 2 usage or file error.\n";

int usageError(const std::string& what)
{
    std::fprintf(stderr, "Kalmoro_Scenarios: %s\n%s", what.c_str(), kUsage);
    return 2;
}

bool writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(kalmoro::utf8Path(path), std::ios::binary | std::ios::trunc);
    out << content;
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace

int runProgram(int argc, const char* const* argv)
{
    int repeat = 1;
    std::string junit;
    std::string output = kDefaultOutput;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--repeat") {
            const char* v = value();
            const std::string_view text = v ? v : "";
            const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), repeat);
            if (!v || ec != std::errc{} || ptr != text.data() + text.size() || repeat < 1 ||
                repeat > kMaxRepeat)
                return usageError("--repeat takes a number from 1 to " + std::to_string(kMaxRepeat));
        } else if (arg == "--junit") {
            const char* v = value();
            if (!v || !*v) return usageError("--junit takes a file name");
            junit = v;
        } else if (arg == "--out") {
            const char* v = value();
            if (!v || !*v) return usageError("--out takes a folder");
            output = v;
        } else if (arg.starts_with("-") && arg != "-") {
            return usageError("unknown option " + std::string(arg));
        } else if (!file.empty()) {
            return usageError("one scenario file at most");
        } else {
            file = arg;
        }
    }
    if (file.empty()) file = kalmoro::pathInFolder(kalmoro::programFile().folder, kDefaultFile);

    ScenarioFile scenarios;
    try {
        scenarios = parseScenarios(readScenarioFile(file), environmentVariable);
    } catch (const ScenarioError& e) {
        if (e.line() > 0)
            std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), e.line(), e.what());
        else
            std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
        return 2;
    }
    if (repeat > 1)
        std::fprintf(stderr, "Reminder: the NFZ test environment limits the number of checks a day; "
                             "--repeat %d makes %d times as many.\n", repeat, repeat);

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
    RunReport report;
    try {
        report = runScenarios(scenarios, options);
    } catch (const kalmoro::ActionError& e) {
        if (terminal) std::fputs("\r\x1b[K", stderr);
        std::fprintf(stderr, "Kalmoro_Scenarios: %s\n", e.what());
        return 2;
    }
    if (terminal) std::fputs("\r\x1b[K", stderr);

    std::fputs(formatTable(report, repeat > 1).c_str(), stdout);
    std::fputs("\n", stdout);
    std::fputs(formatTimings(report).c_str(), stdout);
    std::fflush(stdout);
    if (!junit.empty() && !writeFile(junit, junitXml(report, repeat > 1))) {
        std::fprintf(stderr, "Kalmoro_Scenarios: cannot write %s\n", junit.c_str());
        return 2;
    }
    return report.failures() == 0 ? 0 : 1;
}

}  // namespace kalmoro::scenarios
