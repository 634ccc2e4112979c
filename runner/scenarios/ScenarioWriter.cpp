#include "ScenarioWriter.h"

#include <stdexcept>
#include <utility>

#include "OddzialRules.h"
#include "ScenarioLanguage.h"
#include "Utf8.h"

namespace kalmoro::scenarios {
namespace {

using namespace language;

// Messages name what cannot be held, never the value: it may be a password.
[[noreturn]] void cannotHold(const std::string& what)
{
    throw std::invalid_argument("the scenario language cannot hold " + what);
}

bool blank(char c) { return kBlanks.find(c) != std::string_view::npos; }
bool control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// What the reader takes of any line, comments included.
void checkLineText(std::string_view line)
{
    if (line.find('\n') != std::string_view::npos) cannotHold("a line break in a text");
    if (line.find('\0') != std::string_view::npos) cannotHold("a NUL in a text");
    if (!validUtf8(line)) cannotHold("bytes that are not UTF-8");
}

// The lines written so far, and the number of the next.
class Lines {
public:
    explicit Lines(int first) : next_(first) {}

    // A setting or a step; the number of its line. The reader drops the blanks around a line
    // and a CR at its end, so a value that ends so would read back without them.
    int add(const std::string& line)
    {
        checkLineText(line);
        if (trimmed(line) != line || line.ends_with('\r')) cannotHold("a blank or a CR at the end of a value");
        text_ += line + '\n';
        return next_++;
    }
    void comment(std::string_view text)
    {
        const std::string lines = commentLines(text);
        text_ += lines;
        for (char c : lines) next_ += c == '\n' ? 1 : 0;
    }
    void gap()
    {
        text_ += '\n';
        ++next_;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    int next_;
};

std::string quoted(std::string_view text)
{
    return needsQuotes(text) ? "\"" + escapedText(text) + "\"" : std::string(text);
}

// A value that is the rest of its line, as `login NAME` or `login-result TEXT`.
std::string restOfLine(std::string_view value, const char* what)
{
    if (trimmed(value) != value) cannotHold(std::string("blanks around ") + what);
    return std::string(value);
}

// "key value", or "key" alone for an empty value, which the reader takes as empty.
std::string setting(const char* key, std::string_view value, const char* what)
{
    return value.empty() ? std::string(key) : std::string(key) + " " + restOfLine(value, what);
}

// An expectation as its part of a line, before the reader's own check that it reads back.
std::string partOf(const Expected& e, bool names)
{
    switch (e.kind) {
    case Expected::Kind::Exactly: return e.text.empty() ? (names ? "no" : "-") : e.text;
    case Expected::Kind::StartsWith: return e.text + "*";
    case Expected::Kind::Some: return "yes";
    case Expected::Kind::Any: return "any";
    }
    return {};
}

enum class Place {
    LineEnd,  // a login's message, login-result: the rest of the line, bars included
    Bar,      // a check's status or names, between bars
};

template <typename Read>
bool readsBack(const std::string& part, Place place, const Read& read)
{
    if (trimmed(part) != part || (place == Place::Bar && part.find('|') != std::string::npos)) return false;
    try {
        return read(part);
    } catch (const ScenarioError&) {
        return false;
    }
}

bool holds(const Expected& e, ShownPart part, Place place)
{
    const bool names = part == ShownPart::Names;
    return readsBack(partOf(e, names), place, [&](const std::string& p) {
        return (names ? expectedNames(p, 0) : expectedText(p, 0, "")) == e;
    });
}

std::string expected(const Expected& e, ShownPart part, Place place, const char* what)
{
    if (!holds(e, part, place)) cannotHold(std::string("this ") + what + ": " + e.describe());
    return partOf(e, part == ShownPart::Names);
}

std::string notesOf(const std::optional<std::vector<std::string>>& notes)
{
    if (!notes) return "any";
    if (notes->empty()) return "-";
    std::string out;
    for (const std::string& n : *notes) out += (out.empty() ? "" : ",") + n;
    return out;
}

bool notesHeld(const std::optional<std::vector<std::string>>& notes)
{
    return readsBack(notesOf(notes), Place::Bar, [&](const std::string& p) { return expectedNotes(p, 0) == notes; });
}

// The longest prefix of a text the window showed that holds no bar, no control character
// and no byte that is not UTF-8, less the blanks at its end; and whether it is all of it.
std::pair<std::string, bool> plainPrefix(std::string_view shown)
{
    std::size_t end = 0;
    while (end < shown.size() && shown[end] != '|' && !control(shown[end])) {
        const std::size_t length = kalmoro::firstUtf8Char(shown.substr(end)).length;
        if (length == 0) break;
        end += length;
    }
    std::string text(shown.substr(0, end));
    bool whole = end == shown.size();
    while (!text.empty() && blank(text.back())) {
        text.pop_back();
        whole = false;
    }
    return {std::move(text), whole};
}

std::string yesNoAny(const std::optional<bool>& value) { return !value ? "any" : *value ? "yes" : "no"; }

std::string ownSettings(const LoginSettings& account, const Step& s)
{
    const StepSettings& own = s.own;
    std::string out;
    const auto add = [&](const char* key, std::string_view value) {
        out += std::string(" ") + key + "=" + quoted(value);
    };
    if (own.login) add("login", *own.login);
    if (!own.passwordEnv.empty()) {
        if (!own.password) cannotHold("a password-env without its password");
        add("password-env", own.passwordEnv);
    } else if (own.password) {
        add("password", *own.password);
    }
    if (own.identifier) add("identifier", *own.identifier);
    if (own.branch) {
        if (!typedBranch(*own.branch)) cannotHold("a branch that is no whole number");
        add("branch", *own.branch);
    }
    if (own.doctor) add("doctor", *own.doctor ? "yes" : "no");
    if (withOwn(account, own) != s.settings)
        cannotHold("a login whose settings are not the account's with its own over them");
    return out;
}

std::string stepLine(const Account& a, const Step& s)
{
    if (s.pass != 1) cannotHold("a step of --soak's later passes");
    switch (s.kind) {
    case Step::Kind::Check:
        if (s.notes && !s.notes->empty() && s.confirmation == false) cannotHold("notes without a confirmation");
        if (!notesHeld(s.notes)) cannotHold("these note codes");
        return "check " + quoted(s.text) + " | " + expected(s.status, ShownPart::Status, Place::Bar, "status") + " | " +
               expected(s.names, ShownPart::Names, Place::Bar, "names") + " | " + notesOf(s.notes) + " | " +
               yesNoAny(s.confirmation);
    case Step::Kind::Login:
        return "login" + ownSettings(a.settings, s) + " | " +
               expected(s.message, ShownPart::Message, Place::LineEnd, "login message");
    case Step::Kind::Logout: return "logout";
    case Step::Kind::Wait:
        if (s.seconds < 0 || s.seconds > kMaxWaitSeconds) cannotHold("a wait of " + std::to_string(s.seconds) + " s");
        return "wait " + std::to_string(s.seconds);
    }
    return {};
}

// What a step's line holds of it, as the reader makes the step again.
Step asWritten(const Step& s)
{
    Step w;
    w.kind = s.kind;
    switch (s.kind) {
    case Step::Kind::Check:
        w.text = s.text;
        w.status = s.status;
        w.names = s.names;
        w.notes = s.notes;
        w.confirmation = s.confirmation;
        break;
    case Step::Kind::Login:
        w.settings = s.settings;
        w.own = s.own;
        w.message = s.message;
        break;
    case Step::Kind::Wait: w.seconds = s.seconds; break;
    case Step::Kind::Logout: break;
    }
    return w;
}

void writeSettings(Account& a, Lines& out)
{
    if (!validName(a.name)) cannotHold("this account's name");
    a.line = out.add("account " + a.name);
    const LoginSettings& s = a.settings;
    if (isLoginStep(s.login)) cannotHold("an account's login that reads as a login step");
    out.add(setting("login", s.login, "a login"));
    if (a.passwordEnv.empty())
        out.add(setting("password", s.password, "a password"));
    else
        out.add(setting("password-env", a.passwordEnv, "a password-env"));
    out.add(setting("identifier", s.identifier, "an identifier"));
    if (s.branch < oddzial::minimum || s.branch > oddzial::maximum)
        cannotHold("an account's branch " + std::to_string(s.branch));
    out.add("branch " + std::to_string(s.branch));
    out.add(std::string("doctor ") + (s.doctor ? "yes" : "no"));
}

// The steps as written, each given the line it is written on; then the check that the
// language makes of them exactly the account's steps.
void layOutSteps(Account& a, Lines& out)
{
    const bool implied = !a.steps.empty() && a.steps.back().implicit;
    if (implied && (a.steps.size() < 2 || a.steps.front().kind != Step::Kind::Login))
        cannotHold("a quiet logout without the login the language adds");
    Account read = a;
    read.steps.clear();
    if (implied) {
        read.loginResult = a.steps.front().message;
        out.add("login-result " + expected(read.loginResult, ShownPart::Message, Place::LineEnd, "login-result"));
    }
    for (std::size_t i = implied ? 1 : 0; i < a.steps.size() - (implied ? 1 : 0); ++i) {
        read.steps.push_back(asWritten(a.steps[i]));
        read.steps.back().line = out.add(stepLine(a, a.steps[i]));
    }
    addImpliedSteps(read);
    if (read.steps.size() != a.steps.size())
        cannotHold(implied ? "a login and logout added to steps other than checks alone"
                           : "checks alone without the login and logout the language adds");
    for (std::size_t i = 0; i < a.steps.size(); ++i) {
        Step mine = a.steps[i];
        mine.line = read.steps[i].line;
        if (mine != read.steps[i]) cannotHold("step " + std::to_string(i + 1) + " of account " + a.name + " as it is");
    }
    a.steps = std::move(read.steps);
}

std::string lay(ScenarioFile& file, std::string_view heading)
{
    Lines out(1);
    if (!heading.empty()) out.comment(heading);
    for (Account& a : file.accounts) {
        if (&a != &file.accounts.front()) out.gap();
        writeSettings(a, out);
        layOutSteps(a, out);
    }
    return out.text();
}

}  // namespace

std::string writeScenarios(const ScenarioFile& file, std::string_view heading)
{
    ScenarioFile copy = file;
    return lay(copy, heading);
}

void numberLines(ScenarioFile& file, std::string_view heading) { lay(file, heading); }

std::string writeSteps(const Account& account)
{
    Account copy = account;
    Lines out(1);
    layOutSteps(copy, out);
    return out.text();
}

std::string commentLines(std::string_view text)
{
    std::string out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        checkLineText(line);
        out += "# " + std::string(line) + "\n";
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return out;
}

bool needsQuotes(std::string_view text)
{
    return text.empty() || text.find_first_of(" \t\"\\|") != std::string_view::npos;
}

std::string escapedText(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

Expected expectedAsShown(std::string_view shown, ShownPart part)
{
    if (shown.empty()) return {};
    auto [text, whole] = plainPrefix(shown);
    if (!text.empty() && blank(text.front())) return {Expected::Kind::StartsWith, {}};
    const Expected exactly{Expected::Kind::Exactly, text};
    if (whole && holds(exactly, part, Place::Bar)) return exactly;
    return {Expected::Kind::StartsWith, std::move(text)};
}

std::optional<std::vector<std::string>> notesAsShown(const std::vector<std::string>& notes)
{
    for (const std::string& n : notes)
        if (n.empty() || blank(n.front()) || n.ends_with('*') || !plainPrefix(n).second) return std::nullopt;
    if (!notesHeld(notes)) return std::nullopt;
    return notes;
}

}  // namespace kalmoro::scenarios
