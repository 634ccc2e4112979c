/*
 * Turns the measures taken after each call into a mean growth per library function, decides which
 * growths are leaks, and puts the result into words. growthOf compares each measure with the one
 * before it from the same worker and files the difference under the function just called. The mean
 * is worked out even when there are too few calls to judge, so a function can have figures and no
 * verdict. describe and formatGrowth only render those results, and addLeakRows turns the leaking
 * functions into failed rows of the report.
 */
#include "Growth.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace kalmoro::scenarios {
namespace {

struct Deltas {
    std::vector<double> bytes, descriptors, threads, gdi, user;
    std::size_t seen = 0;
};

// A memory leak only when every counted call grew it: allocators move in steps, and a
// steady growth is what a leak leaves.
bool everyPositive(const std::vector<double>& d) { return !d.empty() && std::all_of(d.begin(), d.end(), [](double x) { return x > 0; }); }

// A count (descriptors, handles, threads) leaks when it never shrinks and grows on at least
// half the counted calls.
bool growsSteadily(const std::vector<double>& d)
{
    if (d.empty() || std::any_of(d.begin(), d.end(), [](double x) { return x < 0; })) return false;
    const auto grew = std::count_if(d.begin(), d.end(), [](double x) { return x > 0; });
    // Doubling the count avoids rounding half of an odd size down: of 5 calls 3 must have grown,
    // since 2 * 2 = 4 is below 5.
    return static_cast<std::size_t>(grew) * 2 >= d.size();
}

double mean(const std::vector<double>& d)
{
    double sum = 0;
    for (double x : d) sum += x;
    // A function seen only during its warm-up has an empty list; it gets 0 instead of a division
    // by zero.
    return d.empty() ? 0 : sum / static_cast<double>(d.size());
}

std::string amount(double value, const char* one, const char* many)
{
    char text[64];
    // A value that survives the trip through long long has no fraction and prints without
    // decimals: 1 gives "+1 descriptor", 0.5 gives "+0.5 descriptors".
    const bool whole = value == static_cast<double>(static_cast<long long>(value));
    std::snprintf(text, sizeof text, whole ? "%+.0f %s" : "%+.1f %s", value, value == 1 || value == -1 ? one : many);
    return text;
}

// What Windows counts is handles; Linux counts descriptors.
#ifdef _WIN32
constexpr const char* kHandle[] = {"handle", "handles"};
#else
constexpr const char* kHandle[] = {"descriptor", "descriptors"};
#endif

std::string bytesText(double bytes)
{
    char text[64];
    // Both signs are tested so that a large shrinkage also reads in MB; 1536 bytes give "+1.5 KB".
    if (bytes >= 1024 * 1024 || bytes <= -1024 * 1024)
        std::snprintf(text, sizeof text, "%+.1f MB", bytes / (1024 * 1024));
    else
        std::snprintf(text, sizeof text, "%+.1f KB", bytes / 1024);
    return text;
}

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALMORO_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KALMORO_ASAN 1
#endif

bool judgesMemory()
{
#ifdef KALMORO_ASAN
    return false;
#else
    return true;
#endif
}

std::vector<Growth> growthOf(const std::vector<CallTime>& calls)
{
    std::map<kalmoro::LibraryCall, Deltas> byFunction;
    // Points into `calls`, which outlives the loop and is not changed by it.
    const Usage* previous = nullptr;
    unsigned worker = 0;
    for (const CallTime& c : calls) {
        // A call with no measure leaves `previous` where it was, so the next difference runs from
        // the last measure there is.
        if (!c.usage) continue;
        if (previous == nullptr || c.worker != worker) {
            // A new worker: its first measure is where the next call starts from.
            previous = &*c.usage;
            worker = c.worker;
            continue;
        }
        Deltas& d = byFunction[c.call];
        // With a warm-up of 3, the fourth call to get here is the first whose difference is kept.
        // The earlier ones still move `previous` on, so their growth is not charged to a later
        // call.
        if (++d.seen > kWarmUp) {
            const Usage& u = *c.usage;
            // Subtracting as doubles lets a shrinkage come out negative whatever integer types the
            // measures have; growsSteadily depends on seeing that sign.
            d.bytes.push_back(static_cast<double>(u.privateBytes) - static_cast<double>(previous->privateBytes));
            d.descriptors.push_back(static_cast<double>(u.descriptors) - previous->descriptors);
            d.threads.push_back(static_cast<double>(u.threads) - previous->threads);
            d.gdi.push_back(static_cast<double>(u.gdiObjects) - previous->gdiObjects);
            d.user.push_back(static_cast<double>(u.userObjects) - previous->userObjects);
        }
        previous = &*c.usage;
    }
    std::vector<Growth> out;
    for (const auto& [call, d] : byFunction) {
        Growth g;
        g.call = call;
        // The five lists grow together, so the length of one is the count for them all. It is 0
        // for a function that never got past its warm-up, which still has its entry.
        g.counted = d.bytes.size();
        g.bytes = mean(d.bytes);
        g.descriptors = mean(d.descriptors);
        g.threads = mean(d.threads);
        g.gdiObjects = mean(d.gdi);
        g.userObjects = mean(d.user);
        // Below kJudged the flags keep their false defaults. From there on, memory needs each
        // difference above zero, so one call that added nothing clears it, while the counts
        // tolerate calls without growth.
        if (g.counted >= kJudged) {
            g.memoryLeaks = judgesMemory() && everyPositive(d.bytes);
            g.descriptorsLeak = growsSteadily(d.descriptors);
            g.threadsLeak = growsSteadily(d.threads);
            g.gdiLeaks = growsSteadily(d.gdi);
            g.userLeaks = growsSteadily(d.user);
        }
        out.push_back(g);
    }
    return out;
}

std::string describe(const Growth& g)
{
    std::vector<std::string> parts;
    if (g.memoryLeaks) parts.push_back(bytesText(g.bytes) + " private memory");
    if (g.descriptorsLeak) parts.push_back(amount(g.descriptors, kHandle[0], kHandle[1]));
    if (g.threadsLeak) parts.push_back(amount(g.threads, "thread", "threads"));
    if (g.gdiLeaks) parts.push_back(amount(g.gdiObjects, "GDI object", "GDI objects"));
    if (g.userLeaks) parts.push_back(amount(g.userObjects, "USER object", "USER objects"));
    std::string text = std::string(kalmoro::functionName(g.call)) + ": ";
    // Three parts join as "a, b and c", two as "a and b".
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text + " per call over " + std::to_string(g.counted) + " calls";
}

std::string formatGrowth(const std::vector<Growth>& growth)
{
    if (growth.empty()) return {};
    char line[200];
    std::snprintf(line, sizeof line, "%-16s %6s %14s %12s %9s\n", "growth per call", "calls", "private KB",
                  kHandle[1], "threads");
    std::string out = line;
    for (const Growth& g : growth) {
        // The column widths repeat those of the heading line above; change both together.
        std::snprintf(line, sizeof line, "%-16s %6zu %14.1f %12.2f %9.2f%s\n", kalmoro::functionName(g.call), g.counted,
                      g.bytes / 1024, g.descriptors, g.threads,
                      g.leaks() ? "  leaks" : g.counted < kJudged ? "  (too few calls to judge)" : "");
        out += line;
    }
    out += "Measured from outside the worker after each call; the first " + std::to_string(kWarmUp) +
           " calls of each function are not counted.\n";
    if (!judgesMemory()) out += "Memory is not judged in a build with AddressSanitizer, which keeps freed memory.\n";
    return out;
}

void addLeakRows(RunReport& report, const std::vector<Growth>& growth)
{
    for (const Growth& g : growth) {
        if (!g.leaks()) continue;
        Outcome o;
        o.account = "library";
        o.kind = RowKind::Resources;
        o.subject = std::string("resources ") + kalmoro::functionName(g.call);
        o.verdict = Verdict::Fail;
        o.difference = "the library grows: " + describe(g);
        report.outcomes.push_back(std::move(o));
    }
}

}  // namespace kalmoro::scenarios
