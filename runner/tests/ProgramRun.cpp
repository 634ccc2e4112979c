/*
 * Cuts a command line into words, hands output back up to the end of a line, and runs a program to
 * its end. Bytes that readMore put into pending_ past one answer stay there for the next
 * readUntil.
 */
#include "ProgramRun.h"

#include <utility>

namespace kalmoro::scenarios::test {

std::string Started::readUntil(const std::string& text)
{
    for (;;) {
        const auto at = text.empty() ? std::string::npos : pending_.find(text);
        // The line end is sought from the text on: with "a\nbc" pending and "b" asked, reading
        // goes on until the line "bc" is ended.
        const auto end = at == std::string::npos ? std::string::npos : pending_.find('\n', at);
        if (end != std::string::npos) {
            std::string read = pending_.substr(0, end + 1);
            pending_.erase(0, end + 1);
            return read;
        }
        if (!readMore()) return std::exchange(pending_, {});
    }
}

std::vector<std::string> words(const std::string& arguments)
{
    std::vector<std::string> out;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : arguments) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) out.push_back(std::move(word));
            // A moved-from string holds an unspecified value, so it is emptied before the next
            // word begins.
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
