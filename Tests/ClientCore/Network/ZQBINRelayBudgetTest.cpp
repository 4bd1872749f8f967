// The relay budget's arithmetic on the test's own time: every take is given its time,
// so the rates, the caps and the flood are held exactly, whatever the machine does.
#include "ClientCore/Network/ZQBIN/ZQBINRelayBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Quarrion::ClientCore::Tests
{
namespace
{

// The documented budget, written out rather than read from the class: a changed
// constant fails here.
constexpr uint32_t kFrames = 4096;
constexpr uint32_t kBytes = 2097152;
constexpr uint32_t kMiB = 1048576;

// Frames offered at one time, and what the budget must make of them.
struct Step
{
    uint32_t iAtMilliseconds;
    uint32_t iSize;
    uint32_t iCount;
    uint32_t iTaken;
    bool bFlooded;
};

struct Case
{
    const char* sName;
    std::vector<Step> aSteps;
};

TEST(ZQBINRelayBudgetRates, RefillAtTheRatesHoldASecondsWorthAndFloodPastTwice)
{
    // Times are exact in binary (quarter and half seconds, whole seconds), so are the
    // refills: 1024 frames or 1 MiB.
    const Case cases[] = {
        {"a second's frames at once, then none", {{0, 1, kFrames, kFrames, false}, {0, 1, 1, 0, false}}},
        {"frames refill at 4096 a second",
         {{0, 1, kFrames, kFrames, false}, {250, 1, 2000, kFrames / 4, false}, {500, 1, 2000, kFrames / 4, false}}},
        {"frames hold one second's worth", {{0, 1, kFrames, kFrames, false}, {10000, 1, 2 * kFrames, kFrames, false}}},
        {"bytes at once, then none", {{0, kBytes, 1, 1, false}, {0, 1, 1, 0, false}}},
        {"bytes refill at 2 MiB a second",
         {{0, kMiB, 2, 2, false}, {500, kMiB / 8, 8, 8, false}, {500, 1, 1, 0, false},
          {750, kMiB / 4, 3, 2, false}}},
        {"bytes hold 2 MiB", {{0, kMiB, 2, 2, false}, {10000, kMiB, 2, 2, false}, {10000, 1, 1, 0, false}}},
        {"a frame too large for the bytes left is dropped, a smaller one goes",
         {{0, kMiB + kMiB / 2, 1, 1, false}, {0, kMiB, 1, 0, false}, {0, kMiB / 2, 1, 1, false}}},
        {"a second's frames dropped do not flood, one more does",
         {{0, 1, kFrames, kFrames, false}, {0, 1, kFrames, 0, false}, {0, 1, 1, 0, true}}},
        {"drops in the same second add up",
         {{0, 1, kFrames, kFrames, false}, {0, 1, kFrames - 1, 0, false}, {750, 1, kFrames * 3 / 4 + 2, kFrames * 3 / 4, true}}},
        {"drops of the next second count afresh",
         {{0, 1, kFrames, kFrames, false}, {0, 1, kFrames, 0, false}, {1000, 1, kFrames + kFrames, kFrames, false}}},
        {"2 MiB dropped do not flood, one byte more does",
         {{0, kMiB, 2, 2, false}, {0, kMiB, 2, 0, false}, {0, 1, 1, 0, true}}},
        {"a flood stays", {{0, 1, 2 * kFrames + 1, kFrames, true}, {5000, 1, 1, 1, true}}},
    };
    const ZQBINRelayBudget::TimePoint start{std::chrono::hours(1)};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sName);
        ZQBINRelayBudget budget(start);
        for (size_t i = 0; i < c.aSteps.size(); ++i)
        {
            const Step& step = c.aSteps[i];
            const auto at = start + std::chrono::milliseconds(step.iAtMilliseconds);
            uint32_t taken = 0;
            for (uint32_t n = 0; n < step.iCount; ++n)
                taken += budget.Take(step.iSize, at) ? 1 : 0;
            EXPECT_EQ(taken, step.iTaken) << "step " << i;
            EXPECT_EQ(budget.IsFlooded(), step.bFlooded) << "step " << i;
        }
    }
}

// The hosts' budgets read the clock installed, and the monotonic clock once it is taken
// away.
TEST(ZQBINRelayBudgetRates, NowIsTheInstalledClocksUntilItIsTakenAway)
{
    static constexpr ZQBINRelayBudget::TimePoint kFixed{std::chrono::hours(1234)};
    ZQBINRelayBudget::SetClock([] { return kFixed; });
    EXPECT_EQ(ZQBINRelayBudget::Now(), kFixed);
    ZQBINRelayBudget::SetClock(nullptr);
    const auto before = std::chrono::steady_clock::now();
    const auto now = ZQBINRelayBudget::Now();
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::chrono::steady_clock::now());
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
