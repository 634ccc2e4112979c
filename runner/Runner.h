// Runs a scenario file through the tester actions, as the window's buttons would, and
// keeps what each row brought and how long each library call took.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ScenarioFile.h"

namespace kalmoro::scenarios {

// Each row is one scenario: an account's login, or one check under it.
struct Outcome {
    std::string account;
    std::string subject;  // "login", or the PESEL
    int line = 0;         // in the scenario file
    int round = 1;        // of --repeat
    bool pass = false;
    std::string difference;  // for a FAIL: what was expected and what came
    std::chrono::nanoseconds time{};
    std::string savedFile;  // the confirmation's path, when one was saved
};

struct RunOptions {
    std::string outputDir;  // one confirmation file per check lands here
    int repeat = 1;
    // Told before each row: its number from 1, the number of rows, and its name.
    std::function<void(std::size_t, std::size_t, const std::string&)> progress;
};

inline constexpr int kMaxRepeat = 100;

struct RunReport {
    std::vector<Outcome> outcomes;
    // By library function: the time of each call.
    std::map<std::string, std::vector<std::chrono::nanoseconds>> calls;
    std::size_t failures() const;
};

// Throws kalmoro::ActionError when the output folder cannot be made.
RunReport runScenarios(const ScenarioFile& file, const RunOptions& options);

std::string rowName(const Outcome& o, bool withRound);

// One line per scenario, PASS or FAIL with the difference, then the totals.
std::string formatTable(const RunReport& report, bool withRounds);
// Per library function: count, minimum, median and maximum.
std::string formatTimings(const RunReport& report);
// A JUnit report: one test case per row, the difference as the failure's message.
std::string junitXml(const RunReport& report, bool withRounds);

}  // namespace kalmoro::scenarios
