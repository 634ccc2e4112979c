// The scenario file: accounts to log in with and, under each, the steps to take and what
// each must bring. Plain UTF-8 text, one setting or step a line; see the README.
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

// A text the window shows, as a scenario expects it.
struct Expected {
    enum class Kind {
        Exactly,     // "" stands for nothing shown
        StartsWith,  // written with a '*' at its end
        Some,        // anything but nothing
        Any,         // not judged: only the library's promises and that it returned
    };
    Kind kind = Kind::Exactly;
    std::string text;

    bool matches(std::string_view shown) const;
    // As a difference message shows it: "none", "any", "some", "\"text\"", "\"text*\"".
    std::string describe() const;
    bool operator==(const Expected&) const = default;
};

// What the window's login fields hold.
struct LoginSettings {
    std::string login;
    std::string password;  // never printed
    std::string identifier;
    std::int32_t branch = 1;
    bool doctor = false;
    bool operator==(const LoginSettings&) const = default;
};

// A login step's own settings, as its line gives them over the account's (KEY=VALUE).
struct StepSettings {
    std::optional<std::string> login;
    std::optional<std::string> password;  // never printed
    std::string passwordEnv;              // the variable `password` was read from; empty when written out
    std::optional<std::string> identifier;
    std::optional<std::string> branch;  // as typed into the field
    std::optional<bool> doctor;
    bool operator==(const StepSettings&) const = default;
};

// The number a branch typed into the field becomes once it loses the focus (0 becomes 1,
// 17 becomes 16); nullopt when the text is no whole number.
std::optional<std::int32_t> typedBranch(std::string_view typed);

// The account's settings with a step's own over them.
LoginSettings withOwn(LoginSettings account, const StepSettings& own);

struct Step {
    enum class Kind { Login, Check, Logout, Wait };
    Kind kind = Kind::Check;
    int line = 0;

    // Login: the account's settings with the step's own over them, and the message the
    // window shows after "Zaloguj".
    LoginSettings settings;
    StepSettings own;
    Expected message;

    // Check: the PESEL field's text, and the answer expected.
    std::string text;
    Expected status;                                // the memo's first line
    Expected names;                                 // "Imię Nazwisko" as the memo shows them
    std::optional<std::vector<std::string>> notes;  // note codes in the confirmation, in order; nullopt: any
    std::optional<bool> confirmation;               // nullopt: any

    // Wait: how long, with the library left as it is.
    int seconds = 0;

    // The logout an account of login and checks alone ends with: a row only when it fails.
    bool implicit = false;

    // Which time over this is of its account's steps (--soak): its row names it from the second on.
    int pass = 1;

    bool operator==(const Step&) const = default;
};

struct Account {
    int line = 0;
    std::string name;  // letters, digits, '.', '_', '-': it names the saved files
    LoginSettings settings;
    std::string passwordEnv;  // the variable the password was read from; empty when written out
    Expected loginResult{Expected::Kind::Exactly, kLoggedIn};
    std::vector<Step> steps;
    bool operator==(const Account&) const = default;
};

struct ScenarioFile {
    std::vector<Account> accounts;
    bool operator==(const ScenarioFile&) const = default;
};

// Makes an account's steps as written the steps it runs: an account of checks alone (or of
// none) takes a login first (the account's settings, its login-result, its own line) and a
// quiet logout last.
void addImpliedSteps(Account& account);

inline constexpr int kMaxWaitSeconds = 24 * 60 * 60;

// What is wrong with a file, at which line (0: the file as a whole).
struct ScenarioFault {
    int line = 0;
    std::string what;
};

// A faulty file is told whole, so that one reading shows every fault: at most this many,
// the first by line, one a line.
inline constexpr std::size_t kMaxFaults = 20;

// The faults of a file; what() and line() are the first one's.
class ScenarioError : public std::runtime_error {
public:
    ScenarioError(int line, const std::string& what);
    ScenarioError(std::vector<ScenarioFault> faults, std::size_t found);
    int line() const { return faults_.front().line; }
    const std::vector<ScenarioFault>& faults() const { return faults_; }
    // How many the file has, of which faults() holds the first kMaxFaults.
    std::size_t found() const { return found_; }

private:
    std::vector<ScenarioFault> faults_;
    std::size_t found_;
};

// Looks up an environment variable (UTF-8); nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string&)>;

// Throws ScenarioError with the file's faults, the first fault of each line; nothing of a
// faulty file is returned.
ScenarioFile parseScenarios(std::string_view text, const Environment& environment);

}  // namespace kalmoro::scenarios
