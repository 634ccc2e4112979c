// Collects every round's time per benchmark, so that a benchmark compares medians of
// rounds that alternate with its floor rather than single figures.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> realTimes;
    std::map<std::string, std::vector<double>> cpuTimes;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            realTimes[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            cpuTimes[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

inline double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
