// The README and the zips' README.txt list the stand-in's numbers as its table of cases has
// them, row for row.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Cases.h"

namespace kalmoro::sim::test {
namespace {

// A file that cannot be opened fails the test here but still yields an empty list, so the
// comparison fails as well.
std::vector<std::string> linesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Binary mode keeps the carriage return of a CRLF file, so it is dropped here to let the
        // lines compare equal either way.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool startsWithPesel(const std::string& line, std::size_t at)
{
    // Eleven digits and the blank after them: with at = 2 the line needs 14 characters, and the
    // blank is at index 13.
    if (line.size() < at + 12) return false;
    for (std::size_t i = at; i < at + 11; ++i)
        if (line[i] < '0' || line[i] > '9') return false;
    return line[at + 11] == ' ';
}

std::string readmeRow(const sim::Case& c)
{
    std::string row = "| " + std::string(c.pesel) + " | " + std::string(c.readme) + " |";
    // Made-up numbers are listed in a table with two columns, so their row ends here.
    if (!c.service) return row;
    if (c.imie.empty())
        row += " – |";
    else
        row += " " + std::string(c.imie) + " " + std::string(c.nazwisko) + (c.ownNames ? "*" : "") + " |";
    if (!c.statusCwu) return row + " none |";
    row += " " + std::to_string(*c.statusCwu);
    // The second figure follows the record's status: a row with status 2 and statusCwu 1 reads "1,
    // 0".
    if (!c.imie.empty()) row += c.status == 1 ? ", 1" : ", 0";
    if (c.note == sim::Note::Dn) row += " marked `ozn_rec=\"DN\"`";
    if (c.note == sim::Note::Ukr) row += ", UKR note";
    if (c.note == sim::Note::UkrIsolated) row += ", UKR and IZOLACJA DOMOWA notes";
    return row + " |";
}

TEST(StandInCases, ReadmeTablesListEveryCaseInOrder)
{
    std::vector<std::string> expected;
    for (const sim::Case& c : sim::kCases) expected.push_back(readmeRow(c));
    std::vector<std::string> shown;
    for (const std::string& line : linesOf(KALMORO_SOURCE_DIR "/README.md"))
        if (startsWithPesel(line, 2) && line.starts_with("| ")) shown.push_back(line);
    EXPECT_EQ(shown, expected);
}

TEST(StandInCases, PackageReadmeListsEveryCaseInOrder)
{
    std::vector<std::string> expected;
    for (const sim::Case& c : sim::kCases)
        expected.push_back("  " + std::string(c.pesel) + "   " + std::string(c.package));
    std::vector<std::string> shown;
    for (const std::string& line : linesOf(KALMORO_SOURCE_DIR "/packaging/README.txt.in"))
        if (line.starts_with("  ") && startsWithPesel(line, 2)) shown.push_back(line);
    EXPECT_EQ(shown, expected);
}

TEST(StandInCases, NumbersAreUniqueAndMadeUpOnesFollowTheService)
{
    bool madeUpSeen = false;
    for (std::size_t i = 0; i < sim::kCases.size(); ++i) {
        const sim::Case& c = sim::kCases[i];
        // findCase() can return only one row for a number, so with a duplicate one of the two
        // addresses differs.
        EXPECT_EQ(sim::findCase(c.pesel), &c) << c.pesel << " listed twice";
        EXPECT_EQ(c.pesel.starts_with("999999"), !c.service) << c.pesel;
        if (!c.service) madeUpSeen = true;
        // Once a made-up row has been seen, a service row after it fails, which keeps the two
        // groups apart.
        EXPECT_FALSE(madeUpSeen && c.service) << c.pesel << " after the made-up numbers";
    }
}

}  // namespace
}  // namespace kalmoro::sim::test
