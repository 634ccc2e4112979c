// What the library's process grows by per call, from the measures taken after each call:
// a figure per function, and a leak where the growth is steady, decided as a regression
// test's leak hunter does.
#pragma once

#include <string>
#include <vector>

#include "Runner.h"

namespace kalmoro::scenarios {

struct Growth {
    kalmoro::LibraryCall call = kalmoro::LibraryCall::Create;
    std::size_t counted = 0;  // calls past the warm-up, each with a measure before and after it
    double bytes = 0;         // per call
    double descriptors = 0;
    double threads = 0;
    double gdiObjects = 0;
    double userObjects = 0;
    bool memoryLeaks = false;
    bool descriptorsLeak = false;
    bool threadsLeak = false;
    bool gdiLeaks = false;
    bool userLeaks = false;
    bool leaks() const { return memoryLeaks || descriptorsLeak || threadsLeak || gdiLeaks || userLeaks; }
};

// The first calls of each function are its warm-up (caches, pools, the first session) and
// are not counted; fewer counted calls than kJudged are shown and not judged.
inline constexpr std::size_t kWarmUp = 3;
inline constexpr std::size_t kJudged = 5;

std::vector<Growth> growthOf(const std::vector<CallTime>& calls);

// Whether memory is judged at all: under AddressSanitizer the worker keeps what is freed in
// quarantine, so every call grows it whatever the library does.
bool judgesMemory();

// "Kalmoro_Sprawdz: +4.0 KB private memory and +1 descriptor per call over 30 calls".
std::string describe(const Growth& g);
// A line per function, for the table.
std::string formatGrowth(const std::vector<Growth>& growth);
// A failed row `resources <function>` for each function that leaks.
void addLeakRows(RunReport& report, const std::vector<Growth>& growth);

}  // namespace kalmoro::scenarios
