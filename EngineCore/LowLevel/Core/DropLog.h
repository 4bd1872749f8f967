#pragma once

#include <chrono>
#include <cstdint>

namespace Quarrion::EngineCore
{

// Keeps the log of what one source keeps dropping bounded, whatever the source sends:
// the caller logs the first drop in full, then at most one line per interval with the
// count dropped since the last line, and the rest when the source goes. Not locked:
// one thread counts for one source.
class DropLog
{
public:
    static constexpr float kIntervalSeconds = 10.0f;

    // Counts dropped items; true for the first drop of the source, which the caller
    // logs in full.
    bool Add(uint64_t count = 1)
    {
        const bool first = iTotal == 0;
        iTotal += count;
        if (first)
        {
            oLastLine = std::chrono::steady_clock::now();
            iUnlogged = count - 1;
        }
        else
            iUnlogged += count;
        return first;
    }
    // True, with the count since the last line (then cleared), when the interval has
    // passed since that line and something was dropped meanwhile.
    bool TakeSummary(uint64_t& count)
    {
        if (iUnlogged == 0)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (std::chrono::duration<float>(now - oLastLine).count() < kIntervalSeconds)
            return false;
        count = iUnlogged;
        iUnlogged = 0;
        oLastLine = now;
        return true;
    }
    // The count not logged yet, cleared (the source goes, or is reset).
    uint64_t TakeRest()
    {
        const uint64_t rest = iUnlogged;
        iUnlogged = 0;
        return rest;
    }
    uint64_t GetTotal() const { return iTotal; }

private:
    uint64_t iTotal = 0;
    uint64_t iUnlogged = 0;
    std::chrono::steady_clock::time_point oLastLine{};
};

} // namespace Quarrion::EngineCore
