#include "Probe.h"

#include <algorithm>
#include <limits>
#include <random>
#include <stdexcept>
#include <tuple>

#include "ActionError.h"
#include "ScenarioWriter.h"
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
Step login(Draw& d, const LoginSettings& account)
{
    Step step;
    step.kind = Step::Kind::Login;
    if (d.oneIn(2)) return step;
    const auto other = [&](const std::string& own) {
        std::string text = fieldText(d);
        return text == own ? text + "x" : text;
    };
    switch (d.below(5)) {
    case 0: step.own.login = other(account.login); break;
    case 1: step.own.password = other(account.password); break;
    case 2: step.own.identifier = other(account.identifier); break;
    case 3: step.own.branch = std::string(d.pick(kBranches)); break;
    default: step.own.doctor = !account.doctor; break;
    }
    return step;
}

// The texts a login may type of its own, in the order a file writes them; the doctor's tick
// is the one setting of its own that types no text.
using OwnText = std::optional<std::string> StepSettings::*;
constexpr OwnText kOwnTexts[] = {&StepSettings::login, &StepSettings::password, &StepSettings::identifier,
                                 &StepSettings::branch};

bool plain(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::size_t marks(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !plain(c); }));
}

// Shorter first, then plainer: each step shrinking takes makes this smaller, so it ends.
using Weight = std::tuple<std::size_t, std::size_t, std::size_t>;

Weight textWeight(const std::string& text) { return {0, text.size(), marks(text)}; }

Weight weight(const Step& s)
{
    switch (s.kind) {
    case Step::Kind::Check: return textWeight(s.text);
    case Step::Kind::Login: {
        Weight w{0, 0, 0};
        const auto add = [&](const std::string& value) {
            ++std::get<0>(w);
            std::get<1>(w) += value.size();
            std::get<2>(w) += marks(value);
        };
        for (OwnText text : kOwnTexts)
            if (s.own.*text) add(*(s.own.*text));
        if (s.own.doctor) add(*s.own.doctor ? "yes" : "no");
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

// A login's own settings one fewer (back to the account's), then each made plainer: a
// branch typed as 1, a text as plainerTexts makes it.
std::vector<Step> plainerLogins(const Step& step)
{
    std::vector<Step> out;
    for (OwnText text : kOwnTexts) {
        if (!(step.own.*text)) continue;
        Step s = step;
        (s.own.*text).reset();
        if (text == &StepSettings::password) s.own.passwordEnv.clear();
        out.push_back(std::move(s));
    }
    if (step.own.doctor) {
        Step s = step;
        s.own.doctor.reset();
        out.push_back(std::move(s));
    }
    for (OwnText text : kOwnTexts) {
        if (!(step.own.*text)) continue;
        const std::vector<std::string> values =
            text == &StepSettings::branch ? std::vector<std::string>{"1"} : plainerTexts(*(step.own.*text));
        for (const std::string& v : values) {
            Step s = step;
            s.own.*text = v;
            out.push_back(std::move(s));
        }
    }
    return out;
}

std::vector<Step> plainerSteps(const Step& step)
{
    std::vector<Step> out;
    switch (step.kind) {
    case Step::Kind::Check:
        for (std::string& t : plainerTexts(step.text)) {
            Step s = step;
            s.text = std::move(t);
            out.push_back(std::move(s));
        }
        break;
    case Step::Kind::Login: out = plainerLogins(step); break;
    case Step::Kind::Wait:
        if (step.seconds > 0) {
            Step s = step;
            s.seconds = 0;
            out.push_back(s);
        }
        break;
    case Step::Kind::Logout: break;
    }
    std::erase_if(out, [&](const Step& s) { return !(weight(s) < weight(step)); });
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
    for (Step& s : hidden)
        if (s.own.password && s.own.passwordEnv.empty()) s.own.password = "…";
    return writeSteps(sequenceFile(masked, hidden, {}).accounts.front());
}

std::size_t rowsOf(const ScenarioFile& file)
{
    std::size_t rows = 0;
    for (const Account& a : file.accounts)
        rows += static_cast<std::size_t>(
            std::count_if(a.steps.begin(), a.steps.end(), [](const Step& s) { return s.kind != Step::Kind::Wait; }));
    return rows;
}

// One probe: its sequences account by account, each failure of a new kind shrunk and its
// file written, then a row for each kind found or each account that passed.
class Prober {
public:
    Prober(const ScenarioFile& list, const ProbeSettings& settings, const SequenceRunner& run)
        : list_(list), settings_(settings), run_(run), ran_(list.accounts.size(), 0)
    {
    }

    void sequences();
    ProbeResult rows() &&;

private:
    ScenarioFile fileOf(const Account& account, const Sequence& steps, const std::string& heading) const;
    bool affordable(const ScenarioFile& file) const;
    SequenceRun runFile(const ScenarioFile& file);
    // Shrinks the failure `first` showed, and writes the minimal sequence's file.
    Finding shrink(std::size_t account, std::size_t index, const Sequence& steps, SequenceRun first,
                   const std::string& signature, const std::string& heading);
    // The minimal sequence's file, each row expecting what `views` show of the reference.
    void writeFile(Finding& f, const std::vector<std::optional<StepView>>& views, const std::string& heading);
    Outcome findingRow(const Finding& f, std::size_t n) const;
    Outcome passingRow(std::size_t account) const;

    const ScenarioFile& list_;
    const ProbeSettings& settings_;
    const SequenceRunner& run_;
    ProbeResult result_;
    std::vector<Finding> findings_;
    std::vector<std::size_t> ran_;  // sequences run, by account
};

ScenarioFile Prober::fileOf(const Account& account, const Sequence& steps, const std::string& heading) const
{
    try {
        return sequenceFile(account, steps, heading);
    } catch (const std::invalid_argument& e) {
        throw kalmoro::ActionError(std::string("the probe made a sequence it cannot write: ") + e.what());
    }
}

bool Prober::affordable(const ScenarioFile& file) const
{
    const std::size_t builds = settings_.compared ? 2 : 1;
    const std::size_t left = settings_.maxCalls - std::min(settings_.maxCalls, result_.libraryCalls);
    return (rowsOf(file) + 2) * builds <= left;
}

SequenceRun Prober::runFile(const ScenarioFile& file)
{
    SequenceRun r = run_(file);
    result_.libraryCalls += r.libraryCalls;
    result_.calls.insert(result_.calls.end(), r.calls.begin(), r.calls.end());
    result_.referenceCalls.insert(result_.referenceCalls.end(), r.referenceCalls.begin(), r.referenceCalls.end());
    if (r.interruptedBy != 0) result_.interruptedBy = r.interruptedBy;
    return r;
}

void Prober::sequences()
{
    const std::size_t total = settings_.sequences * list_.accounts.size();
    std::size_t started = 0;
    for (std::size_t index = 1; index <= settings_.sequences; ++index) {
        for (std::size_t a = 0; a < list_.accounts.size(); ++a) {
            const Account& account = list_.accounts[a];
            const Sequence steps = probeSequence(settings_.seed, a, index, account.settings);
            const std::string heading = "Kalmoro_Scenarios --probe --seed " + std::to_string(settings_.seed) +
                                        ": sequence " + std::to_string(index) + " of account " + account.name;
            const ScenarioFile file = fileOf(account, steps, heading);
            if (!affordable(file)) {
                result_.budgetReached = true;
                return;
            }
            if (settings_.progress) settings_.progress(++started, total, "probe " + account.name);
            SequenceRun first = runFile(file);
            if (result_.interruptedBy != 0) return;
            ++ran_[a];
            ++result_.sequencesRun;
            const auto failing = std::find_if(first.rows.begin(), first.rows.end(), failed);
            if (failing == first.rows.end()) continue;
            const std::string signature = failureSignature(*failing);
            const auto known = std::find_if(findings_.begin(), findings_.end(),
                                            [&](const Finding& f) { return f.signature == signature; });
            if (known != findings_.end()) {
                ++known->seen;
                continue;
            }
            findings_.push_back(shrink(a, index, steps, std::move(first), signature, heading));
            if (result_.budgetReached || result_.interruptedBy != 0) return;
        }
    }
}

Finding Prober::shrink(std::size_t a, std::size_t index, const Sequence& steps, SequenceRun first,
                       const std::string& signature, const std::string& heading)
{
    const Account& account = list_.accounts[a];
    Finding f;
    f.signature = signature;
    f.account = a;
    f.sequence = index;
    f.steps = steps.size();
    const auto sameFailure = [&](const Outcome& o) { return failed(o) && failureSignature(o) == signature; };
    SequenceRun best = std::move(first);
    Sequence bestSteps = steps;
    const Trial trial = [&](const Sequence& candidate) -> std::optional<bool> {
        const ScenarioFile file = fileOf(account, candidate, heading);
        if (!affordable(file)) {
            f.shrinkingStopped = "--probe-calls " + std::to_string(settings_.maxCalls) + " reached";
            result_.budgetReached = true;
            return std::nullopt;
        }
        SequenceRun r = runFile(file);
        if (r.interruptedBy != 0) {
            f.shrinkingStopped = "interrupted";
            return std::nullopt;
        }
        const bool same = std::any_of(r.rows.begin(), r.rows.end(), sameFailure);
        if (same) {
            best = std::move(r);
            bestSteps = candidate;
        }
        return same;
    };
    shrinkSequence(steps, trial);
    f.minimal = std::move(bestSteps);  // the smallest that failed so, whose run is at hand
    f.row = *std::find_if(best.rows.begin(), best.rows.end(), sameFailure);
    writeFile(f, best.referenceViews, heading);
    return f;
}

void Prober::writeFile(Finding& f, const std::vector<std::optional<StepView>>& views, const std::string& heading)
{
    // With a reference, each row expects the reference's answer, so that the file fails
    // without it too.
    ScenarioFile replay = fileOf(list_.accounts[f.account], f.minimal, heading);
    std::size_t row = 0;
    for (Step& s : replay.accounts.front().steps) {
        if (s.kind == Step::Kind::Wait) continue;
        if (row < views.size() && views[row]) expectAsShown(s, *views[row]);
        ++row;
    }
    std::string text;
    try {
        text = writeScenarios(replay, heading) +
               commentLines("Shrunk from " + stepCount(f.steps) + " to " + std::to_string(f.minimal.size()) +
                            (f.shrinkingStopped.empty() ? "" : " (shrinking stopped: " + f.shrinkingStopped + ")") +
                            ". The runner fails it so:\n" + printable(f.row.subject, 300) + " (line " +
                            std::to_string(f.row.line) + "): " + printable(f.row.difference, 2000));
    } catch (const std::invalid_argument& e) {
        throw kalmoro::ActionError(std::string("the probe made a sequence it cannot write: ") + e.what());
    }
    f.path = kalmoro::pathInFolder(settings_.outputDir, probeFileName(settings_.seed, findings_.size() + 1));
    settings_.write(f.path, text);
    result_.files.push_back(f.path);
}

Outcome Prober::findingRow(const Finding& f, std::size_t n) const
{
    const Account& account = list_.accounts[f.account];
    Outcome o;
    o.account = account.name;
    o.kind = RowKind::Probe;
    o.subject = "probe " + std::to_string(n);
    o.line = account.line;
    o.verdict = f.row.verdict;
    o.difference = f.row.subject + " (line " + std::to_string(f.row.line) + "): " + f.row.difference + "; seed " +
                   std::to_string(settings_.seed) + ", sequence " + std::to_string(f.sequence) + ": " +
                   stepCount(f.steps) + " shrunk to " + std::to_string(f.minimal.size()) +
                   (f.shrinkingStopped.empty() ? "" : " (shrinking stopped: " + f.shrinkingStopped + ")") + ", in " +
                   f.path + "; " + std::to_string(f.seen) + " of " + std::to_string(result_.sequencesRun) +
                   " sequences failed so";
    o.remarks = f.row.remarks;
    o.replay = stepsShown(account, f.minimal) + "Seed: " + std::to_string(settings_.seed) + "\n";
    o.savedFile = f.path;
    return o;
}

Outcome Prober::passingRow(std::size_t a) const
{
    const Account& account = list_.accounts[a];
    Outcome o;
    o.account = account.name;
    o.kind = RowKind::Probe;
    o.subject = "probe";
    o.line = account.line;
    const std::string calls = "--probe-calls " + std::to_string(settings_.maxCalls) + " reached";
    if (ran_[a] == 0) {
        o.verdict = Verdict::Skipped;
        o.difference = result_.interruptedBy != 0 ? std::string("interrupted") : "not run: " + calls + " first";
        return o;
    }
    o.verdict = Verdict::Pass;
    std::string done = std::to_string(ran_[a]) + " sequences";
    if (ran_[a] < settings_.sequences)
        done += " of " + std::to_string(settings_.sequences) + ", " +
                (result_.interruptedBy != 0 ? std::string("interrupted") : calls);
    o.remarks.push_back("seed " + std::to_string(settings_.seed) + ": " + done + ", none failed");
    return o;
}

ProbeResult Prober::rows() &&
{
    for (std::size_t a = 0; a < list_.accounts.size(); ++a) {
        bool found = false;
        for (std::size_t n = 0; n < findings_.size(); ++n) {
            if (findings_[n].account != a) continue;
            found = true;
            result_.rows.push_back(findingRow(findings_[n], n + 1));
        }
        if (!found) result_.rows.push_back(passingRow(a));
    }
    return std::move(result_);
}

}  // namespace

Sequence probeSequence(std::uint64_t seed, std::size_t account, std::size_t index, const LoginSettings& settings)
{
    Draw d(mixed(mixed(mixed(seed) ^ static_cast<std::uint64_t>(account)) ^ static_cast<std::uint64_t>(index)));
    Sequence steps(d.between(1, kMaxProbeSteps));
    static constexpr unsigned kKinds[] = {7, 5, 2, 1};  // check, login, logout, wait
    for (Step& step : steps) {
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

ScenarioFile sequenceFile(const Account& list, const Sequence& steps, std::string_view heading)
{
    const Expected any{Expected::Kind::Any, {}};
    Account a;
    a.name = list.name;
    a.settings = list.settings;
    a.passwordEnv = list.passwordEnv;
    a.loginResult = any;
    for (const Step& drawn : steps) {
        Step s;
        s.kind = drawn.kind;
        switch (s.kind) {
        case Step::Kind::Check:
            s.text = drawn.text;
            s.status = s.names = any;
            break;
        case Step::Kind::Login:
            s.own = drawn.own;
            s.settings = withOwn(a.settings, s.own);
            s.message = any;
            break;
        case Step::Kind::Wait: s.seconds = drawn.seconds; break;
        case Step::Kind::Logout: break;
        }
        a.steps.push_back(std::move(s));
    }
    addImpliedSteps(a);
    ScenarioFile file{{std::move(a)}};
    numberLines(file, heading);
    return file;
}

void expectAsShown(Step& step, const StepView& view)
{
    if (view.kind != step.kind) return;
    switch (step.kind) {
    case Step::Kind::Login: step.message = expectedAsShown(view.message, ShownPart::Message); break;
    case Step::Kind::Check:
        step.status = expectedAsShown(view.status, ShownPart::Status);
        step.names = expectedAsShown(view.names, ShownPart::Names);
        step.notes = view.confirmation ? notesAsShown(view.notes) : std::vector<std::string>{};
        step.confirmation = view.confirmation;
        break;
    case Step::Kind::Logout:
    case Step::Kind::Wait: break;
    }
}

std::string failureSignature(const Outcome& row)
{
    const std::string& d = row.difference;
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
    return std::string(row.verdict == Verdict::Error ? "ERROR" : "FAIL") + "|" +
           (row.call ? kalmoro::functionName(*row.call) : "") + "|" + message;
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
                for (Step& step : plainerSteps(s[i])) {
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

ProbeResult runProbe(const ScenarioFile& list, const ProbeSettings& settings, const SequenceRunner& run)
{
    Prober probe(list, settings, run);
    probe.sequences();
    return std::move(probe).rows();
}

}  // namespace kalmoro::scenarios
