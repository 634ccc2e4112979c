/*
 * Turns the text of a scenario file into accounts with their expected checks, and refuses the
 * first thing that does not fit with a ScenarioError carrying its line. The parser walks the text
 * once, line by line, gathering settings into one pending account. That account is completed and
 * moved into the result when the next "account" line or the end of the text is reached, so missing
 * settings show up only then. Reading the bytes from disk is a separate step, which leaves the
 * parser free of file access.
 */
#include "ScenarioFile.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "OddzialRules.h"
#include "Utf8.h"
#include "Utf8Path.h"

namespace kalmoro::scenarios {
namespace {

constexpr std::string_view kBlanks = " \t";

// Returns a view into the caller's text, so that text must outlive it. For " a b " the first
// non-blank is at 1 and the last at 3, which gives 3 characters, "a b"; inner blanks stay.
std::string_view trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Well-formed UTF-8 without overlong forms or surrogates.
bool validUtf8(std::string_view s)
{
    while (!s.empty()) {
        const std::size_t length = kalmoro::firstUtf8Char(s).length;
        // A zero length counts as malformed. It must end the loop, as removing nothing would
        // repeat it forever.
        if (length == 0) return false;
        s.remove_prefix(length);
    }
    return true;
}

// Checks the shape only, eleven ASCII digits; the check digit is not verified.
bool validPesel(std::string_view s)
{
    if (s.size() != 11) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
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

// Exact lower-case words only: "Yes" or an empty value is refused, with `what` naming the field in
// the message.
bool yesNo(std::string_view value, int line, std::string_view what)
{
    if (value == "yes") return true;
    if (value == "no") return false;
    throw ScenarioError(line, std::string(what) + " must be yes or no, not \"" +
                                  std::string(value) + "\"");
}

// Keeps empty parts, so the caller can count them: "a||b" gives "a", "" and "b", and empty text
// gives one empty part. There is no escape, so no part can hold a bar itself.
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

Check parseCheck(std::string_view value, int line)
{
    const auto parts = splitBars(value);
    if (parts.size() != 5)
        throw ScenarioError(line, "a check has five parts: PESEL | status line or - | names yes/no "
                                  "| note codes or - | confirmation yes/no; this one has " +
                                      std::to_string(parts.size()));
    Check c;
    c.line = line;
    if (!validPesel(parts[0]))
        throw ScenarioError(line, "PESEL must be eleven digits, not \"" + std::string(parts[0]) + "\"");
    c.pesel = parts[0];
    if (parts[1].empty()) throw ScenarioError(line, "the status line is empty (write - for none)");
    // With "-" the status keeps its default, which is how a check expects no status line.
    if (parts[1] != "-") c.status = parts[1];
    c.names = yesNo(parts[2], line, "names");
    if (parts[3].empty()) throw ScenarioError(line, "the note is empty (write - for none)");
    if (parts[3] != "-") {
        std::string_view codes = parts[3];
        // Splits at commas until none is left: "A, IZOLACJA DOMOWA" gives two codes, while "A,,B"
        // or a trailing comma leaves an empty code and is refused.
        for (;;) {
            const auto comma = codes.find(',');
            const std::string_view code = trimmed(codes.substr(0, comma));
            // A code may hold blanks inside ("IZOLACJA DOMOWA"); those around it are dropped.
            if (code.empty())
                throw ScenarioError(line, "note codes are separated by commas: \"" +
                                              std::string(parts[3]) + "\"");
            c.notes.emplace_back(code);
            if (comma == std::string_view::npos) break;
            codes.remove_prefix(comma + 1);
        }
    }
    c.confirmation = yesNo(parts[4], line, "confirmation");
    // Possible only now that both the notes and the confirmation flag are parsed.
    if (!c.notes.empty() && !c.confirmation)
        throw ScenarioError(line, "notes are read from the confirmation, and none is expected");
    return c;
}

// The account being read, with what is needed to tell a repeated or missing setting from one that
// was given an empty value.
struct Pending {
    Account account;
    std::set<std::string> keys;
    bool hasPassword = false;
};

// Errors here point at the "account" line, since a missing setting has no line of its own.
void finish(Pending& p, ScenarioFile& file)
{
    const Account& a = p.account;
    for (const char* key : {"login", "identifier", "branch"})
        if (!p.keys.contains(key))
            throw ScenarioError(a.line, "account " + a.name + " has no " + key);
    if (!p.hasPassword)
        throw ScenarioError(a.line, "account " + a.name + " has no password or password-env");
    // Moves the account out, which also empties what `a` refers to; nothing may read either
    // afterwards.
    file.accounts.push_back(std::move(p.account));
}

}  // namespace

ScenarioError::ScenarioError(int line, const std::string& what)
    : std::runtime_error(what), line_(line)
{
}

ScenarioFile parseScenarios(std::string_view text, const Environment& environment)
{
    // Drops a UTF-8 byte order mark, which would otherwise become part of the first key.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    ScenarioFile file;
    std::optional<Pending> pending;
    std::set<std::string> names;
    int line = 0;
    while (!text.empty()) {
        ++line;
        const auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // The last line may lack a newline: the whole rest is then taken, so the loop ends. `raw`
        // stays valid because only the view is shortened, not the text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        // Runs before comments are skipped, so a malformed comment line is refused too.
        if (!validUtf8(raw)) throw ScenarioError(line, "the line is not UTF-8 text");
        if (raw.find('\0') != std::string_view::npos) throw ScenarioError(line, "the line holds a NUL");
        const std::string_view content = trimmed(raw);
        if (content.empty() || content.front() == '#') continue;

        // The key ends at the first blank and the value is the trimmed rest, so "login  a b "
        // gives "a b". A password written in the file therefore loses its outer blanks, while one
        // from password-env is not trimmed.
        const auto space = content.find_first_of(kBlanks);
        const std::string key(content.substr(0, space));
        const std::string_view value =
            space == std::string_view::npos ? std::string_view{} : trimmed(content.substr(space));

        if (key == "account") {
            // The previous account must be complete before a new one replaces it.
            if (pending) finish(*pending, file);
            if (!validName(value))
                throw ScenarioError(line, "an account's name is 1 to 64 letters, digits, '.', '_' "
                                          "or '-' (not starting with '.'), not \"" +
                                              std::string(value) + "\"");
            if (!names.insert(std::string(value)).second)
                throw ScenarioError(line, "account " + std::string(value) + " is named twice");
            pending.emplace();
            pending->account.line = line;
            pending->account.name = value;
            continue;
        }
        if (!pending) throw ScenarioError(line, "\"" + key + "\" comes before any account");
        Account& a = pending->account;
        // Handled before the duplicate test, because an account may have many checks, kept in file
        // order.
        if (key == "check") {
            a.checks.push_back(parseCheck(value, line));
            continue;
        }
        // The two password keys are let through here because they exclude each other as well as
        // themselves; hasPassword catches every such pair.
        if (!pending->keys.insert(key).second && key != "password" && key != "password-env")
            throw ScenarioError(line, key + " is given twice in account " + a.name);
        if (key == "login") {
            if (value.empty()) throw ScenarioError(line, "login is empty");
            a.login = value;
        } else if (key == "password" || key == "password-env") {
            if (pending->hasPassword)
                throw ScenarioError(line, "account " + a.name + " has its password twice");
            pending->hasPassword = true;
            if (key == "password") {
                a.password = value;
            } else {
                if (value.empty()) throw ScenarioError(line, "password-env names no variable");
                auto secret = environment(std::string(value));
                if (!secret)
                    throw ScenarioError(line, "environment variable " + std::string(value) +
                                                  " is not set");
                a.password = std::move(*secret);
            }
        } else if (key == "identifier") {
            a.identifier = value;
        } else if (key == "branch") {
            int branch = 0;
            // from_chars skips no blanks and takes no plus sign. Comparing `ptr` with the end
            // refuses trailing text such as "12a", and an empty or overflowing number sets `ec`.
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), branch);
            if (ec != std::errc{} || ptr != value.data() + value.size() ||
                branch < kalmoro::oddzial::minimum || branch > kalmoro::oddzial::maximum)
                throw ScenarioError(line, "branch must be a number from " +
                                              std::to_string(kalmoro::oddzial::minimum) + " to " +
                                              std::to_string(kalmoro::oddzial::maximum) +
                                              ", not \"" + std::string(value) + "\"");
            a.branch = branch;
        } else if (key == "doctor") {
            a.doctor = yesNo(value, line, "doctor");
        } else if (key == "login-result") {
            if (value.empty()) throw ScenarioError(line, "login-result is empty");
            a.loginResult = value;
        } else {
            throw ScenarioError(line, "unknown setting \"" + key + "\"");
        }
    }
    // No later "account" line completes the last account, so it is done here.
    if (pending) finish(*pending, file);
    if (file.accounts.empty()) throw ScenarioError(0, "the file names no account");
    return file;
}

// Binary mode hands over the bytes unchanged, line endings included; parseScenarios strips the
// carriage returns and checks the encoding.
std::string readScenarioFile(const std::string& path)
{
    std::ifstream in(kalmoro::utf8Path(path), std::ios::binary);
    if (!in) throw ScenarioError(0, "cannot open the file");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw ScenarioError(0, "cannot read the file");
    return bytes;
}

}  // namespace kalmoro::scenarios
