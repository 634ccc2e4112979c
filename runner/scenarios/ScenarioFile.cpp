/*
 * Turns the text of a scenario file into accounts with settings and ordered steps, or throws one
 * error that carries the faults found in it. parseScenarios walks the lines and gathers the open
 * account in a Pending; finish closes it at the next account line or at the end of the text.
 * Settings may stand below the steps that use them, so each login step's final settings and
 * message are worked out in finish and not when its line is read. A fault in one line goes to
 * Faults and reading goes on; the throw comes at the end.
 */
#include "ScenarioFile.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <utility>

#include "OddzialRules.h"
#include "ScenarioLanguage.h"
#include "Utf8.h"

namespace kalmoro::scenarios {
namespace language {

// A text of blanks alone gives an empty view. The result points into the caller's text and owns
// nothing, so it must not outlive it.
std::string_view trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

bool validUtf8(std::string_view s)
{
    while (!s.empty()) {
        // A length of 0 is taken as a malformed start; otherwise the view shrinks by at least one
        // byte, so the loop ends. Empty text passes.
        const std::size_t length = kalmoro::firstUtf8Char(s).length;
        if (length == 0) return false;
        s.remove_prefix(length);
    }
    return true;
}

bool validName(std::string_view s)
{
    if (s.empty() || s.size() > 64 || s.front() == '.') return false;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// The word login opens both an account setting and a step, and the value decides which. "login"
// alone, "login | Witaj" and "login doctor=yes" are steps; "login jan" is the setting. Only the
// first word is searched for '=', so "login jan x=1" is still the setting, while a login name
// holding '=' in its first word is read as a step.
bool isLoginStep(std::string_view value)
{
    if (value.empty() || value.starts_with('|')) return true;
    const std::string_view first = value.substr(0, value.find_first_of(kBlanks));
    return first.find('=') != std::string_view::npos;
}

// Whole words are tested before the star: "any" matches whatever is shown, but "any*" asks for a
// text beginning with any. "Zalog*" becomes StartsWith with "Zalog", and "*" alone leaves an empty
// prefix, which every text matches.
Expected expectedText(std::string_view part, int line, std::string_view what)
{
    if (part.empty())
        throw ScenarioError(line, "the " + std::string(what) + " is empty (write - for none or any)");
    if (part == "-") return {};
    if (part == "any") return {Expected::Kind::Any, {}};
    if (part.ends_with('*')) return {Expected::Kind::StartsWith, std::string(part.substr(0, part.size() - 1))};
    return {Expected::Kind::Exactly, std::string(part)};
}

Expected expectedNames(std::string_view part, int line)
{
    if (part == "yes") return {Expected::Kind::Some, {}};
    if (part == "no") return {};
    // Refused here because expectedText, called next, would take "-" without complaint; "any", an
    // empty part and the names themselves are left to it.
    if (part == "-") throw ScenarioError(line, "names are yes, no, any or the names themselves, not -");
    return expectedText(part, line, "names");
}

// Three results must be kept apart: nullopt for any notes, an empty list for none, and otherwise
// the codes in the order written, repeats included. "A, B" gives A and B; "A,,B" and "A," are
// faults, since each leaves an empty code.
std::optional<std::vector<std::string>> expectedNotes(std::string_view part, int line)
{
    if (part.empty()) throw ScenarioError(line, "the note is empty (write - for none)");
    if (part == "any") return std::nullopt;
    std::vector<std::string> notes;
    if (part == "-") return notes;
    std::string_view codes = part;
    for (;;) {
        const auto comma = codes.find(',');
        const std::string_view code = trimmed(codes.substr(0, comma));
        // A code may hold blanks inside ("IZOLACJA DOMOWA"); those around it are dropped.
        if (code.empty())
            throw ScenarioError(line, "note codes are separated by commas: \"" + std::string(part) + "\"");
        notes.emplace_back(code);
        if (comma == std::string_view::npos) return notes;
        codes.remove_prefix(comma + 1);
    }
}

}  // namespace language

namespace {

using namespace language;

bool yesNo(std::string_view value, int line, std::string_view what)
{
    if (value == "yes") return true;
    if (value == "no") return false;
    throw ScenarioError(line, std::string(what) + " must be yes or no, not \"" +
                                  std::string(value) + "\"");
}

// Unlike yesNo, this has a third answer: nullopt, meaning that either outcome will do.
std::optional<bool> yesNoAny(std::string_view value, int line, std::string_view what)
{
    if (value == "any") return std::nullopt;
    if (value == "yes") return true;
    if (value == "no") return false;
    throw ScenarioError(line, std::string(what) + " must be yes, no or any, not \"" +
                                  std::string(value) + "\"");
}

// Empty parts are kept, so the number of parts is the number of bars plus one: "a||b" gives "a",
// "" and "b". Quotes mean nothing here, which is why parseCheck takes a quoted text off first.
std::vector<std::string_view> splitBars(std::string_view s)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto bar = s.find('|');
        parts.push_back(trimmed(s.substr(0, bar)));
        if (bar == std::string_view::npos) return parts;
        s.remove_prefix(bar + 1);
    }
}

// A text in double quotes, with \" and \\ inside it; `s` is left after the closing quote.
std::string takeQuoted(std::string_view& s, int line)
{
    std::string out;
    // Starts past the opening quote, which the caller has already seen at s[0].
    std::size_t i = 1;
    for (; i < s.size() && s[i] != '"'; ++i) {
        // Steps over the backslash so that the character after it is added and cannot end the
        // text. A backslash before anything else stays: \n remains two characters.
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) ++i;
        out += s[i];
    }
    // The loop ran out without an unescaped quote, as it does for "abc\" where the last quote is
    // escaped.
    if (i >= s.size()) throw ScenarioError(line, "a quoted text has no closing \"");
    s.remove_prefix(i + 1);
    return out;
}

// Reads the text checked, then the four parts of the answer. Both branches below leave `rest`
// either empty or starting at the bar after the text, so one split serves both. Quoting lets the
// text hold bars and keeps its outer blanks; an unquoted text ends at the first bar and is
// trimmed.
Step parseCheck(std::string_view value, int line)
{
    Step c;
    c.kind = Step::Kind::Check;
    c.line = line;
    std::string_view rest = value;
    bool answered = false;  // a bar follows the text
    if (rest.starts_with('"')) {
        c.text = takeQuoted(rest, line);
        rest = trimmed(rest);
        if (!rest.empty() && !rest.starts_with('|'))
            throw ScenarioError(line, "a quoted text is followed by | and the answer expected");
        answered = !rest.empty();
    } else {
        const auto bar = rest.find('|');
        c.text = trimmed(rest.substr(0, bar));
        answered = bar != std::string_view::npos;
        rest = answered ? rest.substr(bar) : std::string_view{};
    }
    // substr(1) drops the bar after the text, which would otherwise add an empty first part. With
    // no bar at all there are no parts, and the message below counts one: the text itself.
    const auto parts = answered ? splitBars(rest.substr(1)) : std::vector<std::string_view>{};
    if (parts.size() != 4)
        throw ScenarioError(line, "a check has five parts: PESEL | status line, - or any | names "
                                  "yes/no/any or the names | note codes, - or any | confirmation "
                                  "yes/no/any; this one has " +
                                      std::to_string(parts.size() + 1));
    c.status = expectedText(parts[0], line, "status line");
    c.names = expectedNames(parts[1], line);
    c.notes = expectedNotes(parts[2], line);
    c.confirmation = yesNoAny(parts[3], line, "confirmation");
    // An optional holding nothing does not equal false, so notes together with confirmation "any"
    // are allowed; only an explicit "no" contradicts them.
    if (c.notes && !c.notes->empty() && c.confirmation == false)
        throw ScenarioError(line, "notes are read from the confirmation, and none is expected");
    return c;
}

// Widens each char to one UTF-16 unit for oddzial::wholeNumber. The range is not checked here;
// branchNumber does that for an account's setting.
std::optional<std::int32_t> wholeBranch(std::string_view value)
{
    const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return c > 0; });
    return ascii ? oddzial::wholeNumber(std::u16string(value.begin(), value.end())) : std::nullopt;
}

// An account's branch must lie between oddzial's minimum and maximum. A login step's branch
// (asTyped) stands for what is typed into the field, so any whole number is accepted and
// typedBranch's result is returned without a range check.
std::int32_t branchNumber(std::string_view value, int line, bool asTyped)
{
    const std::optional<std::int32_t> number = asTyped ? typedBranch(value) : wholeBranch(value);
    if (number && asTyped) return *number;
    if (!number || *number < oddzial::minimum || *number > oddzial::maximum)
        throw ScenarioError(line, std::string("branch must be a ") + (asTyped ? "whole number" : "number from " +
                                      std::to_string(oddzial::minimum) + " to " +
                                      std::to_string(oddzial::maximum)) +
                                      ", not \"" + std::string(value) + "\"");
    return *number;
}

// One KEY=VALUE as written, quotes removed. The key is not checked until ownSettings reads it.
struct Override {
    std::string key;
    std::string value;
};

// "login KEY=VALUE ... | MESSAGE": the step's own settings and, after the bar, its message.
std::vector<Override> parseOverrides(std::string_view& value, int line)
{
    // `value` is consumed as settings are read: on return it is empty or starts with the bar, and
    // the caller relies on this to find the message.
    std::vector<Override> overrides;
    for (;;) {
        value = trimmed(value);
        if (value.empty() || value.starts_with('|')) return overrides;
        const auto equals = value.find('=');
        const std::string key(value.substr(0, equals));
        // The key runs to the next '=', so a blank in it betrays a word with no '=' of its own. In
        // "doctor=yes jan login=x" the second key would be "jan login", which is refused.
        if (equals == std::string_view::npos || key.find_first_of(kBlanks) != std::string::npos)
            throw ScenarioError(line, "a login step's settings are KEY=VALUE, not \"" + std::string(value) + "\"");
        value.remove_prefix(equals + 1);
        std::string setting;
        if (value.starts_with('"')) {
            setting = takeQuoted(value, line);
        } else {
            // An unquoted setting ends at a blank or a bar, so one that holds either must be
            // quoted. "login=" gives an empty setting, which is not a fault.
            const auto end = value.find_first_of(" \t|");
            setting = value.substr(0, end);
            value.remove_prefix(end == std::string_view::npos ? value.size() : end);
        }
        overrides.push_back({key, std::move(setting)});
    }
}

// The account being read, with what cannot be settled until its last line is known. The step
// numbers used below are indexes into account.steps as written, before any implied login is put in
// front.
struct Pending {
    Account account;
    // Setting keys seen so far. A key is entered before its value is read, so a faulty branch is
    // reported once and not also as missing.
    std::set<std::string> keys;
    // Shared by password and password-env, which are two ways to give the same thing: exactly one
    // of them must appear.
    bool hasPassword = false;
    // By step: its own settings, and whether it names its message.
    std::map<std::size_t, std::vector<Override>> overrides;
    std::set<std::size_t> messageGiven;
};

// A variable that is not set is a fault, but one set to an empty text is accepted. The message
// names the variable, not its contents.
std::string secretFrom(const Environment& environment, std::string_view name, int line)
{
    if (name.empty()) throw ScenarioError(line, "password-env names no variable");
    auto secret = environment(std::string(name));
    if (!secret)
        throw ScenarioError(line, "environment variable " + std::string(name) + " is not set");
    return std::move(*secret);
}

// A login step's KEY=VALUE in the order written: a later one of a key wins.
StepSettings ownSettings(const std::vector<Override>& overrides, int line, const Environment& environment)
{
    // A field left unset means that the account's value holds, as withOwn applies it.
    StepSettings own;
    for (const Override& o : overrides) {
        if (o.key == "login") {
            own.login = o.value;
        } else if (o.key == "password") {
            own.password = o.value;
            // Forgets the variable of an earlier password-env, so that passwordEnv does not name a
            // source the password no longer comes from.
            own.passwordEnv.clear();
        } else if (o.key == "password-env") {
            own.password = secretFrom(environment, o.value, line);
            own.passwordEnv = o.value;
        } else if (o.key == "identifier") {
            own.identifier = o.value;
        } else if (o.key == "branch") {
            // Called only for its throw. The text is kept as written, and withOwn works out the
            // number from it later.
            branchNumber(o.value, line, true);
            own.branch = o.value;
        } else if (o.key == "doctor") {
            own.doctor = yesNo(o.value, line, "doctor");
        } else {
            throw ScenarioError(line, "a login step has no setting \"" + o.key + "\"");
        }
    }
    return own;
}

// The faults found, the first kMaxFaults by line kept.
class Faults {
public:
    void add(const ScenarioError& e)
    {
        ++found_;
        const ScenarioFault fault{e.line(), e.what()};
        kept_.insert(std::upper_bound(kept_.begin(), kept_.end(), fault,
                                      [](const ScenarioFault& a, const ScenarioFault& b) { return a.line < b.line; }),
                     fault);
        // Drops the fault with the highest line. found_ still counts it, so the error can tell how
        // many there were.
        if (kept_.size() > kMaxFaults) kept_.pop_back();
    }
    void throwAny()
    {
        if (found_ > 0) throw ScenarioError(std::move(kept_), found_);
    }

private:
    std::vector<ScenarioFault> kept_;
    std::size_t found_ = 0;
};

// Closes an account: reports missing settings, completes its login steps and moves it into the
// file. It moves out of `p`, so it must run once per Pending. The account is added even when it
// has faults, which keeps "names no account" for files with no account line.
void finish(Pending& p, ScenarioFile& file, const Environment& environment, Faults& faults)
{
    Account& a = p.account;
    for (const char* key : {"login", "identifier", "branch"})
        if (!p.keys.contains(key))
            faults.add(ScenarioError(a.line, "account " + a.name + " has no " + key));
    if (!p.hasPassword)
        faults.add(ScenarioError(a.line, "account " + a.name + " has no password or password-env"));
    for (std::size_t i = 0; i < a.steps.size(); ++i) {
        Step& s = a.steps[i];
        if (s.kind != Step::Kind::Login) continue;
        if (!p.messageGiven.contains(i)) s.message = a.loginResult;
        if (const auto own = p.overrides.find(i); own != p.overrides.end()) {
            // Caught per step, so one bad step does not hide the faults of those after it.
            try {
                s.own = ownSettings(own->second, s.line, environment);
            } catch (const ScenarioError& e) {
                faults.add(e);
            }
        }
        s.settings = withOwn(a.settings, s.own);
    }
    // Must follow the loop: an implied login goes in at the front and would shift the indexes that
    // messageGiven and overrides use.
    addImpliedSteps(a);
    file.accounts.push_back(std::move(p.account));
}

}  // namespace

// The number the field holds once it loses focus: what oddzial::afterFocusLost puts in its place,
// or the typed number where that gives nothing. A text that is no whole number gives nullopt.
std::optional<std::int32_t> typedBranch(std::string_view typed)
{
    const std::optional<std::int32_t> number = wholeBranch(typed);
    if (!number) return std::nullopt;
    return oddzial::afterFocusLost(std::u16string(typed.begin(), typed.end())).value_or(*number);
}

LoginSettings withOwn(LoginSettings settings, const StepSettings& own)
{
    if (own.login) settings.login = *own.login;
    if (own.password) settings.password = *own.password;
    if (own.identifier) settings.identifier = *own.identifier;
    // ownSettings has already refused a branch that is no whole number, so for parsed steps the
    // fallback to the minimum is not reached.
    if (own.branch) settings.branch = typedBranch(*own.branch).value_or(oddzial::minimum);
    if (own.doctor) settings.doctor = *own.doctor;
    return settings;
}

// An account that lists only checks, or nothing at all, gets a login before them and a logout
// after them. A single login, logout or wait of its own turns this off, and the author's order
// stands. Both added steps carry the account's line, and a second call changes nothing.
void addImpliedSteps(Account& a)
{
    if (!std::all_of(a.steps.begin(), a.steps.end(), [](const Step& s) { return s.kind == Step::Kind::Check; }))
        return;
    Step login;
    login.kind = Step::Kind::Login;
    login.line = a.line;
    login.settings = a.settings;
    login.message = a.loginResult;
    a.steps.insert(a.steps.begin(), login);
    Step logout;
    logout.kind = Step::Kind::Logout;
    logout.line = a.line;
    logout.implicit = true;
    a.steps.push_back(logout);
}

ScenarioError::ScenarioError(int line, const std::string& what)
    : std::runtime_error(what), faults_{{line, what}}, found_(1)
{
}

// The base class is initialised before the members, so the first fault's text is copied for what()
// before the vector is moved away.
ScenarioError::ScenarioError(std::vector<ScenarioFault> faults, std::size_t found)
    : std::runtime_error(faults.empty() ? std::string() : faults.front().what), faults_(std::move(faults)),
      found_(found)
{
    if (faults_.empty()) faults_.push_back({0, what()});
}

ScenarioFile parseScenarios(std::string_view text, const Environment& environment)
{
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first key.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    ScenarioFile file;
    std::optional<Pending> pending;
    std::set<std::string> names;
    Faults faults;
    bool outside = false;  // a line came before any account
    int line = 0;
    while (!text.empty()) {
        // Counted before any test, so blank lines and remarks count too and the numbers match an
        // editor's.
        ++line;
        const auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // The text is moved past this line before parsing, so a throw or a continue below cannot
        // read the same line again. A last line without a line feed takes all that is left.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        // Each line has its own try: a fault costs that line alone, and the next is read as usual.
        try {
            if (!validUtf8(raw)) throw ScenarioError(line, "the line is not UTF-8 text");
            if (raw.find('\0') != std::string_view::npos) throw ScenarioError(line, "the line holds a NUL");
            const std::string_view content = trimmed(raw);
            if (content.empty() || content.front() == '#') continue;

            const auto space = content.find_first_of(kBlanks);
            const std::string key(content.substr(0, space));
            const std::string_view value =
                space == std::string_view::npos ? std::string_view{} : trimmed(content.substr(space));

            if (key == "account") {
                // Closes the previous account before emplace replaces it.
                if (pending) finish(*pending, file, environment, faults);
                // Opened even with a faulty name, so that its lines are read as its own.
                pending.emplace();
                pending->account.line = line;
                pending->account.name = value;
                if (!validName(value))
                    throw ScenarioError(line, "an account's name is 1 to 64 letters, digits, '.', '_' "
                                              "or '-' (not starting with '.'), not \"" +
                                                  std::string(value) + "\"");
                if (!names.insert(std::string(value)).second)
                    throw ScenarioError(line, "account " + std::string(value) + " is named twice");
                continue;
            }
            // The lines up to the first account are one fault, told at the first of them.
            if (!pending && !std::exchange(outside, true))
                throw ScenarioError(line, "\"" + key + "\" comes before any account");
            if (!pending) continue;
            Account& a = pending->account;
            if (key == "check") {
                a.steps.push_back(parseCheck(value, line));
                continue;
            }
            // A login that is not a step falls through to the settings below.
            if (key == "login" && isLoginStep(value)) {
                Step login;
                login.kind = Step::Kind::Login;
                login.line = line;
                std::string_view rest = value;
                std::vector<Override> own = parseOverrides(rest, line);
                if (rest.starts_with('|')) {
                    login.message = expectedText(trimmed(rest.substr(1)), line, "login message");
                    // The size before push_back is the index this step is about to get. It is
                    // noted only after expectedText has succeeded, so a faulty line leaves no mark
                    // for the next step to inherit.
                    pending->messageGiven.insert(a.steps.size());
                }
                pending->overrides[a.steps.size()] = std::move(own);
                a.steps.push_back(std::move(login));
                continue;
            }
            if (key == "logout") {
                if (!value.empty()) throw ScenarioError(line, "logout takes nothing after it");
                Step logout;
                logout.kind = Step::Kind::Logout;
                logout.line = line;
                a.steps.push_back(logout);
                continue;
            }
            if (key == "wait") {
                Step wait;
                wait.kind = Step::Kind::Wait;
                wait.line = line;
                const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), wait.seconds);
                // from_chars stops at the first character it cannot use, so "5s" is caught by the
                // pointer falling short of the end, and a number too large by the error code.
                if (value.empty() || ec != std::errc{} || ptr != value.data() + value.size() ||
                    wait.seconds < 0 || wait.seconds > kMaxWaitSeconds)
                    throw ScenarioError(line, "wait takes seconds from 0 to " + std::to_string(kMaxWaitSeconds) +
                                                  ", not \"" + std::string(value) + "\"");
                a.steps.push_back(wait);
                continue;
            }
            // The two password keys are let through because the hasPassword test below also
            // catches one of each, which comparing keys would miss.
            if (!pending->keys.insert(key).second && key != "password" && key != "password-env")
                throw ScenarioError(line, key + " is given twice in account " + a.name);
            if (key == "login") {
                a.settings.login = value;
            } else if (key == "password" || key == "password-env") {
                if (pending->hasPassword)
                    throw ScenarioError(line, "account " + a.name + " has its password twice");
                // Set before the variable is read, so an unset variable is not followed by a
                // second fault about a missing password.
                pending->hasPassword = true;
                a.settings.password = key == "password" ? std::string(value) : secretFrom(environment, value, line);
                if (key == "password-env") a.passwordEnv = value;
            } else if (key == "identifier") {
                a.settings.identifier = value;
            } else if (key == "branch") {
                a.settings.branch = branchNumber(value, line, false);
            } else if (key == "doctor") {
                a.settings.doctor = yesNo(value, line, "doctor");
            } else if (key == "login-result") {
                a.loginResult = expectedText(value, line, "login-result");
            } else {
                throw ScenarioError(line, "unknown setting \"" + key + "\"");
            }
        } catch (const ScenarioError& e) {
            faults.add(e);
        }
    }
    // No account line follows the last account, so it is closed here.
    if (pending) finish(*pending, file, environment, faults);
    if (file.accounts.empty()) faults.add(ScenarioError(0, "the file names no account"));
    // Throws if anything was found, so a caller gets a file only when no line had a fault.
    faults.throwAny();
    return file;
}

// Exactly with an empty text matches only when nothing is shown, which describe() calls none. Some
// needs at least one character, whatever it is.
bool Expected::matches(std::string_view shown) const
{
    switch (kind) {
    case Kind::Exactly: return shown == text;
    case Kind::StartsWith: return shown.starts_with(text);
    case Kind::Some: return !shown.empty();
    case Kind::Any: return true;
    }
    return false;
}

std::string Expected::describe() const
{
    switch (kind) {
    case Kind::Exactly: return text.empty() ? "none" : "\"" + text + "\"";
    case Kind::StartsWith: return "\"" + text + "*\"";
    case Kind::Some: return "some";
    case Kind::Any: return "any";
    }
    return {};
}

}  // namespace kalmoro::scenarios
