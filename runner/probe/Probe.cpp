#include "Probe.h"

#include <algorithm>
#include <limits>
#include <random>
#include <tuple>

#include "ActionError.h"
#include "Utf8Path.h"

namespace kalmoro::scenarios {
namespace {

// Each sequence draws from an engine of its own, seeded from the probe's seed, the account
// and the sequence's place, so that no sequence depends on those before it or on what their
// shrinking took. std::mt19937_64's output is fixed by the standard and the reductions below
// are this file's own: the standard's distributions differ between its libraries.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : engine_(seed) {}

    // From 0 to n - 1, each alike: a value past the engine's last whole multiple of n is
    // drawn again.
    std::size_t below(std::size_t n)
    {
        const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
        const std::uint64_t limit = top - top % n;
        for (;;) {
            const std::uint64_t r = engine_();
            if (r < limit) return static_cast<std::size_t>(r % n);
        }
    }
    std::size_t between(std::size_t low, std::size_t high) { return low + below(high - low + 1); }
    bool oneIn(std::size_t n) { return below(n) == 0; }

    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N])
    {
        return items[below(N)];
    }

    // An index drawn by the weights.
    template <std::size_t N>
    std::size_t weighted(const unsigned (&weights)[N])
    {
        unsigned total = 0;
        for (unsigned w : weights) total += w;
        std::size_t r = below(total);
        for (std::size_t i = 0; i < N; ++i) {
            if (r < weights[i]) return i;
            r -= weights[i];
        }
        return N - 1;
    }

private:
    std::mt19937_64 engine_;
};

// SplitMix64's finaliser: nearby seeds give unrelated engines.
std::uint64_t mixed(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

constexpr std::string_view kPlain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kLetters = kPlain.substr(0, 52);
// Marks a scenario file must quote or escape, among others.
constexpr std::string_view kMarks = " -_.,;:'\"\\|*=#!?";
constexpr std::string_view kPolish[] = {"ą", "ć", "ę", "ł", "ń", "ó", "ś", "ź", "ż",
                                        "Ą", "Ć", "Ę", "Ł", "Ń", "Ó", "Ś", "Ź", "Ż"};
// None of them is in CP1250.
constexpr std::string_view kForeign[] = {"Ж", "λ", "漢", "ø", "😀"};
// The NFZ test environment's published numbers.
constexpr std::string_view kPublished[] = {"79060804378", "19323197971", "03070665355", "20220178293",
                                           "00262656829", "02082642235", "55021562501", "01010153201",
                                           "00060958187", "50323199945", "50323199952", "50323199983"};
constexpr std::string_view kBranches[] = {"0", "1", "16", "17", "-1", "2147483647"};

char oneOf(Draw& d, std::string_view chars) { return chars[d.below(chars.size())]; }

std::string digits(Draw& d, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + d.below(10));
    return out;
}

// Ten digits and the check digit, right or one of the nine wrong ones.
std::string pesel(Draw& d, bool right)
{
    std::string number = digits(d, 10);
    constexpr int kWeights[] = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
    int sum = 0;
    for (std::size_t i = 0; i < 10; ++i) sum += (number[i] - '0') * kWeights[i];
    int check = (10 - sum % 10) % 10;
    if (!right) check = (check + static_cast<int>(d.between(1, 9))) % 10;
    return number + static_cast<char>('0' + check);
}

// A text for a login field: empty, short, 255 to 300 characters, with Polish letters, or
// with characters the code page lacks.
std::string fieldText(Draw& d)
{
    std::string out;
    switch (d.below(5)) {
    case 0: break;
    case 1:
        for (std::size_t n = d.between(1, 12); n > 0; --n) out += oneOf(d, d.oneIn(6) ? kMarks : kPlain);
        break;
    case 2:
        for (std::size_t n = d.between(255, 300); n > 0; --n) out += oneOf(d, kPlain);
        break;
    case 3:
        for (std::size_t n = d.between(1, 20); n > 0; --n) out += d.oneIn(2) ? std::string(d.pick(kPolish)) : std::string(1, oneOf(d, kPlain));
        break;
    default:
        for (std::size_t n = d.between(1, 10); n > 0; --n) out += d.oneIn(2) ? std::string(d.pick(kForeign)) : std::string(1, oneOf(d, kPlain));
        break;
    }
    return out;
}

std::string checkText(Draw& d)
{
    static constexpr unsigned kKinds[] = {4, 2, 1, 1, 1, 1, 1, 1};
    std::string out;
    switch (d.weighted(kKinds)) {
    case 0: return std::string(d.pick(kPublished));
    case 1: return pesel(d, true);
    case 2: return pesel(d, false);
    case 3: return digits(d, d.between(0, 20));
    case 4:
        for (std::size_t n = d.between(1, 12); n > 0; --n) out += oneOf(d, kLetters);
        return out;
    case 5: {
        const std::string number(d.pick(kPublished));
        switch (d.below(4)) {
        case 0: return std::string(d.between(1, 3), ' ');
        case 1: return " " + number;
        case 2: return number + " ";
        default: return number.substr(0, 5) + " " + number.substr(5);
        }
    }
    case 6:
        for (std::size_t n = d.between(255, 300); n > 0; --n) out += oneOf(d, kPlain);
        return out;
    default:
        for (std::size_t n = d.between(1, 11); n > 0; --n) {
            switch (d.below(3)) {
            case 0: out += d.pick(kPolish); break;
            case 1: out += d.pick(kForeign); break;
            default: out += static_cast<char>('0' + d.below(10)); break;
            }
        }
        return out;
    }
}

// A login with the account's settings, or with one of them changed.
ProbeStep login(Draw& d, const LoginSettings& account)
{
    ProbeStep step;
    step.kind = Step::Kind::Login;
    if (d.oneIn(2)) return step;
    const auto other = [&](const std::string& own) {
        std::string text = fieldText(d);
        return text == own ? text + "x" : text;
    };
    switch (d.below(5)) {
    case 0: step.settings = {{"login", other(account.login)}}; break;
    case 1: step.settings = {{"password", other(account.password)}}; break;
    case 2: step.settings = {{"identifier", other(account.identifier)}}; break;
    case 3: step.settings = {{"branch", std::string(d.pick(kBranches))}}; break;
    default: step.settings = {{"doctor", account.doctor ? "no" : "yes"}}; break;
    }
    return step;
}

bool checksOnly(const Sequence& steps)
{
    return std::all_of(steps.begin(), steps.end(), [](const ProbeStep& s) { return s.kind == Step::Kind::Check; });
}

// The rows the file gives, each one library call, as the scenario language adds them: an
// account of checks alone is logged in first and out last.
std::size_t rowsOf(const Sequence& steps)
{
    const auto calls = static_cast<std::size_t>(
        std::count_if(steps.begin(), steps.end(), [](const ProbeStep& s) { return s.kind != Step::Kind::Wait; }));
    return calls + (checksOnly(steps) ? 2 : 0);
}

std::string quotedValue(const std::string& value)
{
    if (!value.empty() && value.find_first_of(" \t\"|\\") == std::string::npos) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool plain(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::size_t marks(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !plain(c); }));
}

// Shorter first, then plainer: each step shrinking takes makes this smaller, so it ends.
using Weight = std::tuple<std::size_t, std::size_t, std::size_t>;

Weight textWeight(const std::string& text) { return {0, text.size(), marks(text)}; }

Weight weight(const ProbeStep& s)
{
    switch (s.kind) {
    case Step::Kind::Check: return textWeight(s.text);
    case Step::Kind::Login: {
        Weight w{s.settings.size(), 0, 0};
        for (const auto& [key, value] : s.settings) {
            std::get<1>(w) += value.size();
            std::get<2>(w) += marks(value);
        }
        return w;
    }
    case Step::Kind::Wait: return {0, static_cast<std::size_t>(s.seconds), 0};
    case Step::Kind::Logout: break;
    }
    return {};
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Shorter and plainer texts than `text`, the plainest first: either half, a character
// less at either end, every mark and letter of another script as an `a`.
std::vector<std::string> plainerTexts(const std::string& text)
{
    std::vector<std::string> candidates = {"", "a"};
    std::size_t half = text.size() / 2;
    while (half > 0 && continuation(text[half])) --half;
    candidates.push_back(text.substr(0, half));
    candidates.push_back(text.substr(half));
    std::size_t last = text.size();
    while (last > 0 && continuation(text[last - 1])) --last;
    if (last > 0) candidates.push_back(text.substr(0, last - 1));
    std::size_t second = text.empty() ? 0 : 1;
    while (second < text.size() && continuation(text[second])) ++second;
    candidates.push_back(text.substr(second));
    std::string plainer;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (continuation(text[i])) continue;
        plainer += plain(text[i]) ? text[i] : 'a';
    }
    candidates.push_back(plainer);
    std::vector<std::string> out;
    for (std::string& c : candidates)
        if (textWeight(c) < textWeight(text) && std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(std::move(c));
    return out;
}

std::vector<ProbeStep> plainerSteps(const ProbeStep& step)
{
    std::vector<ProbeStep> out;
    switch (step.kind) {
    case Step::Kind::Check:
        for (std::string& t : plainerTexts(step.text)) {
            ProbeStep s = step;
            s.text = std::move(t);
            out.push_back(std::move(s));
        }
        break;
    case Step::Kind::Login:
        for (std::size_t i = 0; i < step.settings.size(); ++i) {
            ProbeStep s = step;
            s.settings.erase(s.settings.begin() + static_cast<std::ptrdiff_t>(i));
            out.push_back(std::move(s));
        }
        for (std::size_t i = 0; i < step.settings.size(); ++i) {
            const auto& [key, value] = step.settings[i];
            std::vector<std::string> values;
            if (key == "branch") values = {"1"};
            else if (key != "doctor") values = plainerTexts(value);
            for (std::string& v : values) {
                ProbeStep s = step;
                s.settings[i].second = std::move(v);
                out.push_back(std::move(s));
            }
        }
        break;
    case Step::Kind::Wait:
        if (step.seconds > 0) {
            ProbeStep s = step;
            s.seconds = 0;
            out.push_back(s);
        }
        break;
    case Step::Kind::Logout: break;
    }
    std::erase_if(out, [&](const ProbeStep& s) { return !(weight(s) < weight(step)); });
    return out;
}

std::string stepCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " step" : " steps"); }

bool failed(const Outcome& o) { return o.verdict == Verdict::Fail || o.verdict == Verdict::Error; }

// A failure of one kind: the first sequence that showed it, shrunk.
struct Finding {
    std::string signature;
    std::size_t account = 0;
    std::size_t sequence = 0;  // from 1
    std::size_t steps = 0;     // before shrinking
    Sequence minimal;
    Outcome row;  // the minimal sequence's failing row
    std::string path;
    std::string text;
    std::string shrinkingStopped;  // why shrinking ended early, if it did
    std::size_t seen = 1;          // sequences that failed so
};

// The steps of a file, as a report shows them: no password.
std::string stepsShown(const Account& account, const Sequence& steps)
{
    Account masked = account;
    masked.settings.password.clear();
    masked.passwordEnv.clear();
    Sequence hidden = steps;
    for (ProbeStep& s : hidden)
        for (auto& [key, value] : s.settings)
            if (key == "password") value = "…";
    const std::string text = sequenceText(masked, hidden, "");
    // From the first line after the account's settings, the last of which is "doctor".
    const auto doctor = text.find("\ndoctor ");
    return text.substr(text.find('\n', doctor + 1) + 1);
}

}  // namespace

Sequence probeSequence(std::uint64_t seed, std::size_t account, std::size_t index, const LoginSettings& settings)
{
    Draw d(mixed(mixed(mixed(seed) ^ static_cast<std::uint64_t>(account)) ^ static_cast<std::uint64_t>(index)));
    Sequence steps(d.between(1, kMaxProbeSteps));
    static constexpr unsigned kKinds[] = {7, 5, 2, 1};  // check, login, logout, wait
    for (ProbeStep& step : steps) {
        switch (d.weighted(kKinds)) {
        case 0:
            step.kind = Step::Kind::Check;
            step.text = checkText(d);
            break;
        case 1: step = login(d, settings); break;
        case 2: step.kind = Step::Kind::Logout; break;
        default:
            step.kind = Step::Kind::Wait;
            step.seconds = d.oneIn(20) ? 1 : 0;
            break;
        }
    }
    return steps;
}

std::string sequenceText(const Account& account, const Sequence& steps, const std::string& comment,
                         const std::vector<std::string>& expected)
{
    std::string out = "# " + comment + "\naccount " + account.name + "\nlogin " + account.settings.login + "\n";
    out += account.passwordEnv.empty() ? "password " + account.settings.password + "\n"
                                       : "password-env " + account.passwordEnv + "\n";
    out += "identifier " + account.settings.identifier + "\nbranch " + std::to_string(account.settings.branch) +
           "\ndoctor " + (account.settings.doctor ? "yes" : "no") + "\n";
    std::size_t row = 0;
    const auto expectation = [&](const char* any) {
        const std::string e = row < expected.size() ? expected[row] : std::string();
        ++row;
        return e.empty() ? std::string(any) : e;
    };
    // The login the language adds before checks alone: what it shows is the account's.
    if (checksOnly(steps)) out += "login-result" + expectation(" | any").substr(2) + "\n";
    for (const ProbeStep& s : steps) {
        switch (s.kind) {
        case Step::Kind::Check: out += "check " + quotedValue(s.text) + expectation(" | any | any | any | any") + "\n"; break;
        case Step::Kind::Login:
            out += "login";
            for (const auto& [key, value] : s.settings) out += " " + key + "=" + quotedValue(value);
            out += expectation(" | any") + "\n";
            break;
        case Step::Kind::Logout:
            expectation("");
            out += "logout\n";
            break;
        case Step::Kind::Wait: out += "wait " + std::to_string(s.seconds) + "\n"; break;
        }
    }
    return out;
}

std::string failureSignature(const Outcome& row)
{
    const std::string& d = row.difference;
    std::string function;
    if (const auto at = d.find("Kalmoro_"); at != std::string::npos) {
        auto end = at + 8;
        while (end < d.size() && ((d[end] >= 'a' && d[end] <= 'z') || (d[end] >= 'A' && d[end] <= 'Z'))) ++end;
        function = d.substr(at, end - at);
    } else {
        switch (row.kind) {
        case RowKind::Login: function = "Kalmoro_Login"; break;
        case RowKind::Check: function = "Kalmoro_Sprawdz"; break;
        case RowKind::Logout: function = "Kalmoro_Logout"; break;
        default: function = "Kalmoro_Destroy"; break;
        }
    }
    std::string words;
    bool quoted = false;
    for (char c : d) {
        if (c == '"') {
            if (!quoted) words += "\"\"";
            quoted = !quoted;
        } else if (quoted) {
        } else if (c >= '0' && c <= '9') {
            if (words.empty() || words.back() != '#') words += '#';
        } else {
            words += c;
        }
    }
    std::string message;
    std::size_t start = 0;
    while (start <= words.size()) {
        const auto end = std::min(words.find(' ', start), words.size());
        const std::string word = words.substr(start, end - start);
        message += (start == 0 ? "" : " ") + (word.find_first_of("/\\") == std::string::npos ? word : "…");
        start = end + 1;
    }
    return std::string(row.verdict == Verdict::Error ? "ERROR" : "FAIL") + "|" + function + "|" + message;
}

Sequence shrinkSequence(Sequence s, const Trial& fails)
{
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t run = std::max<std::size_t>(s.size() / 2, 1);; run /= 2) {
            for (std::size_t at = 0; s.size() > 1 && at + run <= s.size();) {
                Sequence fewer = s;
                fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(at),
                            fewer.begin() + static_cast<std::ptrdiff_t>(at + run));
                const auto verdict = fails(fewer);
                if (!verdict) return s;
                if (*verdict) {
                    s = std::move(fewer);
                    changed = true;
                } else {
                    at += run;
                }
            }
            if (run <= 1) break;
        }
        for (std::size_t i = 0; i < s.size(); ++i) {
            for (bool plainer = true; plainer;) {
                plainer = false;
                for (ProbeStep& step : plainerSteps(s[i])) {
                    Sequence candidate = s;
                    candidate[i] = std::move(step);
                    const auto verdict = fails(candidate);
                    if (!verdict) return s;
                    if (*verdict) {
                        s = std::move(candidate);
                        plainer = changed = true;
                        break;
                    }
                }
            }
        }
    }
    return s;
}

std::string probeFileName(std::uint64_t seed, std::size_t n)
{
    return "probe-" + std::to_string(seed) + "-" + std::to_string(n) + ".txt";
}

ProbeResult runProbe(const ScenarioFile& list, const ProbeSettings& settings, const SequenceRunner& run,
                     const Environment& environment)
{
    ProbeResult result;
    std::vector<Finding> findings;
    std::vector<std::size_t> ran(list.accounts.size(), 0);
    const std::size_t builds = settings.compared ? 2 : 1;
    const auto affordable = [&](const Sequence& steps) {
        return (rowsOf(steps) + 2) * builds <= settings.maxCalls - std::min(settings.maxCalls, result.libraryCalls);
    };
    const auto runText = [&](const std::string& text) {
        ScenarioFile file;
        try {
            file = parseScenarios(text, environment);
        } catch (const ScenarioError& e) {
            throw kalmoro::ActionError("the probe wrote a sequence it cannot read: line " + std::to_string(e.line()) +
                                       ": " + e.what());
        }
        SequenceRun r = run(file);
        result.libraryCalls += r.libraryCalls;
        result.calls.insert(result.calls.end(), r.calls.begin(), r.calls.end());
        result.referenceCalls.insert(result.referenceCalls.end(), r.referenceCalls.begin(), r.referenceCalls.end());
        if (r.interruptedBy != 0) result.interruptedBy = r.interruptedBy;
        return r;
    };

    const std::size_t total = settings.sequences * list.accounts.size();
    std::size_t started = 0;
    bool stop = false;
    for (std::size_t index = 1; index <= settings.sequences && !stop; ++index) {
        for (std::size_t a = 0; a < list.accounts.size() && !stop; ++a) {
            const Account& account = list.accounts[a];
            const Sequence steps = probeSequence(settings.seed, a, index, account.settings);
            if (!affordable(steps)) {
                result.budgetReached = stop = true;
                break;
            }
            if (settings.progress) settings.progress(++started, total, "probe " + account.name);
            const std::string comment = "Kalmoro_Scenarios --probe --seed " + std::to_string(settings.seed) +
                                        ": sequence " + std::to_string(index) + " of account " + account.name;
            SequenceRun first = runText(sequenceText(account, steps, comment));
            if (result.interruptedBy != 0) {
                stop = true;
                break;
            }
            ++ran[a];
            ++result.sequencesRun;
            const auto failing = std::find_if(first.rows.begin(), first.rows.end(), failed);
            if (failing == first.rows.end()) continue;
            const std::string signature = failureSignature(*failing);
            const auto known = std::find_if(findings.begin(), findings.end(),
                                            [&](const Finding& f) { return f.signature == signature; });
            if (known != findings.end()) {
                ++known->seen;
                continue;
            }

            Finding f;
            f.signature = signature;
            f.account = a;
            f.sequence = index;
            f.steps = steps.size();
            SequenceRun best = std::move(first);
            Sequence bestSteps = steps;
            const Trial trial = [&](const Sequence& candidate) -> std::optional<bool> {
                if (!affordable(candidate)) {
                    f.shrinkingStopped = "--probe-calls " + std::to_string(settings.maxCalls) + " reached";
                    result.budgetReached = true;
                    return std::nullopt;
                }
                SequenceRun r = runText(sequenceText(account, candidate, comment));
                if (r.interruptedBy != 0) {
                    f.shrinkingStopped = "interrupted";
                    return std::nullopt;
                }
                const bool same = std::any_of(r.rows.begin(), r.rows.end(), [&](const Outcome& o) {
                    return failed(o) && failureSignature(o) == signature;
                });
                if (same) {
                    best = std::move(r);
                    bestSteps = candidate;
                }
                return same;
            };
            f.minimal = shrinkSequence(steps, trial);
            if (f.minimal != bestSteps) f.minimal = bestSteps;  // the sequence whose run is at hand
            f.row = *std::find_if(best.rows.begin(), best.rows.end(), [&](const Outcome& o) {
                return failed(o) && failureSignature(o) == signature;
            });

            // With a reference, each row expects the reference's answer, so that the file fails
            // without it too.
            std::vector<std::string> expected;
            for (const auto& view : best.referenceViews) expected.push_back(view ? expectationOf(*view) : "");
            f.text = sequenceText(account, f.minimal, comment, expected) + "# Shrunk from " + stepCount(f.steps) +
                     " to " + std::to_string(f.minimal.size()) +
                     (f.shrinkingStopped.empty() ? "" : " (shrinking stopped: " + f.shrinkingStopped + ")") +
                     ". The runner fails it so:\n# " + printable(f.row.subject, 300) + " (line " +
                     std::to_string(f.row.line) + "): " + printable(f.row.difference, 2000) + "\n";
            f.path = kalmoro::pathInFolder(settings.outputDir, probeFileName(settings.seed, findings.size() + 1));
            settings.write(f.path, f.text);
            result.files.push_back(f.path);
            findings.push_back(std::move(f));
            if (result.budgetReached || result.interruptedBy != 0) stop = true;
        }
    }

    for (std::size_t a = 0; a < list.accounts.size(); ++a) {
        const Account& account = list.accounts[a];
        const std::string seed = "seed " + std::to_string(settings.seed);
        bool found = false;
        for (const Finding& f : findings) {
            if (f.account != a) continue;
            found = true;
            Outcome o;
            o.account = account.name;
            o.kind = RowKind::Probe;
            o.subject = "probe " + std::to_string(&f - findings.data() + 1);
            o.line = account.line;
            o.verdict = f.row.verdict;
            o.difference = f.row.subject + " (line " + std::to_string(f.row.line) + "): " + f.row.difference + "; " +
                           seed + ", sequence " + std::to_string(f.sequence) + ": " + stepCount(f.steps) +
                           " shrunk to " + std::to_string(f.minimal.size()) +
                           (f.shrinkingStopped.empty() ? "" : " (shrinking stopped: " + f.shrinkingStopped + ")") +
                           ", in " + f.path + "; " + std::to_string(f.seen) + " of " +
                           std::to_string(result.sequencesRun) + " sequences failed so";
            o.remarks = f.row.remarks;
            o.replay = stepsShown(account, f.minimal) + "Seed: " + std::to_string(settings.seed) + "\n";
            o.savedFile = f.path;
            result.rows.push_back(std::move(o));
        }
        if (found) continue;
        Outcome o;
        o.account = account.name;
        o.kind = RowKind::Probe;
        o.subject = "probe";
        o.line = account.line;
        if (ran[a] == 0) {
            o.verdict = Verdict::Skipped;
            o.difference = result.interruptedBy != 0
                               ? std::string("interrupted")
                               : "not run: --probe-calls " + std::to_string(settings.maxCalls) + " reached first";
        } else {
            o.verdict = Verdict::Pass;
            std::string done = std::to_string(ran[a]) + " sequences";
            if (ran[a] < settings.sequences)
                done += " of " + std::to_string(settings.sequences) +
                        (result.interruptedBy != 0 ? ", interrupted"
                                                   : ", --probe-calls " + std::to_string(settings.maxCalls) + " reached");
            o.remarks.push_back(seed + ": " + done + ", none failed");
        }
        result.rows.push_back(std::move(o));
    }
    return result;
}

}  // namespace kalmoro::scenarios
