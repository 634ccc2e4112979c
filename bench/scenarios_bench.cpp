// Prints the scenario runner's time per check against a bare loop of the same library
// calls over the same list, both with the stand-in, and their ratio: once for the
// shipped default list (which saves and reads back each confirmation) and once for a
// list of checks that bring none; and the runner's own time of each Kalmoro_Sprawdz, taken at
// the actions' library seam, against a bare loop's. Without saves the two measure the same
// call; between saves the call itself runs slower (each save's fsync leaves it cold).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ProgramFile.h"
#include "Runner.h"
#include "ScenarioFile.h"
#include "pk_Kalmoro.h"
#include "Utf8Path.h"
#include "BenchDir.h"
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
    return parse(kalmoro::scenarios::readScenarioFile(kalmoro::pathInFolder(kalmoro::programFile().folder, "nfz_test.txt")));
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

std::size_t checksOf(const ScenarioFile& file)
{
    std::size_t n = 0;
    for (const auto& a : file.accounts) n += a.checks.size();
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
        if (report.failures() != 0) state.SkipWithError("a scenario failed");
        if (const auto it = report.calls.find("Kalmoro_Sprawdz"); it != report.calls.end())
            for (const auto t : it->second) runnerSprawdzNs[&file].push_back(static_cast<double>(t.count()));
        state.PauseTiming();
        fs::remove_all(options.outputDir);
        state.ResumeTiming();
    }
    state.counters["checks"] = static_cast<double>(checksOf(file));
}

void bare(benchmark::State& state, const ScenarioFile& file)
{
    for (auto _ : state) {
        Kalmoro_Create();
        for (const auto& a : file.accounts) {
            char blad[KALMORO_TEXT_FIELD] = {};
            benchmark::DoNotOptimize(Kalmoro_Login(a.login.c_str(), a.password.c_str(),
                                                   a.identifier.c_str(), a.branch, a.doctor ? 1 : 0,
                                                   blad));
            for (const auto& c : a.checks) {
                TWynikSprawdzenia wynik{};
                char potwierdzenie[KALMORO_CONFIRMATION_MAX] = {};
                std::uint16_t dlugosc = 0;
                const auto start = std::chrono::steady_clock::now();
                Kalmoro_Sprawdz(c.pesel.c_str(), &wynik, potwierdzenie, &dlugosc);
                const auto took = std::chrono::steady_clock::now() - start;
                bareSprawdzNs[&file].push_back(static_cast<double>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()));
                benchmark::DoNotOptimize(wynik);
            }
            Kalmoro_Logout();
        }
        Kalmoro_Destroy();
    }
    state.counters["checks"] = static_cast<double>(checksOf(file));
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
    for (const auto& [name, file] : {std::pair{"DefaultList", &withSaves}, std::pair{"NoConfirmations", &withoutSaves}}) {
        const double checks = static_cast<double>(checksOf(*file));
        const double run = median(reporter.realTimes[std::string("BM_Runner") + name]) / checks;
        const double loop = median(reporter.realTimes[std::string("BM_Bare") + name]) / checks;
        if (run > 0 && loop > 0)
            std::printf("%s: runner %.1f us per check, bare library loop %.1f us per check, "
                        "ratio %.2f (goal: at most 1.10; medians of %d rounds)\n",
                        name, run / 1000, loop / 1000, run / loop, kRounds);
    }
    for (const auto& [name, file] : {std::pair{"DefaultList", &withSaves}, std::pair{"NoConfirmations", &withoutSaves}}) {
        const double runnerCall = median(runnerSprawdzNs[file]);
        const double bareCall = median(bareSprawdzNs[file]);
        if (runnerCall > 0 && bareCall > 0)
            std::printf("Kalmoro_Sprawdz (%s): runner %.1f us, bare loop %.1f us, ratio %.2f "
                        "(goal: within 10%%; medians of %zu and %zu calls)\n",
                        name, runnerCall / 1000, bareCall / 1000, runnerCall / bareCall,
                        runnerSprawdzNs[file].size(), bareSprawdzNs[file].size());
    }
    fs::remove_all(benchDir());
    benchmark::Shutdown();
}
