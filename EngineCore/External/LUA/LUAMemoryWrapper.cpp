/*
 * Serves Lua's memory requests from four arrays of fixed-size records, falling back to the engine
 * allocator for the rest. Each record sits on one of its pool's two doubly linked lists, free or
 * used, and moves between them in constant time. Small requests can land in either place, so a
 * release finds the owner by address and not by size alone. The static pools are shared state:
 * Init must run before they can serve, and pooled blocks must come back before Shutdown, since a
 * cleared pool no longer recognises its addresses.
 */
#include "EngineCore/External/LUA/LUAMemoryWrapper.h"

#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// One block of a pool with its two links; Lua gets the address of aBlock.
struct alignas(16) PoolRecord
{
    // The alignment pads the two links to 16 bytes, so the block behind them is 16-byte aligned
    // whenever the record is.
    PoolRecord* pNext;
    PoolRecord* pPrevious;
    // Followed by the block itself (the record's size is the pool's stride).
};

struct Pool
{
    uint8_t* pRecords;
    PoolRecord* pUsed;
    PoolRecord* pFree;
    uint32_t iCapacity;
    uint32_t iUsed;
};

constexpr uint32_t kBlockSizes[kLUAMemoryPoolCount] = {16, 32, 96, 256};
constexpr uint32_t kBlockCounts[kLUAMemoryPoolCount] = {8192, 8192, 8192, 1024};
constexpr uint32_t kLargestPooledSize = 256;

Pool aLUAMemoryPools[kLUAMemoryPoolCount];
bool bLUAMemoryPoolInitialized = false;

// Bytes from one record to the next: 32, 48, 112 and 272 for the four pools. Block sizes must stay
// multiples of 16, or later records lose their alignment.
constexpr uint32_t Stride(uint32_t pool)
{
    return static_cast<uint32_t>(sizeof(PoolRecord)) + kBlockSizes[pool];
}

uint8_t* BlockOf(PoolRecord* record)
{
    return reinterpret_cast<uint8_t*>(record) + sizeof(PoolRecord);
}

PoolRecord* RecordOf(void* block)
{
    return reinterpret_cast<PoolRecord*>(static_cast<uint8_t*>(block) - sizeof(PoolRecord));
}

// The pool of a size of 1 to 256 bytes.
uint32_t PoolIndexOf(size_t size)
{
    // Picks the first class that is large enough: 33 bytes passes 16 and 32 and stops at index 2,
    // the 96-byte pool. Size 0 gives index 0.
    uint32_t index = 0;
    while (index + 1 < kLUAMemoryPoolCount && size > kBlockSizes[index])
        ++index;
    return index;
}

// Leaves the record's own links stale, so a PushFront has to follow, which overwrites both. The
// head is a reference because removing the first record changes it.
void Unlink(PoolRecord*& head, PoolRecord* record)
{
    if (record->pPrevious)
        record->pPrevious->pNext = record->pNext;
    else
        head = record->pNext;
    if (record->pNext)
        record->pNext->pPrevious = record->pPrevious;
}

void PushFront(PoolRecord*& head, PoolRecord* record)
{
    record->pPrevious = nullptr;
    record->pNext = head;
    if (head)
        head->pPrevious = record;
    head = record;
}

void* AllocateFromAllocator(size_t size)
{
    // Keeps the sum below from wrapping and lets the size fit the 32-bit header word.
    if (size > UINT32_MAX - kLUAMemoryOverflowHeaderSize)
        return nullptr;
    uint32_t total = static_cast<uint32_t>(size) + kLUAMemoryOverflowHeaderSize;
    auto* raw = static_cast<uint8_t*>(Memory::OptimizedMalloc(total, kMemoryCategoryAI, __FILE__, __LINE__));
    if (!raw)
        return nullptr;
    uint32_t stored = static_cast<uint32_t>(size);
    std::memcpy(raw, &stored, sizeof(stored));
    return raw + kLUAMemoryOverflowHeaderSize;
}

void FreeToAllocator(void* block)
{
    uint8_t* raw = static_cast<uint8_t*>(block) - kLUAMemoryOverflowHeaderSize;
    uint32_t stored = 0;
    std::memcpy(&stored, raw, sizeof(stored));
    Memory::OptimizedFree(raw, stored + kLUAMemoryOverflowHeaderSize);
}

// A pool whose storage failed, or that was never created, has a null free list and takes the same
// fallback as an exhausted one.
void* Allocate(size_t size)
{
    if (size <= kLargestPooledSize)
    {
        Pool& pool = aLUAMemoryPools[PoolIndexOf(size)];
        if (PoolRecord* record = pool.pFree)
        {
            Unlink(pool.pFree, record);
            PushFront(pool.pUsed, record);
            ++pool.iUsed;
            return BlockOf(record);
        }
    }
    // A larger pool is never used in place of an exhausted one.
    return AllocateFromAllocator(size);
}

bool Owns(const Pool& pool, uint32_t index, const void* block)
{
    const uint8_t* address = static_cast<const uint8_t*>(block);
    // The end is exclusive, and the null test keeps a pool without storage from claiming an
    // address.
    return pool.pRecords && address >= pool.pRecords && address < pool.pRecords + size_t(pool.iCapacity) * Stride(index);
}
} // namespace

void LUAMemoryWrapper_Init()
{
    KernelTrace::Record("LUAMemoryWrapper_Init");
    if (bLUAMemoryPoolInitialized)
        return;
    for (uint32_t p = 0; p < kLUAMemoryPoolCount; ++p)
    {
        Pool& pool = aLUAMemoryPools[p];
        pool = Pool{};
        const uint32_t stride = Stride(p);
        pool.pRecords = static_cast<uint8_t*>(
            Memory::OptimizedMalloc(stride * kBlockCounts[p], kMemoryCategoryAI, __FILE__, __LINE__));
        // Capacity stays 0 here, which also keeps this pool out of the load figure.
        if (!pool.pRecords)
            continue;
        pool.iCapacity = kBlockCounts[p];
        // The free list runs in address order: the first record is its head.
        PoolRecord* previous = nullptr;
        for (uint32_t i = 0; i < pool.iCapacity; ++i)
        {
            auto* record = reinterpret_cast<PoolRecord*>(pool.pRecords + size_t(i) * stride);
            record->pPrevious = previous;
            record->pNext = nullptr;
            if (previous)
                previous->pNext = record;
            else
                pool.pFree = record;
            previous = record;
        }
    }
    // Set even when a pool got no storage, so another Init does not retry it before a Shutdown.
    bLUAMemoryPoolInitialized = true;
}

void LUAMemoryWrapper_Shutdown()
{
    KernelTrace::Record("LUAMemoryWrapper_Shutdown");
    if (!bLUAMemoryPoolInitialized)
        return;
    for (uint32_t p = 0; p < kLUAMemoryPoolCount; ++p)
    {
        Pool& pool = aLUAMemoryPools[p];
        // The allocator is told the same size as in Init, for example 32 x 8192 = 262144 bytes for
        // the first pool.
        if (pool.pRecords)
            Memory::OptimizedFree(pool.pRecords, Stride(p) * kBlockCounts[p]);
        pool = Pool{};
    }
    bLUAMemoryPoolInitialized = false;
}

float LUAMemoryWrapper_GetMemoryPoolsLoad()
{
    float load = 0.0f;
    for (const Pool& pool : aLUAMemoryPools)
        if (pool.iCapacity > 0)
        {
            // The maximum is taken, not the average: 4096 of 8192 used in one pool and 768 of 1024
            // in another gives 0.75.
            float poolLoad = static_cast<float>(pool.iUsed) / static_cast<float>(pool.iCapacity);
            if (poolLoad > load)
                load = poolLoad;
        }
    return load;
}

LUAMemoryPoolInfo LUAMemoryWrapper_GetPoolInfo(uint32_t index)
{
    if (index >= kLUAMemoryPoolCount)
        return {0, 0, 0};
    return {kBlockSizes[index], aLUAMemoryPools[index].iCapacity, aLUAMemoryPools[index].iUsed};
}

void* LUAMemoryWrapper_Alloc(void* /*userData*/, void* block, size_t oldSize, size_t newSize)
{
    if (newSize == 0)
    {
        if (block)
            LUAMemoryWrapper_free(block, oldSize);
        return nullptr;
    }
    // For a null block, newer Lua versions pass a type code as the old size, so it is replaced by
    // 0.
    return LUAMemoryWrapper_realloc(block, block ? oldSize : 0, newSize);
}

} // namespace Quarrion::EngineCore

using namespace Quarrion::EngineCore;

extern "C" void* LUAMemoryWrapper_realloc(void* block, size_t oldSize, size_t newSize)
{
    // The new block is taken before the old one is touched, which keeps the old one valid on
    // failure. The block moves even within one class: growing from 20 to 40 bytes copies 20 and
    // goes from the 32-byte pool to the 96-byte pool.
    void* fresh = Allocate(newSize);
    if (!fresh || !block)
        return fresh;
    std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
    LUAMemoryWrapper_free(block, oldSize);
    return fresh;
}

extern "C" void LUAMemoryWrapper_free(void* block, size_t oldSize)
{
    if (!block)
        return;
    if (oldSize <= kLargestPooledSize)
    {
        // The block's own class first, then the larger pools.
        for (uint32_t p = PoolIndexOf(oldSize); p < kLUAMemoryPoolCount; ++p)
        {
            Pool& pool = aLUAMemoryPools[p];
            // An address outside the pool means the block came from elsewhere, for instance from
            // the allocator while this pool was full.
            if (pool.iUsed == 0 || !Owns(pool, p, block))
                continue;
            PoolRecord* record = RecordOf(block);
            Unlink(pool.pUsed, record);
            // Pushed to the front, so the block released last is the next one handed out.
            PushFront(pool.pFree, record);
            --pool.iUsed;
            return;
        }
    }
    // Reached by large blocks and by small ones that found their pool exhausted; both carry the
    // size header that is read here.
    FreeToAllocator(block);
}
