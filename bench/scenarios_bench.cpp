// Prints the scenario runner's time per check against a bare loop of the same library
// calls over the same list, both with the stand-in: once for the shipped default list
// (the runner saves each confirmation and reads its document, the loop saves each one by the same save)
// and once for a list of checks that bring none, where the difference is what the runner
// adds, its worker process and pipe included; the runner's own time of each
// Kalmoro_Sprawdz, as its worker timed it, against the loop's over the same guarded
// buffers; the built program's overhead per check over a long list; and a probe of the
// stand-in, a new worker for each sequence, with the worker's sandbox and without.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ProgramFile.h"
#include "Files.h"
#include "Runner.h"
#include "ScenarioFile.h"
#include "pk_Kalmoro.h"
#include "Utf8Path.h"
#include "BenchDir.h"
#include "ConfirmationFile.h"
#include "Guards.h"
#include "MedianReporter.h"

namespace {

namespace fs = std::filesystem;
using kalmoro::scenarios::ScenarioFile;

ScenarioFile parse(const std::string& text)
{
    return kalmoro::scenarios::parseScenarios(text, [](const std::string&) { return std::nullopt; });
}

ScenarioFile defaultList()
{
    return parse(kalmoro::scenarios::readWholeFile(kalmoro::pathInFolder(kalmoro::programFile().folder, "nfz_test.txt")));
}

// Checks whose answers bring no confirmation: the runner's own work without the save.
ScenarioFile listWithoutConfirmations()
{
    std::string text = "account A\nlogin TEST\npassword qwerty!@#\nidentifier 123456789\nbranch 1\n";
    for (int i = 0; i < 5; ++i)
        text += "check 01010153201 | Brak pacjenta w CWU. | no | - | no\n"
                "check 50323199945 | Jakiś błąd. | no | - | no\n"
                "check 00060958187 | Brak pacjenta w CWU. | no | - | no\n";
    return parse(text);
}

using kalmoro::scenarios::Step;

std::size_t checksOf(const ScenarioFile& file)
{
    std::size_t n = 0;
    for (const auto& a : file.accounts)
        n += static_cast<std::size_t>(std::count_if(a.steps.begin(), a.steps.end(),
                                                    [](const Step& s) { return s.kind == Step::Kind::Check; }));
    return n;
}

// Each Kalmoro_Sprawdz as the runner timed it, and as a bare loop times it with the same
// clock, by list.
std::map<const ScenarioFile*, std::vector<double>> runnerSprawdzNs;
std::map<const ScenarioFile*, std::vector<double>> bareSprawdzNs;

void runner(benchmark::State& state, const ScenarioFile& file)
{
    kalmoro::scenarios::RunOptions options;
    options.outputDir = (benchDir() / "out").string();
    for (auto _ : state) {
        const kalmoro::scenarios::RunReport report = kalmoro::scenarios::runScenarios(file, options);
        if (report.unpassed() != 0) state.SkipWithError("a scenario failed");
        for (const auto& c : report.calls)
            if (c.call == kalmoro::LibraryCall::Sprawdz)
                runnerSprawdzNs[&file].push_back(static_cast<double>(c.time.count()));
        state.PauseTiming();
        fs::remove_all(options.outputDir);
        state.ResumeTiming();
    }
    state.counters["checks"] = static_cast<double>(checksOf(file));
}

// Buffers as a plain caller has them: its own locals, zeroed before each call.
struct StackBuffers {
    TWynikSprawdzenia record{};
    char confirmation[KALMORO_CONFIRMATION_MAX] = {};
    std::uint16_t length = 0;
    char error[KALMORO_TEXT_FIELD] = {};

    void prepare() { *this = StackBuffers{}; }
    const char* text(kalmoro::scenarios::Region, const std::string& value) { return value.c_str(); }
    TWynikSprawdzenia* wynik() { return &record; }
    char* potwierdzenie() { return confirmation; }
    std::uint16_t* dlugosc() { return &length; }
    char* blad() { return error; }
};

// One pass of a list's calls, Kalmoro_Create to Kalmoro_Destroy, through `buffers`: the
// worker's guarded ones (kalmoro::scenarios::Guards) or StackBuffers. Each Kalmoro_Sprawdz's
// time goes to `callNs`; with `saveTo`, each confirmation the window would save is saved
// there as the runner saves it.
template <class Buffers>
void pass(Buffers& buffers, const ScenarioFile& file, std::vector<double>& callNs, const fs::path* saveTo)
{
    using kalmoro::scenarios::Region;
    Kalmoro_Create();
    for (const auto& a : file.accounts) {
        const auto& l = a.settings;
        buffers.prepare();
        benchmark::DoNotOptimize(Kalmoro_Login(buffers.text(Region::Login, l.login), buffers.text(Region::Haslo, l.password),
                                               buffers.text(Region::Identyfikator, l.identifier), l.branch,
                                               l.doctor ? 1 : 0, buffers.blad()));
        int saved = 0;
        for (const auto& c : a.steps) {
            if (c.kind != Step::Kind::Check) continue;
            buffers.prepare();
            const char* pesel = buffers.text(Region::Pesel, c.text);
            const auto start = std::chrono::steady_clock::now();
            Kalmoro_Sprawdz(pesel, buffers.wynik(), buffers.potwierdzenie(), buffers.dlugosc());
            const auto took = std::chrono::steady_clock::now() - start;
            callNs.push_back(static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
            benchmark::DoNotOptimize(*buffers.wynik());
            // Saved where the window saves one: an answer about an insured or uninsured patient.
            const std::uint8_t status = buffers.wynik()->Status;
            const std::uint16_t length = std::min<std::uint16_t>(*buffers.dlugosc(), KALMORO_CONFIRMATION_MAX);
            if (saveTo && (status == KALMORO_UBEZPIECZONY || status == KALMORO_NIEUBEZPIECZONY) && length > 0)
                kalmoro::saveConfirmation(kalmoro::pathInFolder(saveTo->string(), a.name + "_" + std::to_string(++saved) + ".xml"),
                                          std::string_view(buffers.potwierdzenie(), length));
        }
        Kalmoro_Logout();
    }
    Kalmoro_Destroy();
}

// The same calls through the worker's buffers and arguments: each at the end of its page,
// the texts in read-only ones. Where a buffer lies changes the library's own time (the
// record starts at an odd address), so this is the loop the runner's figures must agree with.
void bare(benchmark::State& state, const ScenarioFile& file)
{
    const fs::path out = benchDir() / "bare-out";
    fs::create_directories(out);
    kalmoro::scenarios::Guards guards;
    for (auto _ : state) {
        pass(guards, file, bareSprawdzNs[&file], &out);
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        state.ResumeTiming();
    }
    state.counters["checks"] = static_cast<double>(checksOf(file));
}

// The program as a CI runs it, over a long list of checks that bring no confirmation, less
// a bare loop of the same calls: what the runner adds per check, worker and pipe included.
constexpr int kProgramChecks = 3000;

std::string longListWithoutConfirmations()
{
    std::string text = "account A\nlogin TEST\npassword qwerty!@#\nidentifier 123456789\nbranch 1\n";
    for (int i = 0; i < kProgramChecks; ++i) text += "check 01010153201 | Brak pacjenta w CWU. | no | - | no\n";
    return text;
}

double programSeconds(const fs::path& list)
{
    const fs::path runner = kalmoro::utf8Path(kalmoro::programFile().folder) / "Kalmoro_Scenarios";
    const std::string command = "'" + runner.string() + "' --out '" + (benchDir() / "program-out").string() +
                                "' --timing '" + (benchDir() / "calls.csv").string() + "' '" + list.string() +
                                "' >/dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? took : -1;
}

// The program's own figure of each Kalmoro_Sprawdz, as the worker timed it, in microseconds.
std::vector<double> programSprawdzUs()
{
    std::vector<double> out;
    std::ifstream csv(benchDir() / "calls.csv");
    for (std::string line; std::getline(csv, line);) {
        const auto at = line.find(",Kalmoro_Sprawdz,");
        if (at != std::string::npos) out.push_back(std::atof(line.c_str() + at + std::strlen(",Kalmoro_Sprawdz,")));
    }
    return out;
}

std::vector<double> stackSprawdzNs;
std::vector<double> guardedSprawdzNs;

void printProgramOverhead()
{
    fs::create_directories(benchDir());
    const fs::path list = benchDir() / "long.txt";
    { std::ofstream(list, std::ios::binary) << longListWithoutConfirmations(); }
    const ScenarioFile longList = parse(longListWithoutConfirmations());
    StackBuffers stack;
    kalmoro::scenarios::Guards guards;
    std::vector<double> program;
    std::vector<double> loop;
    std::vector<double> programCalls;
    for (int round = 0; round < 5; ++round) {
        const double p = programSeconds(list);
        if (p < 0) {
            std::printf("Kalmoro_Scenarios failed over the long list\n");
            return;
        }
        program.push_back(p);
        for (double us : programSprawdzUs()) programCalls.push_back(us);
        const auto start = std::chrono::steady_clock::now();
        pass(stack, longList, stackSprawdzNs, nullptr);
        loop.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        pass(guards, longList, guardedSprawdzNs, nullptr);
    }
    const double guardedUs = median(guardedSprawdzNs) / 1000;
    // The worker times its calls through the guards' thunk: the figure it reports of a call
    // must still be the library's own.
    std::printf("Kalmoro_Sprawdz in the program's worker: %.2f us, bare loop with the same guarded buffers %.2f us, "
                "ratio %.2f (goal: within 10%%; medians of %zu and %zu calls)\n",
                median(programCalls), guardedUs, median(programCalls) / guardedUs, programCalls.size(),
                guardedSprawdzNs.size());
    std::printf("Kalmoro_Sprawdz in a bare loop: %.2f us with buffers on its stack, %.2f us with the worker's guarded "
                "buffers (what their places cost the library, no goal)\n",
                median(stackSprawdzNs) / 1000, guardedUs);
    const double overheadUs = (median(program) - median(loop)) / kProgramChecks * 1e6;
    std::printf("Kalmoro_Scenarios over %d checks without a confirmation: %.1f us per check, bare loop "
                "%.1f us; overhead %.1f us per check, worker in its sandbox, pipe and every guard included (goal: "
                "at most 100 us; medians of 5 runs)\n",
                kProgramChecks, median(program) / kProgramChecks * 1e6, median(loop) / kProgramChecks * 1e6,
                overheadUs);
}

// The whole program probing the stand-in, each sequence in a new worker: with the sandbox each
// worker starts in namespaces of its own under an init, against --sandbox off.
constexpr int kProbeSequences = 5;
constexpr int kProbeRounds = 9;

double probeSeconds(const char* sandbox, std::string& line)
{
    const fs::path runner = kalmoro::utf8Path(kalmoro::programFile().folder) / "Kalmoro_Scenarios";
    const fs::path table = benchDir() / "probe.txt";
    const std::string command = "'" + runner.string() + "' --sandbox " + sandbox + " --probe " +
                                std::to_string(kProbeSequences) + " --seed 1 --probe-calls 1000000 --out '" +
                                (benchDir() / "probe-out").string() + "' >'" + table.string() + "' 2>/dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(benchDir() / "probe-out");
    std::ifstream in(table);
    std::getline(in, line);
    std::getline(in, line);
    return status == 0 ? took : -1;
}

void printProbeCost()
{
    fs::create_directories(benchDir());
    std::vector<double> sandboxed;
    std::vector<double> off;
    std::string line;
    std::string offLine;
    for (int round = 0; round < kProbeRounds; ++round) {
        // Alternating, so that a drift of the machine touches both sides alike.
        const double a = probeSeconds("auto", line);
        const double b = probeSeconds("off", offLine);
        if (a < 0 || b < 0) {
            std::printf("Kalmoro_Scenarios failed probing the stand-in\n");
            return;
        }
        sandboxed.push_back(a);
        off.push_back(b);
    }
    std::printf("A probe of the stand-in (%d sequences for each account of the default list, each in a new worker): "
                "%.0f ms with the sandbox (%s), %.0f ms with --sandbox off (%s), %.2f times (goal: at most 1.20; "
                "medians of %d runs)\n",
                kProbeSequences, median(sandboxed) * 1000, line.c_str(), median(off) * 1000, offLine.c_str(),
                median(sandboxed) / median(off), kProbeRounds);
}

}  // namespace

int main(int argc, char** argv)
{
    static const ScenarioFile withSaves = defaultList();
    static const ScenarioFile withoutSaves = listWithoutConfirmations();
    // Rounds alternate, so a drift of the machine or the disk touches both sides alike.
    constexpr int kRounds = 9;
    for (int round = 0; round < kRounds; ++round) {
        benchmark::RegisterBenchmark("BM_RunnerDefaultList", [](benchmark::State& s) { runner(s, withSaves); })
            ->UseRealTime()->Iterations(20);
        benchmark::RegisterBenchmark("BM_BareDefaultList", [](benchmark::State& s) { bare(s, withSaves); })
            ->UseRealTime()->Iterations(20);
        benchmark::RegisterBenchmark("BM_RunnerNoConfirmations", [](benchmark::State& s) { runner(s, withoutSaves); })
            ->UseRealTime()->Iterations(20);
        benchmark::RegisterBenchmark("BM_BareNoConfirmations", [](benchmark::State& s) { bare(s, withoutSaves); })
            ->UseRealTime()->Iterations(20);
    }
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both sides save the same confirmations, so the default list's difference is the
    // runner's own work with its saves and their documents read (no goal); without confirmations it
    // is what the runner adds per check, its worker and pipe included.
    for (const auto& [name, file] : {std::pair{"DefaultList", &withSaves}, std::pair{"NoConfirmations", &withoutSaves}}) {
        const double checks = static_cast<double>(checksOf(*file));
        const double run = median(reporter.realTimes[std::string("BM_Runner") + name]) / checks;
        const double loop = median(reporter.realTimes[std::string("BM_Bare") + name]) / checks;
        if (run > 0 && loop > 0)
            std::printf("%s: runner %.1f us per check, bare library loop %.1f us per check (each saving the same "
                        "confirmations), difference %.1f us per check (%s; medians of %d rounds)\n",
                        name, run / 1000, loop / 1000, (run - loop) / 1000,
                        file == &withSaves ? "no goal: the runner also reads each document"
                                           : "goal: at most 100 us, worker and pipe included",
                        kRounds);
    }
    for (const auto& [name, file] : {std::pair{"DefaultList", &withSaves}, std::pair{"NoConfirmations", &withoutSaves}}) {
        const double runnerCall = median(runnerSprawdzNs[file]);
        const double bareCall = median(bareSprawdzNs[file]);
        if (runnerCall > 0 && bareCall > 0)
            std::printf("Kalmoro_Sprawdz (%s): runner %.1f us, bare loop over the same guarded buffers %.1f us, "
                        "ratio %.2f (goal: within 10%%; medians of %zu and %zu calls)\n",
                        name, runnerCall / 1000, bareCall / 1000, runnerCall / bareCall,
                        runnerSprawdzNs[file].size(), bareSprawdzNs[file].size());
    }
    printProgramOverhead();
    printProbeCost();
    fs::remove_all(benchDir());
    benchmark::Shutdown();
}
