/*
 * Splits a command line in one pass and waits on a temporary Started, so the program has ended
 * when its status is returned.
 */
#include "ProgramRun.h"

namespace kalmoro::scenarios::test {

std::vector<std::string> words(const std::string& arguments)
{
    std::vector<std::string> out;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : arguments) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone opens a word, so `""` yields an empty argument.
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) out.push_back(std::move(word));
            // A moved-from string's value is unspecified, so it is cleared.
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) out.push_back(std::move(word));
    return out;
}

int runInFolder(const std::filesystem::path& folder, const std::filesystem::path& program,
                const std::string& arguments)
{
    return Started(folder, program, Launch{words(arguments)}).wait();
}

}  // namespace kalmoro::scenarios::test
