// The program's probe (--probe) and its comparison with a reference build (--reference):
// their options, and their run in place of the plain one, with the same reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Files.h"
#include "Report.h"
#include "Runner.h"
#include "ScenarioFile.h"

namespace kalmoro::scenarios {

class WorkerSession;

inline constexpr std::size_t kMaxProbeSequences = 1000000;
inline constexpr std::size_t kMaxProbeCalls = 1000000000;

// The probe's and the comparison's options, as the command line gives them.
struct ProbeOptions {
    std::optional<std::size_t> sequences;  // --probe: per account
    std::optional<std::uint64_t> seed;     // else from the clock
    std::optional<std::size_t> maxCalls;   // else 1000
    std::string reference;                 // --reference: the other build's library
    std::optional<double> slowerThan;
};

class ProbeProgram {
public:
    explicit ProbeProgram(ProbeOptions options) : options_(std::move(options)) {}
    bool active() const { return options_.sequences || !options_.reference.empty(); }

    // Before any output is opened: the reference library can be read, and neither report
    // would replace it. What is wrong, if anything.
    std::optional<std::string> prepare(const std::string& library, const std::string& scenarios,
                                       std::initializer_list<std::string> reports);

    // The run in place of runScenarios, `session` serving the library judged. Throws what
    // runScenarios throws.
    RunReport run(const ScenarioFile& file, const RunOptions& options, WorkerSession& session,
                  const std::string& program, std::chrono::seconds timeout);

    // After the run: what the table's times are followed by, the --timing CSV, and the
    // JUnit properties to add.
    std::string summary() const { return summary_; }
    std::string timing(const RunReport& report) const;
    std::vector<std::pair<std::string, std::string>> properties() const { return properties_; }
    // Once prepared: the reference build's facts, when there is one.
    const std::optional<LibraryFacts>& referenceFacts() const { return referenceFacts_; }

private:
    RunReport probe(const ScenarioFile& file, const RunOptions& options, WorkerSession& session,
                    WorkerSession* reference);

    ProbeOptions options_;

    std::optional<FileIdentity> inputs_[3];  // the scenario file, the library, the reference
    std::vector<CallTime> referenceCalls_;
    std::string summary_;
    std::vector<std::pair<std::string, std::string>> properties_;
    std::optional<LibraryFacts> referenceFacts_;
};

}  // namespace kalmoro::scenarios
