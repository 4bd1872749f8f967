/*
 * Meters one sender's relayed frames with two token counts refilled by elapsed time, and tallies
 * the refused frames separately to decide when the sender counts as flooding.
 */
#include "ClientCore/Network/ZQBIN/ZQBINRelayBudget.h"

#include <algorithm>

namespace Quarrion::ClientCore
{

std::atomic<ZQBINRelayBudget::NowFunction> ZQBINRelayBudget::pNow{nullptr};

ZQBINRelayBudget::ZQBINRelayBudget(TimePoint start) : oRefilledAt(start), oWindowStart(start)
{
}

bool ZQBINRelayBudget::Take(uint32_t size, TimePoint now)
{
    const double elapsed = std::chrono::duration<double>(now - oRefilledAt).count();
    oRefilledAt = now;
    // After 0.25 s, 1024 frames and 524288 bytes come back, capped at one second's worth.
    fFrames = std::min<double>(kFramesPerSecond, fFrames + elapsed * kFramesPerSecond);
    fBytes = std::min<double>(kBytesPerSecond, fBytes + elapsed * kBytesPerSecond);
    // Both are checked before either is spent, so a refused frame costs no tokens.
    if (fFrames >= 1.0 && fBytes >= size)
    {
        fFrames -= 1.0;
        fBytes -= size;
        return true;
    }
    if (now - oWindowStart >= std::chrono::seconds(1))
    {
        oWindowStart = now;
        iWindowFrames = iWindowBytes = 0;
    }
    // Dropping a second's budget within a second is sending twice the budget.
    iWindowFrames += 1;
    iWindowBytes += size;
    // With small frames, the 4097th drop in one window sets this.
    bFlooded = bFlooded || iWindowFrames > kFramesPerSecond || iWindowBytes > kBytesPerSecond;
    return false;
}

void ZQBINRelayBudget::SetClock(NowFunction now)
{
    pNow.store(now, std::memory_order_release);
}

ZQBINRelayBudget::TimePoint ZQBINRelayBudget::Now()
{
    // Loaded once, so a concurrent SetClock(nullptr) cannot fall between the check and the call.
    const NowFunction now = pNow.load(std::memory_order_acquire);
    return now ? now() : std::chrono::steady_clock::now();
}

} // namespace Quarrion::ClientCore
