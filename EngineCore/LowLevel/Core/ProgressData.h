#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <atomic>
#include <cstdint>

namespace Quarrion::EngineCore
{

// The progress record of a long operation (building a pack, generating meshes,
// parsing XML); the classes doing such work derive from it. The owner sets the total
// and the current value and calls NotifyProgress after each change. A record keeps a
// stack of nested child records (most recent last) and its parent, neither owned, so
// an operation can nest the progress of the operations it calls.
//
// Stopping: another thread calls StopProgress, which marks the most recent child (or
// the record itself when it has none); the operation owning the marked record tests
// IsProgressStopRequested and gives up, and RemoveProgressChild hands a raised request
// back to the parent as the child comes off the stack. A request raised on a record
// is never lowered by taking a child off it; only ResetProgress clears it.
//
// The child stack and the stop request are guarded by the busy flag, an atomic
// test-and-set on which the waiting side yields the processor, so the owner's thread
// may push and pop children while another thread stops, resets or destroys the
// record.
class ProgressData
{
public:
    using Callback = void (*)();

    ProgressData();
    // Waits for the busy flag, marks the most recent child (or this record) as
    // stopped, then releases the child stack, texts and strings.
    virtual ~ProgressData();
    ProgressData(const ProgressData&) = delete;
    ProgressData& operator=(const ProgressData&) = delete;

    ProgressData* GetParentProgress() const { return pParent; }
    // Makes this record child's parent and pushes child on the stack.
    void AddProgressChild(ProgressData* child);
    // Pops the most recent child, raising this record's stop request when the child's
    // was raised. The child keeps its parent link. Nothing happens without a child.
    void RemoveProgressChild();
    // Marks the most recent child, or this record when it has none.
    void StopProgress();
    // Clears the stop request, the values, the texts and strings, and forgets the
    // children without touching them.
    void ResetProgress();
    bool IsProgressStopRequested() const { return bStopRequested.load(std::memory_order_acquire); }

    uint32_t GetProgressValue() const { return iValue; }
    void SetProgressValue(uint32_t value) { iValue = value; }
    uint32_t GetProgressTotal() const { return iTotal; }
    void SetProgressTotal(uint32_t total) { iTotal = total; }
    Callback GetProgressCallback() const { return pCallback; }
    void SetProgressCallback(Callback callback) { pCallback = callback; }
    // Calls the progress callback when one is set.
    void NotifyProgress() const
    {
        if (pCallback)
            pCallback();
    }
    uint32_t GetProgressChildCount() const { return aChildren.GetCount(); }

protected:
    // The busy flag as a lock: derived records hold it while they replace texts that
    // another thread may read.
    void LockProgress();
    void UnlockProgress() { bBusy.store(false, std::memory_order_release); }

    // Free for derived records; ResetProgress clears them.
    Array<String> aProgressTexts;
    String sProgressText;
    uint32_t iProgressValue2 = 0;
    String sProgressText2;
    String sProgressText3;

private:
    // The record that a stop request goes to: the most recent child, or this one.
    ProgressData* GetStopTarget();

    uint32_t iValue = 0;
    uint32_t iTotal = 0;
    Array<ProgressData*> aChildren;
    ProgressData* pParent = nullptr;
    std::atomic<bool> bBusy{false};
    std::atomic<bool> bStopRequested{false};
    Callback pCallback = nullptr;
};

} // namespace Quarrion::EngineCore
