#pragma once

// A time for the hosts' relay budgets that stands still: no budget refills and every
// drop falls within one second, so what a burst keeps and drops is decided by its
// frames alone, however long the machine takes to handle them. Installed for every
// host for the life of the object; the function it installs stays valid after it.
#include "ClientCore/Network/ZQBIN/ZQBINRelayBudget.h"

#include <chrono>

namespace Quarrion::Tests
{

class FrozenRelayClock
{
public:
    FrozenRelayClock() { ClientCore::ZQBINRelayBudget::SetClock(&Now); }
    ~FrozenRelayClock() { ClientCore::ZQBINRelayBudget::SetClock(nullptr); }
    FrozenRelayClock(const FrozenRelayClock&) = delete;
    FrozenRelayClock& operator=(const FrozenRelayClock&) = delete;

private:
    static ClientCore::ZQBINRelayBudget::TimePoint Now()
    {
        return ClientCore::ZQBINRelayBudget::TimePoint{std::chrono::hours(1)};
    }
};

} // namespace Quarrion::Tests
