// What a run reports: a table for the person at the terminal, a JUnit file and a CSV of
// every library call for a CI.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Printable.h"
#include "Runner.h"

namespace kalmoro::scenarios {

// A row's step as a JUnit case names it ("check 79060804378", with " #2" for a round), and
// as the table names it, after its account.
std::string stepName(const Outcome& o, bool withRound);
std::string rowName(const Outcome& o, bool withRound);


// What the run knows of a library file before any worker loads it.
struct LibraryFacts {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;  // 64 lowercase hex digits
};

// What a run's reports say it judged, and with what.
struct RunFacts {
    LibraryFacts library;
    std::string architecture;  // "32-bit" or "64-bit": the runner's, and so the library's
    std::string runnerVersion;
    std::optional<LibraryFacts> reference;  // the build it was compared with
    std::string sandbox;  // what the workers ran in, as sandboxDescription() says it
};

// The line that names the library judged: its path, whether it is 32- or 64-bit, its size
// and the start of its SHA-256; then the sandbox the workers had.
std::string libraryLine(const RunFacts& facts);

// One line per row, PASS, FAIL, ERROR or SKIP with the difference, then the totals.
std::string formatTable(const RunReport& report, bool withRounds);
// The same table a row at a time, as a run tells its rows: the width the rows' names are
// padded to, one row's line (empty for a row the table leaves out: a closing logout that
// passed), and the totals' line, which says how many of its rows are steps.
std::size_t rowNameWidth(const std::vector<Outcome>& rows, bool withRounds);
std::string formatRow(const Outcome& o, bool withRounds, std::size_t width);
std::string formatTotals(const RunReport& report);
// Per library function: count, minimum, median, 95th percentile and maximum, and the wall time.
std::string formatTimings(const RunReport& report);

struct JUnitOptions {
    std::string suite = "Kalmoro_Scenarios";
    std::string file;  // the scenario file as given, which each case names with its line
    bool withRounds = false;
    std::optional<RunFacts> facts;  // the suite's first properties
    std::vector<std::pair<std::string, std::string>> properties;  // and these after them
};
// One test case per row, its class SUITE.ACCOUNT, so that two runs' reports in one pipeline
// (a 32-bit and a 64-bit one) keep their cases apart: a wrong answer is a <failure>, a crash
// or a hang an <error>. No two cases of an account share a name, as a CI reads it: where
// names meet, the line tells them apart.
std::string junitXml(const RunReport& report, const JUnitOptions& options);

// One line per library call: account,step,function,microseconds,result.
std::string timingCsv(const RunReport& report);
// The same of several builds' calls, each line ending with the build it is from.
struct BuildCalls {
    std::string_view build;
    const std::vector<CallTime>* calls;
};
std::string timingCsv(std::initializer_list<BuildCalls> builds);

}  // namespace kalmoro::scenarios
