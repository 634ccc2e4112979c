// What a run reports: a table for the person at the terminal, a JUnit file and a CSV of
// every library call for a CI.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Runner.h"

namespace kalmoro::scenarios {

// A row's step as a JUnit case names it ("check 79060804378", with " #2" for a round), and
// as the table names it, after its account.
std::string stepName(const Outcome& o, bool withRound);
std::string rowName(const Outcome& o, bool withRound);

// Text the runner put together, the library's parts in it already printable(): anything that
// could still break the line or turn it around is escaped, while a backslash stays one, so
// that a Windows path reads as it is.
std::string lineSafe(std::string_view text);

// The line that names the library judged, from the JUnit properties: its path, size, the
// start of its SHA-256 and whether it is 32- or 64-bit; then the sandbox the workers had.
std::string libraryLine(const std::vector<std::pair<std::string, std::string>>& properties);

// One line per row, PASS, FAIL, ERROR or SKIP with the difference, then the totals.
std::string formatTable(const RunReport& report, bool withRounds);
// Per library function: count, minimum, median, 95th percentile and maximum, and the wall time.
std::string formatTimings(const RunReport& report);

struct JUnitOptions {
    std::string suite = "Kalmoro_Scenarios";
    bool withRounds = false;
    std::vector<std::pair<std::string, std::string>> properties;
};
// One test case per row: a wrong answer is a <failure>, a crash or a hang an <error>. No two
// cases of an account share a name, as a CI reads it: where names meet, the line tells them apart.
std::string junitXml(const RunReport& report, const JUnitOptions& options);

// One line per library call: account,step,function,microseconds,result.
std::string timingCsv(const RunReport& report);

}  // namespace kalmoro::scenarios
