// What a run reports: a table for the person at the terminal, a JUnit file and a CSV of
// every library call for a CI.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Runner.h"

namespace kalmoro::scenarios {

std::string rowName(const Outcome& o, bool withRound);

// One line per row, PASS, FAIL, ERROR or SKIP with the difference, then the totals.
std::string formatTable(const RunReport& report, bool withRounds);
// Per library function: count, minimum, median, 95th percentile and maximum, and the wall time.
std::string formatTimings(const RunReport& report);

struct JUnitOptions {
    std::string suite = "Kalmoro_Scenarios";
    bool withRounds = false;
    std::vector<std::pair<std::string, std::string>> properties;
};
// One test case per row: a wrong answer is a <failure>, a crash or a hang an <error>.
std::string junitXml(const RunReport& report, const JUnitOptions& options);

// One line per library call: account,step,function,microseconds,result.
std::string timingCsv(const RunReport& report);

}  // namespace kalmoro::scenarios
