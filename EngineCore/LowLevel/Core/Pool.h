#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace Quarrion::EngineCore
{

// A fixed number of slots of one payload type in a single allocator block. Slots are
// handed out from a free list and taken back in constant time; the most recently
// returned slot is the next one handed out. Both the used and the free slots form
// doubly linked lists through the two links in front of each payload, and every slot
// is in exactly one of them. The pool allocates nothing until Create and never
// grows: when it is full, Acquire returns null and the owner falls back on the
// allocator. Payloads are constructed once when the pool is created and destroyed
// when it is destroyed, not on every Acquire or Release.
//
// Block layout: a count word holding the slot count (padded so slots stay aligned),
// then the slots in address order.
template <typename T>
class SlotPool
{
public:
    SlotPool() = default;
    ~SlotPool() { Destroy(); }
    SlotPool(const SlotPool&) = delete;
    SlotPool& operator=(const SlotPool&) = delete;

    struct Slot
    {
        Slot* pNext;
        Slot* pPrev;
        T payload;
    };

    static constexpr uint32_t kHeaderSize = 16;

    // Block size in bytes of a pool of count slots.
    static constexpr uint32_t BlockSize(uint32_t count) { return kHeaderSize + count * static_cast<uint32_t>(sizeof(Slot)); }

    // Allocates the block and links every slot into the free list, in address order.
    // Returns false (pool left uncreated) when the block cannot be allocated.
    bool Create(uint32_t count, uint8_t category)
    {
        if (pSlots || count == 0)
            return pSlots != nullptr;
        uint8_t* block = static_cast<uint8_t*>(Memory::OptimizedMalloc(BlockSize(count), category, __FILE__, __LINE__));
        if (!block)
            return false;
        *reinterpret_cast<uint32_t*>(block) = count;
        pSlots = reinterpret_cast<Slot*>(block + kHeaderSize);
        for (uint32_t i = 0; i < count; ++i)
            new (&pSlots[i].payload) T();
        iSlotCount = count;
        iUsedCount = 0;
        pUsedHead = nullptr;
        pFreeHead = &pSlots[0];
        pSlots[0].pPrev = nullptr;
        for (uint32_t i = 0; i + 1 < count; ++i)
        {
            pSlots[i].pNext = &pSlots[i + 1];
            pSlots[i + 1].pPrev = &pSlots[i];
        }
        pSlots[count - 1].pNext = nullptr;
        return true;
    }

    // Destroys the payloads and frees the block; the pool is uncreated afterwards.
    void Destroy()
    {
        if (!pSlots)
            return;
        for (uint32_t i = 0; i < iSlotCount; ++i)
            pSlots[i].payload.~T();
        Memory::OptimizedFree(reinterpret_cast<uint8_t*>(pSlots) - kHeaderSize, BlockSize(iSlotCount));
        pSlots = nullptr;
        pUsedHead = nullptr;
        pFreeHead = nullptr;
        iSlotCount = 0;
        iUsedCount = 0;
    }

    // Takes the head of the free list onto the used list. Null when the pool is full
    // or not created.
    T* Acquire()
    {
        Slot* slot = pFreeHead;
        if (!slot)
            return nullptr;
        pFreeHead = slot->pNext;
        if (pFreeHead)
            pFreeHead->pPrev = nullptr;
        slot->pPrev = nullptr;
        slot->pNext = pUsedHead;
        if (pUsedHead)
            pUsedHead->pPrev = slot;
        pUsedHead = slot;
        ++iUsedCount;
        return &slot->payload;
    }

    // True when the payload address lies in this pool's slot area and slots are in use.
    bool Owns(const void* payload) const
    {
        if (iUsedCount == 0 || !pSlots)
            return false;
        const uint8_t* p = static_cast<const uint8_t*>(payload);
        const uint8_t* first = reinterpret_cast<const uint8_t*>(pSlots);
        const uint8_t* end = reinterpret_cast<const uint8_t*>(pSlots + iSlotCount);
        return p >= first && p < end;
    }

    // Puts the slot holding this payload back at the head of the free list. Returns
    // false, doing nothing, when the pool does not own the address.
    bool Release(const void* payload)
    {
        if (!Owns(payload))
            return false;
        const uint8_t* first = reinterpret_cast<const uint8_t*>(pSlots);
        size_t index = static_cast<size_t>(static_cast<const uint8_t*>(payload) - first) / sizeof(Slot);
        Slot* slot = &pSlots[index];
        if (slot->pNext)
            slot->pNext->pPrev = slot->pPrev;
        if (slot->pPrev)
            slot->pPrev->pNext = slot->pNext;
        else
            pUsedHead = slot->pNext;
        slot->pNext = pFreeHead;
        if (pFreeHead)
            pFreeHead->pPrev = slot;
        pFreeHead = slot;
        slot->pPrev = nullptr;
        --iUsedCount;
        return true;
    }

    bool IsCreated() const { return pSlots != nullptr; }
    // The slot area [returned value, end): every payload of the pool lies in it. Null
    // while the pool is not created.
    const void* GetSlotArea(const void*& end) const
    {
        end = pSlots ? pSlots + iSlotCount : nullptr;
        return pSlots;
    }
    uint32_t GetSlotCount() const { return iSlotCount; }
    uint32_t GetUsedCount() const { return iUsedCount; }
    bool IsFull() const { return pSlots && !pFreeHead; }
    // Payload of slot i in address order (for the owner's start-up and tests).
    T* GetSlotPayload(uint32_t i) { return i < iSlotCount ? &pSlots[i].payload : nullptr; }

private:
    Slot* pSlots = nullptr;
    Slot* pUsedHead = nullptr;
    Slot* pFreeHead = nullptr;
    uint32_t iSlotCount = 0;
    uint32_t iUsedCount = 0;
};

// One allocator block cut into pieces by moving an offset forward, for the many small
// objects a reader builds in one go. Pieces are never reused; the block counts the
// pieces still alive and frees itself when the last one is given back, from whichever
// thread that happens. A builder owns the block while it hands out pieces (Take costs no
// atomic operation) and gives it up with Seal; until then the block stays alive even if
// every piece taken so far has been given back.
class ArenaBlock
{
public:
    // Pieces and the block header are aligned to this.
    static constexpr uint32_t kAlignment = 16;

    // A new block with room for capacity bytes of pieces, owned by the caller until
    // Seal; null when the allocator refuses.
    static ArenaBlock* Create(uint32_t capacity, uint8_t category)
    {
        if (capacity > UINT32_MAX - kHeaderSize)
            return nullptr;
        void* memory = Memory::OptimizedMalloc(kHeaderSize + capacity, category, __FILE__, __LINE__);
        if (!memory)
            return nullptr;
        return ::new (memory) ArenaBlock(capacity);
    }

    // size bytes (rounded up to alignment) at an offset aligned to alignment, a power of
    // two not above kAlignment; null when the block has no room left.
    void* Take(uint32_t size, uint32_t alignment = kAlignment)
    {
        const uint32_t mask = alignment - 1;
        const uint32_t offset = (iUsed + mask) & ~mask;
        const uint32_t rounded = (size + mask) & ~mask;
        if (rounded < size || offset > iCapacity || rounded > iCapacity - offset)
            return nullptr;
        void* piece = reinterpret_cast<uint8_t*>(this) + kHeaderSize + offset;
        iUsed = offset + rounded;
        ++iTaken;
        return piece;
    }

    // Counts count more holders of pieces already taken (holders sharing one piece each
    // give it back on their own). Only the builder, before Seal.
    void CountShared(uint32_t count) { iTaken += count; }

    // The builder gives the block up: it now lives as long as its pieces, and is freed
    // at once when none is alive. The block must not be used by the builder afterwards.
    void Seal() { Release(kBuilderBias - iTaken); }

    // Frees the block now, whatever its count: for an owner that knows every piece still
    // counted is unreachable (it owns them all and drops them together).
    void Discard()
    {
        uint32_t size = kHeaderSize + iCapacity;
        this->~ArenaBlock();
        Memory::OptimizedFree(this, size);
    }

    // Gives back count pieces taken from this block; frees the block with the last one.
    void Release(uint32_t count)
    {
        if (count && iLive.fetch_sub(count, std::memory_order_acq_rel) == count)
            Discard();
    }

    uint32_t GetCapacity() const { return iCapacity; }
    // The room for pieces, [GetRoomBegin(), GetRoomEnd()): an address there belongs to
    // a piece of this block, which tells a piece's block without reading the piece.
    const void* GetRoomBegin() const { return reinterpret_cast<const uint8_t*>(this) + kHeaderSize; }
    const void* GetRoomEnd() const { return reinterpret_cast<const uint8_t*>(this) + kHeaderSize + iCapacity; }
    uint32_t GetUsed() const { return iUsed; }
    // Pieces taken and not given back, once the block is sealed.
    uint32_t GetLiveCount() const { return iLive.load(std::memory_order_acquire); }

private:
    // While the builder owns the block, the live count carries this bias minus the pieces
    // given back; Seal replaces the bias by the pieces taken. No block holds as many
    // pieces, so the count cannot reach zero before Seal.
    static constexpr uint32_t kBuilderBias = 0x80000000u;
    static constexpr uint32_t kHeaderSize = 32;

    explicit ArenaBlock(uint32_t capacity) : iLive(kBuilderBias), iCapacity(capacity) {}

    std::atomic<uint32_t> iLive;
    uint32_t iCapacity;
    uint32_t iUsed = 0;
    uint32_t iTaken = 0;
};

static_assert(sizeof(ArenaBlock) <= 32, "the block header holds the bookkeeping");

} // namespace Quarrion::EngineCore
