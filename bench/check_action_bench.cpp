// Prints the time of one "Sprawdź" that saves a 5120-byte confirmation, the time of the
// bare file work it cannot avoid, and their ratio.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <algorithm>
#include <map>
#include <vector>
#include <unistd.h>

#include "RecordingForm.h"
#include "TesterActions.h"
#include "fake_kalmoro.h"
#include "BenchDir.h"
#include "MedianReporter.h"

namespace {

namespace fs = std::filesystem;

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

// The least a save can do and still leave nothing behind when the process dies, and keep
// what it reported done over a power cut: an unnamed file, written, flushed, linked in
// under a name of its own and renamed over, and the folder flushed.
void BM_UnnamedWriteFsyncLinkRename(benchmark::State& state)
{
    const std::string folder = benchDir().string();
    const std::string path = (benchDir() / "Potwierdzenie_eWUS.xml").string();
    const std::string temporary = path + ".tmp";
    const std::string bytes = "\xFF\xFE" + kConfirmation;
    for (auto _ : state) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0 ||
            ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
            ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0)
            state.SkipWithError("file work failed");
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) state.SkipWithError("folder flush failed");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // A disk's flush time drifts over a run; rounds that alternate between the action and
    // its floor see the same drift.
    constexpr int kRounds = 15;
    for (int round = 0; round < kRounds; ++round) {
        benchmark::RegisterBenchmark("BM_UnnamedWriteFsyncLinkRename",
                                     BM_UnnamedWriteFsyncLinkRename)
            ->UseRealTime()
            ->Iterations(100);
        benchmark::RegisterBenchmark("BM_CheckAction", BM_CheckAction)->UseRealTime()->Iterations(100);
    }
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double action = median(reporter.realTimes["BM_CheckAction"]);
    const double floor = median(reporter.realTimes["BM_UnnamedWriteFsyncLinkRename"]);
    const double actionCpu = median(reporter.cpuTimes["BM_CheckAction"]);
    const double floorCpu = median(reporter.cpuTimes["BM_UnnamedWriteFsyncLinkRename"]);
    if (action > 0 && floor > 0 && floorCpu > 0)
        std::printf("check action %.0f us, unnamed write+fsync+link+rename+folder fsync %.0f us (medians of %d rounds)\n"
                    "ratio: real time %.3f, CPU time %.3f (goal: under 1.10)\n",
                    action / 1000, floor / 1000, kRounds, action / floor, actionCpu / floorCpu);
    fs::remove_all(benchDir());
    benchmark::Shutdown();
}
