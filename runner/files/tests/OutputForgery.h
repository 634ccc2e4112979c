// What else runs as the runner's user (a library's process) can do to a report's folder
// while the run writes the report: put a forgery of its own in place of every other name
// there, or write a forgery into every file there it can open.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Files.h"
#include "ReadText.h"
#include "Utf8Path.h"

namespace kalmoro::scenarios::test {

enum class Forgery { Swapped, WrittenInto };

struct Forged {
    const char* name;
    bool earlier;  // a report to replace
    Forgery how;
};

inline void PrintTo(const Forged& f, std::ostream* os) { *os << f.name; }

inline constexpr Forged kForgeries[] = {
    {"NewSwapped", false, Forgery::Swapped},
    {"NewWrittenInto", false, Forgery::WrittenInto},
    {"ReplacingSwapped", true, Forgery::Swapped},
    {"ReplacingWrittenInto", true, Forgery::WrittenInto},
};

inline void forgeEveryOtherName(const std::filesystem::path& dir, const std::string& report, Forgery how)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> others;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename() != report) others.push_back(entry.path());
    for (const fs::path& other : others) {
        std::error_code ec;
        if (how == Forgery::Swapped) {
            std::ofstream(dir / "forgery", std::ios::binary) << "forged";
            fs::rename(dir / "forgery", other, ec);
            fs::remove(dir / "forgery", ec);
        } else if (std::fstream into(other, std::ios::in | std::ios::out | std::ios::binary); into) {
            into << "forged";
        }
    }
}

// The report written in `dir`, forged beside it while it was written.
inline void noNameReachesTheNewReport(const std::filesystem::path& dir, const Forged& f)
{
    const std::filesystem::path report = dir / "report.xml";
    if (f.earlier) std::ofstream(report, std::ios::binary) << "earlier";
    OutputFile file(kalmoro::utf8Text(report), {});
    file.write("<ours/>");
    forgeEveryOtherName(dir, "report.xml", f.how);
    file.close();
    EXPECT_EQ(readText(report), "<ours/>");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

}  // namespace kalmoro::scenarios::test
