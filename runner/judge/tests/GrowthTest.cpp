// The growth per call as the runner decides it, over measures made up to show each rule.
#include <gtest/gtest.h>

#include <string>

#include "Growth.h"

namespace kalmoro::scenarios {
namespace {

using kalmoro::LibraryCall;

// Windows counts a process's handles, Linux its descriptors.
#ifdef _WIN32
const std::string kCounted = "handle";
#else
const std::string kCounted = "descriptor";
#endif

CallTime measured(LibraryCall call, std::uint64_t bytes, std::uint32_t descriptors, unsigned worker = 1)
{
    CallTime c;
    c.call = call;
    c.usage = Usage{bytes, descriptors, 1, 0, 0};
    c.worker = worker;
    return c;
}

TEST(Growth, SteadyGrowthPastTheWarmUpLeaksAndNoiseDoesNot)
{
    std::vector<CallTime> calls{measured(LibraryCall::Create, 0, 10)};
    // Sprawdz: a big first allocation (warm-up), then 4 KB and one descriptor on every call.
    std::uint64_t bytes = 1 << 20;
    std::uint32_t fds = 12;
    calls.push_back(measured(LibraryCall::Sprawdz, bytes, fds));
    for (int i = 0; i < 10; ++i) {
        calls.push_back(measured(LibraryCall::Sprawdz, bytes += 4096, ++fds));
        // Login in between: up and down again, as a pool does.
        calls.push_back(measured(LibraryCall::Login, bytes + (i % 2 ? 8192 : 0), fds));
        bytes += i % 2 ? 8192 : 0;
    }
    const std::vector<Growth> growth = growthOf(calls);
    ASSERT_EQ(growth.size(), 2u);
    const Growth& login = growth[0].call == LibraryCall::Login ? growth[0] : growth[1];
    const Growth& sprawdz = growth[0].call == LibraryCall::Sprawdz ? growth[0] : growth[1];
    EXPECT_EQ(sprawdz.counted, 8u);  // 11 calls, 3 of warm-up
    EXPECT_EQ(sprawdz.memoryLeaks, judgesMemory());
    EXPECT_TRUE(sprawdz.descriptorsLeak);
    EXPECT_DOUBLE_EQ(sprawdz.bytes, 4096);
    EXPECT_EQ(describe(sprawdz), judgesMemory()
                                     ? "Kalmoro_Sprawdz: +4.0 KB private memory and +1 " + kCounted + " per call over 8 calls"
                                     : "Kalmoro_Sprawdz: +1 " + kCounted + " per call over 8 calls");
    EXPECT_FALSE(login.leaks());

    RunReport report;
    addLeakRows(report, growth);
    ASSERT_EQ(report.outcomes.size(), 1u);
    EXPECT_EQ(report.outcomes[0].subject, "resources Kalmoro_Sprawdz");
    EXPECT_EQ(report.outcomes[0].verdict, Verdict::Fail);
}

// A new worker starts from its own first measure, and too few calls are shown, not judged.
TEST(Growth, ComparesWithinOneWorkerAndNeedsEnoughCalls)
{
    std::vector<CallTime> calls;
    for (unsigned worker = 1; worker <= 3; ++worker) {
        calls.push_back(measured(LibraryCall::Create, worker * (100u << 20), 0, worker));
        for (int i = 0; i < 3; ++i) calls.push_back(measured(LibraryCall::Sprawdz, worker * (100u << 20) + (i + 1) * 4096, 0, worker));
    }
    const std::vector<Growth> growth = growthOf(calls);
    ASSERT_EQ(growth.size(), 1u);
    EXPECT_EQ(growth[0].counted, 6u);
    EXPECT_DOUBLE_EQ(growth[0].bytes, 4096);  // never the 100 MB between two workers
    EXPECT_EQ(growth[0].memoryLeaks, judgesMemory());

    calls.resize(4);
    EXPECT_FALSE(growthOf(calls)[0].leaks());
    EXPECT_NE(formatGrowth(growthOf(calls)).find("(too few calls to judge)"), std::string::npos);
}

// The table and a leak's row say which the system counted.
TEST(Growth, NamesWhatTheSystemCounts)
{
    const std::string& counted = kCounted;
    Growth g;
    g.call = LibraryCall::Sprawdz;
    g.counted = 8;
    g.descriptors = 1;
    g.descriptorsLeak = true;
    EXPECT_EQ(describe(g), "Kalmoro_Sprawdz: +1 " + counted + " per call over 8 calls");
    g.descriptors = 2;
    EXPECT_EQ(describe(g), "Kalmoro_Sprawdz: +2 " + counted + "s per call over 8 calls");
    const std::string table = formatGrowth({g});
    EXPECT_EQ(table.substr(0, table.find('\n')),
              "growth per call   calls     private KB " + std::string(counted == "handle" ? "     " : " ") + counted +
                  "s   threads")
        << table;
}

}  // namespace
}  // namespace kalmoro::scenarios
