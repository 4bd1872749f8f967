/*
 * Guards a progress record's child stack and stop request with one spinning busy flag: adding,
 * removing, stopping, resetting and destroying each take it, work and release it. The flag is not
 * recursive, so calling one of these while holding it would spin forever. Construction goes
 * through the same reset as later reuse.
 */
#include "EngineCore/LowLevel/Core/ProgressData.h"

#include <cassert>
#include <thread>

namespace Quarrion::EngineCore
{

ProgressData::ProgressData()
{
    ResetProgress();
}

ProgressData::~ProgressData()
{
    LockProgress();
    GetStopTarget()->bStopRequested.store(true, std::memory_order_release);
    aChildren.RemoveAll(true);
    UnlockProgress();
}

void ProgressData::LockProgress()
{
    while (bBusy.exchange(true, std::memory_order_acquire))
        std::this_thread::yield();
}

// Call with the busy flag held, as the last child could otherwise be popped between the count and
// the access.
ProgressData* ProgressData::GetStopTarget()
{
    uint32_t count = aChildren.GetCount();
    return count ? aChildren[count - 1] : this;
}

void ProgressData::AddProgressChild(ProgressData* child)
{
    assert(child);
    LockProgress();
    // The child gets its parent link only once the array has accepted it.
    if (aChildren.Add(child) != Array<ProgressData*>::kInvalidIndex)
        child->pParent = this;
    UnlockProgress();
}

void ProgressData::RemoveProgressChild()
{
    LockProgress();
    uint32_t count = aChildren.GetCount();
    if (count)
    {
        // Read before the pop, which drops the pointer needed to reach the child.
        if (aChildren[count - 1]->IsProgressStopRequested())
            bStopRequested.store(true, std::memory_order_release);
        aChildren.RemoveAt(count - 1, 1);
    }
    UnlockProgress();
}

void ProgressData::StopProgress()
{
    LockProgress();
    GetStopTarget()->bStopRequested.store(true, std::memory_order_release);
    UnlockProgress();
}

void ProgressData::ResetProgress()
{
    LockProgress();
    bStopRequested.store(false, std::memory_order_release);
    iValue = 0;
    iTotal = 0;
    aProgressTexts.RemoveAll(true);
    sProgressText.Empty();
    sProgressText2.Empty();
    sProgressText3.Empty();
    iProgressValue2 = 0;
    aChildren.RemoveAll(true);
    UnlockProgress();
}

} // namespace Quarrion::EngineCore
