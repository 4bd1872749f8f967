#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Graphics/GFXBufferStorage.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;

// A buffer of 16- or 32-bit vertex indices: a system-memory copy and, when the device
// of the current context grants one, a copy on the card that every write unlock pushes
// its window into. Draws use the in-use count of indices.
//
// It keeps the smallest and largest index it holds, 0 to 0xFFFFFFFF (unmeasured) until
// a write unlock of a static buffer, or Unlock(true), measures the whole buffer; a
// streamed buffer, refilled every frame, skips that scan, and the device measures the
// indices it draws once per write unlock instead (GetDrawnIndexRange). Reference
// counted; lock modes and options as for vertex buffers.
class GFXIndexBuffer : public RefCounter
{
public:
    static constexpr uint32_t kRecordMarker = 0xFFFFFFFF;

    // A new empty buffer (one reference, no storage, index size 4, range unmeasured)
    // into buffer; false, buffer null, when memory runs out.
    static bool CreateEmpty(GFXIndexBuffer** buffer);
    // A new buffer of count zeroed indices of indexSize bytes into buffer, with a card
    // copy when the device grants one (a refusal leaves a working system copy); a count
    // of 0 gives an empty buffer. False, buffer null, when memory runs out.
    static bool Create(uint8_t indexSize, uint8_t usage, uint32_t count, GFXIndexBuffer** buffer);

    // Makes the zeroed system copy (none for 0 bytes), then asks the device for the card
    // copy. False only when the system copy cannot be had. Not zeroed is for a caller
    // that fills every byte before anything reads them.
    bool AllocIndexData(bool zeroed = true);
    // The card half alone: whether the device granted a buffer.
    bool AllocDeviceData();
    // Lets the card copy go; one made in a GL context that has since been shut down is
    // forgotten, not deleted.
    void FreeDeviceData();
    // Frees the system copy, then the card copy.
    void FreeIndexData();

    // Opens the window of count indices from first (count 0: the rest); false when the
    // window is empty, lies past the end or a window is open already (an empty buffer
    // also warns).
    bool Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t option);
    // Closes the window; unless it was read-only, its bytes go to the card and, for a
    // static buffer, the range is measured again over the whole buffer.
    void Unlock();
    // The same, measuring the range when measureRange says so, whatever the usage.
    void Unlock(bool measureRange);
    // Pushes the open window to the card as Unlock would, keeping it open and the range
    // as it is; false without a window or a card copy.
    bool UpdateDeviceData();
    bool IsLocked() const { return oStorage.GetLockedData() != nullptr; }
    uint8_t* GetLockedData() const { return oStorage.GetLockedData(); }
    // The indices the open window holds (0 when closed).
    uint32_t GetLockedCount() const { return oStorage.GetLockedCount(); }

    // Gives the buffer count indices, keeping the first ones and zeroing new ones; the
    // in-use count becomes count. False, with the buffer unchanged, when the new storage
    // cannot be had.
    bool Resize(uint32_t count);
    // Copies count indices of source from sourceFirst to destinationFirst, adding *base
    // to each when given and converting between index sizes. Count 0 copies nothing and
    // pushes the whole buffer. False without a source or when a window cannot be opened.
    bool CopyRange(GFXIndexBuffer* source, uint32_t sourceFirst, uint32_t destinationFirst, uint32_t count,
                   const uint32_t* base = nullptr);
    // Narrows 32-bit indices to 16 bits when every one fits; otherwise, or when the new
    // storage cannot be had, the buffer stays as it was.
    void Optimize();

    // The stored record: the current form is written, both forms read. A record whose
    // indices are not 2 or 4 bytes, whose size does not fit 32 bits, or which claims
    // more bytes than its section holds (a record cut short) is skipped whole, at most
    // to the section's end (false, warning), before any storage is made for it.
    bool Save(File& file);
    bool Load(File& file);

    uint32_t GetIndexCount() const { return iIndexCount; }
    // The indices draws use, at most the index count.
    uint32_t GetInUseCount() const { return iInUseCount; }
    void SetInUseCount(uint32_t count)
    {
        iInUseCount = count < iIndexCount ? count : iIndexCount;
        bDrawnRangeMeasured = false;
    }
    uint8_t GetIndexSize() const { return iIndexSize; }
    uint8_t GetUsage() const { return eUsage; }
    uint8_t GetLockMode() const { return eLockMode; }
    uint32_t GetMinIndex() const { return iMinIndex; }
    uint32_t GetMaxIndex() const { return iMaxIndex; }
    // The range of the indices a draw reads (the first in-use count): the measured range
    // when there is one, else the drawn indices measured once per write unlock. False
    // when there is nothing to measure (no system copy, an index size other than 2 or 4).
    bool GetDrawnIndexRange(uint32_t& minimum, uint32_t& maximum);
    const uint8_t* GetData() const { return oStorage.GetData(); }
    // The GL name of the card copy, 0 when there is none or it belongs to a GL context
    // that has been shut down since.
    uint32_t GetHardwareHandle() const { return oCardCopy.GetHandle(); }

protected:
    GFXIndexBuffer() = default;
    ~GFXIndexBuffer() override;

private:
    void MeasureIndices(uint32_t count, uint32_t& minimum, uint32_t& maximum) const;
    void ResetRange()
    {
        iMinIndex = 0;
        iMaxIndex = 0xFFFFFFFF;
        bDrawnRangeMeasured = false;
    }

    GFXBufferStorage oStorage;
    uint32_t iIndexCount = 0;
    uint32_t iInUseCount = 0;
    uint32_t iMinIndex = 0;
    uint32_t iMaxIndex = 0xFFFFFFFF;
    uint32_t iDrawnMinIndex = 0;
    uint32_t iDrawnMaxIndex = 0;
    GFXBufferCardCopy oCardCopy{GFXBufferCardCopy::kKindIndices};
    uint8_t iIndexSize = 4;
    uint8_t eUsage = 0;
    uint8_t eLockMode = 0;
    uint8_t eLockOption = 0;
    bool bDrawnRangeMeasured = false;
};

} // namespace Quarrion::EngineCore
