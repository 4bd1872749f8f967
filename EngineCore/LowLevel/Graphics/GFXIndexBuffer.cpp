/*
 * Keeps a block of 2- or 4-byte indices in main memory together with a copy for the graphics card.
 * Changes are made between Lock and Unlock: a write unlock sends the locked part to the card copy
 * and drops the cached range of drawn indices. Resizing, narrowing and loading replace the block,
 * make a new card copy and then run a write lock and unlock to fill it. The smallest and largest
 * index are measured on static buffers' write unlocks, or on demand when they are asked for.
 */
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// Index n of a block of size-byte indices; 0xFFFFFFFF for a size other than 2 or 4.
uint32_t ReadIndexAt(const uint8_t* data, uint8_t size, uint32_t n)
{
    if (size == 2)
    {
        uint16_t value;
        // Copying bytes asks no alignment of data, and the offset is widened first so that it does
        // not wrap at 32 bits.
        std::memcpy(&value, data + 2 * static_cast<size_t>(n), 2);
        return value;
    }
    if (size == 4)
    {
        uint32_t value;
        std::memcpy(&value, data + 4 * static_cast<size_t>(n), 4);
        return value;
    }
    return 0xFFFFFFFF;
}

// The smallest and largest of count indices of type T: one pass the compiler can keep
// in vector registers, as every static buffer's write unlock runs it over the whole
// buffer. 0 to 0 for no index.
template <typename T>
void MeasureIndexBlock(const uint8_t* data, uint32_t count, uint32_t& minimum, uint32_t& maximum)
{
    // Starts from the largest value of T (0xFFFF for 16 bits), so that the first index always
    // replaces it or equals it.
    T lowest = static_cast<T>(~T(0));
    T highest = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        T value;
        std::memcpy(&value, data + sizeof(T) * static_cast<size_t>(i), sizeof(T));
        lowest = value < lowest ? value : lowest;
        highest = value > highest ? value : highest;
    }
    minimum = count != 0 ? lowest : 0;
    maximum = highest;
}

// Stores index at n in a block of size-byte indices (its low 16 bits for size 2);
// nothing for another size.
void WriteIndexAt(uint8_t* data, uint8_t size, uint32_t n, uint32_t index)
{
    if (size == 2)
    {
        const uint16_t value = static_cast<uint16_t>(index);
        std::memcpy(data + 2 * static_cast<size_t>(n), &value, 2);
    }
    else if (size == 4)
        std::memcpy(data + 4 * static_cast<size_t>(n), &index, 4);
}
} // namespace

bool GFXIndexBuffer::CreateEmpty(GFXIndexBuffer** buffer)
{
    *buffer = new (kMemoryCategoryMeshes, __FILE__, __LINE__) GFXIndexBuffer();
    if (!*buffer)
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate index buffer");
    return *buffer != nullptr;
}

bool GFXIndexBuffer::Create(uint8_t indexSize, uint8_t usage, uint32_t count, GFXIndexBuffer** buffer)
{
    GFXIndexBuffer* created = nullptr;
    *buffer = nullptr;
    if (!CreateEmpty(&created))
        return false;
    // The size, count and usage must be set before AllocIndexData, which takes them from the
    // object.
    created->iIndexSize = indexSize;
    created->iIndexCount = created->iInUseCount = count;
    created->eUsage = usage;
    // The out pointer stays null on failure: callers test it, not the result alone.
    if (!created->AllocIndexData())
    {
        // Dropping the only reference disposes of the half-made buffer.
        created->Release();
        return false;
    }
    *buffer = created;
    return true;
}

GFXIndexBuffer::~GFXIndexBuffer()
{
    FreeIndexData();
}

bool GFXIndexBuffer::AllocIndexData(bool zeroed)
{
    if (!oStorage.Allocate(iIndexCount, iIndexSize, zeroed))
    {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate Index buffer data");
        return false;
    }
    // A new block makes the cached drawn range meaningless. The result of the card copy below is
    // not passed on: true here means that the main memory block exists.
    bDrawnRangeMeasured = false;
    AllocDeviceData();
    return true;
}

// Sizes the card copy from the current index size and storage, so both must be final before this
// is called.
bool GFXIndexBuffer::AllocDeviceData()
{
    return oCardCopy.Make(iIndexSize, oStorage.GetByteSize(), eUsage);
}

void GFXIndexBuffer::FreeDeviceData()
{
    oCardCopy.Free();
}

// Leaves iIndexCount and iInUseCount alone; Resize and Load set them afterwards.
void GFXIndexBuffer::FreeIndexData()
{
    oStorage.Free();
    eLockMode = eLockOption = 0;
    bDrawnRangeMeasured = false;
    FreeDeviceData();
}

// A first and count of 0 lock the whole buffer, as the callers in this class do. An empty buffer
// cannot be locked, so they handle that case themselves.
bool GFXIndexBuffer::Lock(uint8_t mode, uint32_t first, uint32_t count, uint8_t option)
{
    if (iIndexCount == 0)
    {
        Log::Warning(kLogCategoryDebug, "Locking an empty index buffer");
        return false;
    }
    if (!oStorage.Lock(first, count))
        return false;
    // Recorded only once the storage has accepted the lock, so a refused one leaves the mode and
    // option unchanged.
    eLockMode = mode;
    eLockOption = option;
    return true;
}

bool GFXIndexBuffer::UpdateDeviceData()
{
    if (!IsLocked())
        return false;
    // The card copy counts in bytes: 6 locked indices of 2 bytes from index 10 on are sent as 12
    // bytes at offset 20.
    return oCardCopy.Update(oStorage.GetLockedFirst() * iIndexSize, oStorage.GetLockedCount() * iIndexSize,
                            oStorage.GetLockedData(), eLockOption);
}

void GFXIndexBuffer::Unlock()
{
    Unlock(eUsage == GFXVertexBuffer::kUsageStatic);
}

void GFXIndexBuffer::Unlock(bool measureRange)
{
    if (!IsLocked())
        return;
    // A read lock changes nothing, so it neither uploads nor measures.
    if (eLockMode != GFXVertexBuffer::kLockModeRead)
    {
        UpdateDeviceData();
        bDrawnRangeMeasured = false;
        // Measures the whole buffer and not just the locked part, since the write may have
        // replaced the old smallest or largest index.
        if (measureRange && oStorage.GetData())
            MeasureIndices(iIndexCount, iMinIndex, iMaxIndex);
    }
    eLockMode = eLockOption = 0;
    // Must come last: UpdateDeviceData needs the locked range and data that this gives up.
    oStorage.Unlock();
}

void GFXIndexBuffer::MeasureIndices(uint32_t count, uint32_t& minimum, uint32_t& maximum) const
{
    const uint8_t* data = oStorage.GetData();
    if (!data || (iIndexSize != 2 && iIndexSize != 4))
    {
        // 0 to 0xFFFFFFFF stands for a range that is not known; GetDrawnIndexRange tests for this
        // pair.
        minimum = 0;
        maximum = 0xFFFFFFFF;
        return;
    }
    if (iIndexSize == 2)
        MeasureIndexBlock<uint16_t>(data, count, minimum, maximum);
    else
        MeasureIndexBlock<uint32_t>(data, count, minimum, maximum);
}

// Answers from the whole buffer's range if it is known and all indices are in use, otherwise from
// a range measured over the indices in use. False means that the range is unknown and the widest
// one was given.
bool GFXIndexBuffer::GetDrawnIndexRange(uint32_t& minimum, uint32_t& maximum)
{
    const bool measured = iMinIndex != 0 || iMaxIndex != 0xFFFFFFFF;
    if (measured && iInUseCount == iIndexCount)
    {
        minimum = iMinIndex;
        maximum = iMaxIndex;
        return true;
    }
    if (!oStorage.GetData() || (iIndexSize != 2 && iIndexSize != 4))
    {
        minimum = 0;
        maximum = 0xFFFFFFFF;
        // Without readable indices the widest range is exact enough only if nothing is drawn.
        return iInUseCount == 0;
    }
    // Measured once and then reused; a new or freed block and every write unlock clear the flag.
    if (!bDrawnRangeMeasured)
    {
        MeasureIndices(iInUseCount, iDrawnMinIndex, iDrawnMaxIndex);
        bDrawnRangeMeasured = true;
    }
    minimum = iDrawnMinIndex;
    maximum = iDrawnMaxIndex;
    return true;
}

bool GFXIndexBuffer::Resize(uint32_t count)
{
    if (count == iIndexCount)
        return true;
    // Handled apart, because Lock refuses an empty buffer and there is nothing to upload.
    if (count == 0)
    {
        FreeIndexData();
        iIndexCount = iInUseCount = 0;
        ResetRange();
        return true;
    }
    // The new block is made before the old one goes, so that a refusal keeps the buffer.
    const bool resized = oStorage.GetData() ? oStorage.Resize(count) : oStorage.Allocate(count, iIndexSize);
    if (!resized)
    {
        Log::Error(kLogCategoryNone, "Not enougth memory to allocate Index buffer data");
        return false;
    }
    // The old lock belonged to the old block. It is forgotten only after the new block exists.
    eLockMode = eLockOption = 0;
    iIndexCount = iInUseCount = count;
    ResetRange();
    AllocDeviceData();
    // The card copy is new: it receives the whole buffer (and a static buffer its range).
    if (Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        Unlock();
    return true;
}

bool GFXIndexBuffer::CopyRange(GFXIndexBuffer* source, uint32_t sourceFirst, uint32_t destinationFirst,
                               uint32_t count, const uint32_t* base)
{
    if (!source || !source->Lock(GFXVertexBuffer::kLockModeRead, sourceFirst, count, 0))
        return false;
    if (!Lock(GFXVertexBuffer::kLockModeWrite, destinationFirst, count, 0))
    {
        // The source is already locked for reading and must not stay so when the destination
        // refuses.
        source->Unlock();
        return false;
    }
    const uint8_t* from = source->GetLockedData();
    uint8_t* to = GetLockedData();
    // Equal sizes without a base need no conversion, so the bytes are copied as one block.
    if (!base && source->iIndexSize == iIndexSize)
        std::memcpy(to, from, static_cast<size_t>(count) * iIndexSize);
    else
    {
        // With a base of 100, source index 5 is stored as 105. A 2-byte destination keeps the low
        // 16 bits only, so the caller must keep the sums at or below 65535.
        const uint32_t add = base ? *base : 0;
        for (uint32_t i = 0; i < count; ++i)
            WriteIndexAt(to, iIndexSize, i, ReadIndexAt(from, source->iIndexSize, i) + add);
    }
    // This unlock sends the copied range to the destination's card copy.
    Unlock();
    source->Unlock();
    return true;
}

// Narrows 4-byte indices to 2 bytes when each of them fits: a largest index of 65535 is converted,
// while a single 65536 leaves the buffer as it is.
void GFXIndexBuffer::Optimize()
{
    if (iIndexCount == 0 || iIndexSize == 2 || !Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0))
        return;
    bool fits = iIndexSize == 4;
    for (uint32_t i = 0; fits && i < iIndexCount; ++i)
        fits = ReadIndexAt(GetLockedData(), 4, i) <= 0xFFFF;
    // The narrow block is made before the wide one goes, so that a refusal keeps the
    // buffer as it was.
    GFXBufferStorage narrow;
    if (!fits || !narrow.Allocate(iIndexCount, 2, false))
    {
        Unlock();
        return;
    }
    for (uint32_t i = 0; i < iIndexCount; ++i)
        WriteIndexAt(narrow.GetData(), 2, i, ReadIndexAt(GetLockedData(), 4, i));
    // Ends the read lock before the blocks change places, as the locked data points into the wide
    // one.
    Unlock();
    oStorage.Swap(narrow);
    // Set before AllocDeviceData, which makes the card copy for this index size.
    iIndexSize = 2;
    AllocDeviceData();
    if (Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0))
        Unlock();
}

bool GFXIndexBuffer::Save(File& file)
{
    // An empty buffer cannot be locked, so it writes no record and returns false.
    if (!Lock(GFXVertexBuffer::kLockModeRead, 0, 0, 0))
    {
        Log::Warning(kLogCategoryLoadSave, "Could not lock index buffer data while attempting to save it");
        return false;
    }
    // Load reads the fields in this order: marker, version, count, index size, then the indices.
    file << kRecordMarker << static_cast<uint8_t>(1) << iIndexCount << iIndexSize;
    file.WriteBuffer(GetLockedData(), 1, oStorage.GetByteSize());
    Unlock();
    return true;
}

bool GFXIndexBuffer::Load(File& file)
{
    FreeIndexData();
    ResetRange();
    uint32_t count = 0;
    uint8_t size = 0;
    file >> count;
    // A record may also start directly with its count; the marker in that place tells that a
    // version byte and the real count follow.
    if (count == kRecordMarker)
    {
        uint8_t version = 0;
        file >> version >> count;
    }
    file >> size;
    // Worked out in 64 bits, because a count from a bad record could wrap a 32-bit product and
    // pass as a small size.
    const uint64_t bytes = static_cast<uint64_t>(count) * size;
    // Only 2- and 4-byte indices can be read back, and storage is made only for
    // indices the file holds.
    if ((size != 2 && size != 4) || !GFXBufferStorage::FitsInBlock(count, size) ||
        !GFXBufferStorage::RecordBytesPresent(file, bytes))
    {
        Log::WarningF(kLogCategoryLoadSave, "Index buffer record of %u indices of %u bytes skipped", count, size);
        // Moves past the record's indices so that the caller can go on with what follows in the
        // file.
        GFXBufferStorage::SkipRecordBytes(file, bytes);
        iIndexCount = iInUseCount = 0;
        return false;
    }
    iIndexSize = size;
    iIndexCount = iInUseCount = count;
    // An empty record is valid and needs neither storage nor a lock.
    if (count == 0)
        return true;
    // The whole record is there (checked above) and read over the block at once.
    if (!AllocIndexData(false))
    {
        iIndexCount = iInUseCount = 0;
        GFXBufferStorage::SkipRecordBytes(file, bytes);
        return false;
    }
    if (!Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0))
    {
        Log::Warning(kLogCategoryLoadSave, "Could not lock index buffer data while attempting to load it");
        return false;
    }
    file.ReadBuffer(GetLockedData(), 1, static_cast<uint32_t>(bytes));
    // The write unlock uploads the indices and, for a static buffer, measures their range.
    Unlock();
    return true;
}

} // namespace Quarrion::EngineCore
