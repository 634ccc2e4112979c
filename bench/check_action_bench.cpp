// Prints the time of one "Sprawdź" that saves a 5120-byte confirmation, the time of the
// bare file work it cannot avoid, and their ratio.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "RecordingForm.h"
#include "TesterActions.h"
#include "fake_kalmoro.h"

namespace {

namespace fs = std::filesystem;

fs::path benchDir()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kalmoro-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

const std::string kConfirmation(5120, 'x');

void BM_CheckAction(benchmark::State& state)
{
    kalmoro::test::RecordingForm form;
    form.fields[kalmoro::Field::ePesel] = "79060804378";
    fake::answerCheck({fake::record(1, "Jan", "Kowalski"), kConfirmation, 5120});
    kalmoro::TesterActions actions(form, benchDir().string());
    for (auto _ : state) {
        actions.BitBtn2Click();
        form.messages.clear();
        fake::reset();
        fake::answerCheck({fake::record(1, "Jan", "Kowalski"), kConfirmation, 5120});
    }
}
BENCHMARK(BM_CheckAction)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

void BM_PlainWriteFsyncRename(benchmark::State& state)
{
    const std::string path = (benchDir() / "Potwierdzenie_eWUS.xml").string();
    const std::string temporary = path + ".tmp";
    const std::string bytes = "\xFF\xFE" + kConfirmation;
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0)
            state.SkipWithError("file work failed");
    }
}
BENCHMARK(BM_PlainWriteFsyncRename)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Medians: a single fsync can take many times the usual.
    std::map<std::string, double> medians;
    std::map<std::string, double> cpuMedians;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.aggregate_name == "median")
            {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
                cpuMedians[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double action = reporter.medians["BM_CheckAction"];
    const double floor = reporter.medians["BM_PlainWriteFsyncRename"];
    const double actionCpu = reporter.cpuMedians["BM_CheckAction"];
    const double floorCpu = reporter.cpuMedians["BM_PlainWriteFsyncRename"];
    if (action > 0 && floor > 0 && floorCpu > 0)
        std::printf("check action / plain write+fsync+rename, medians: real time %.3f, "
                    "CPU time %.3f (goal: under 1.10)\n",
                    action / floor, actionCpu / floorCpu);
    fs::remove_all(benchDir());
    benchmark::Shutdown();
}
