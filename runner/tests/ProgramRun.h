// What the program's tests need of the system: running the program as a script would, and
// reading its JUnit report with a conforming parser where the system has one at hand.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kalmoro::scenarios::test {

// Runs `program arguments` through the system's shell from `folder`, its standard output
// and error into out.txt and err.txt there; returns its exit status.
int runInFolder(const std::filesystem::path& folder, const std::filesystem::path& program,
                const std::string& arguments);

// A library file that is none of Kalmoro's: it loads, but lacks the five functions.
std::filesystem::path foreignLibrary();

void setEnvironment(const std::string& name, const std::string& value);

struct SuiteCounts {
    unsigned long long tests = 0;
    int failures = 0;
};

// Whether readSuite parses at all here: Linux reads the report with expat, Windows with
// nothing (the Windows toolchains have no XML parser packaged).
extern const bool kReadsXml;

// The first <testsuite>'s counts; nullopt when the report is not well-formed XML.
std::optional<SuiteCounts> readSuite(const std::string& junit);

}  // namespace kalmoro::scenarios::test
