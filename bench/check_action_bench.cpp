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
BENCHMARK(BM_CheckAction)->UseRealTime();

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
BENCHMARK(BM_PlainWriteFsyncRename)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> realTimes;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) realTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double action = reporter.realTimes["BM_CheckAction/real_time"];
    const double floor = reporter.realTimes["BM_PlainWriteFsyncRename/real_time"];
    if (action > 0 && floor > 0)
        std::printf("check action / plain write+fsync+rename: %.3f (goal: under 1.10)\n",
                    action / floor);
    fs::remove_all(benchDir());
    benchmark::Shutdown();
}
