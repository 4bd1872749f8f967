#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdlib>

namespace Quarrion::EngineCore
{

uint32_t Memory::iMaxAllocCount = 0;
uint32_t Memory::iMaxAllocSize = 0;

namespace
{
// One thread's share of the live block and byte counts, as deltas that wrap like the
// counters themselves. Only the owning thread writes a slot; readers sum every slot.
// Slots are never freed: a thread that ends gives its slot, counts and all, to the
// next thread that starts.
struct MemoryCounterSlot
{
    std::atomic<uint32_t> count{0};
    std::atomic<uint32_t> size{0};
    std::atomic<bool> inUse{true};
    MemoryCounterSlot* next = nullptr;
};

std::atomic<MemoryCounterSlot*> gMemoryCounterSlots{nullptr};
// Counts made on a thread after its slot was given back (allocations by later
// thread-local destructors), shared by all such threads.
MemoryCounterSlot gMemoryLateCounts;

thread_local MemoryCounterSlot* tMemoryCounterSlot = nullptr;
thread_local bool tMemoryCounterSlotReleased = false;

struct MemoryCounterSlotRelease
{
    MemoryCounterSlot* slot = nullptr;
    ~MemoryCounterSlotRelease()
    {
        if (slot)
            slot->inUse.store(false, std::memory_order_release);
        tMemoryCounterSlot = nullptr;
        tMemoryCounterSlotReleased = true;
    }
};
thread_local MemoryCounterSlotRelease tMemoryCounterSlotRelease;

MemoryCounterSlot* TakeMemoryCounterSlot()
{
    if (tMemoryCounterSlotReleased)
        return nullptr;
    MemoryCounterSlot* slot = nullptr;
    for (MemoryCounterSlot* free = gMemoryCounterSlots.load(std::memory_order_acquire); free; free = free->next)
    {
        bool expected = false;
        if (free->inUse.compare_exchange_strong(expected, true, std::memory_order_acquire))
        {
            slot = free;
            break;
        }
    }
    if (!slot)
    {
        slot = new MemoryCounterSlot;
        slot->next = gMemoryCounterSlots.load(std::memory_order_relaxed);
        while (!gMemoryCounterSlots.compare_exchange_weak(slot->next, slot, std::memory_order_release, std::memory_order_relaxed))
        {
        }
    }
    // Writing to the release object makes it live, so its destructor gives the slot
    // back at thread exit.
    tMemoryCounterSlotRelease.slot = slot;
    tMemoryCounterSlot = slot;
    return slot;
}

// Adds the deltas to this thread's slot: a plain load and store, as no other thread
// writes it.
inline void AddMemoryCounts(uint32_t count, uint32_t size)
{
    MemoryCounterSlot* slot = tMemoryCounterSlot;
    if (!slot)
        slot = TakeMemoryCounterSlot();
    if (!slot)
    {
        gMemoryLateCounts.count.fetch_add(count, std::memory_order_relaxed);
        gMemoryLateCounts.size.fetch_add(size, std::memory_order_relaxed);
        return;
    }
    slot->count.store(slot->count.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
    slot->size.store(slot->size.load(std::memory_order_relaxed) + size, std::memory_order_relaxed);
}

template <std::atomic<uint32_t> MemoryCounterSlot::*kCounter>
uint32_t SumMemoryCounter()
{
    uint32_t total = (gMemoryLateCounts.*kCounter).load(std::memory_order_relaxed);
    for (MemoryCounterSlot* slot = gMemoryCounterSlots.load(std::memory_order_acquire); slot; slot = slot->next)
        total += (slot->*kCounter).load(std::memory_order_relaxed);
    return total;
}
} // namespace

uint32_t Memory::GetAllocCount()
{
    return SumMemoryCounter<&MemoryCounterSlot::count>();
}

uint32_t Memory::GetAllocSize()
{
    return SumMemoryCounter<&MemoryCounterSlot::size>();
}

void* Memory::OptimizedMalloc(uint32_t size, uint8_t /*category*/, const char* /*sourceFile*/, uint32_t /*line*/)
{
    void* block = std::malloc(size);
    if (!block)
        return nullptr;
    AddMemoryCounts(1, size);
    return block;
}

void Memory::OptimizedFree(void* block, uint32_t size)
{
    AddMemoryCounts(uint32_t(-1), uint32_t(0) - size);
    std::free(block);
}

void Memory::RegisterCategory(uint8_t /*category*/, const char* /*name*/)
{
    // Category names are not kept on this platform.
}

} // namespace Quarrion::EngineCore
