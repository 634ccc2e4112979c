// The scenario file: accounts to log in with and, under each, the checks to make and what
// each must bring. Plain UTF-8 text, one setting a line; see the README.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kalmoro::scenarios {

inline constexpr char kLoggedIn[] = "Zalogowany.";

struct Check {
    int line = 0;
    std::string pesel;
    std::string status;  // the memo's first line; empty: none
    bool names = false;
    std::vector<std::string> notes;  // note codes in the confirmation ("DN", "UKR"), in order
    bool confirmation = false;
};

struct Account {
    int line = 0;
    std::string name;  // letters, digits, '.', '_', '-': it names the saved files
    std::string login;
    std::string password;  // never printed
    std::string identifier;
    std::int32_t branch = 0;
    bool doctor = false;
    std::string loginResult = kLoggedIn;  // the message the window shows after "Zaloguj"
    std::vector<Check> checks;
};

struct ScenarioFile {
    std::vector<Account> accounts;
};

// What is wrong with a file, at which line (0: the file as a whole).
class ScenarioError : public std::runtime_error {
public:
    ScenarioError(int line, const std::string& what);
    int line() const { return line_; }

private:
    int line_;
};

// Looks up an environment variable (UTF-8); nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string&)>;

// Throws ScenarioError at the first fault; nothing of a faulty file is returned.
ScenarioFile parseScenarios(std::string_view text, const Environment& environment);

// The file's bytes; throws ScenarioError(0, ...) when it cannot be read.
std::string readScenarioFile(const std::string& path);

}  // namespace kalmoro::scenarios
