#pragma once

#include "EngineCore/LowLevel/Core/Pool.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Quarrion::EngineCore
{

// The process-wide supplier of String buffers. Buffers of up to 16, 32 and 64 bytes
// (sizes count the terminating NUL) come from three fixed-slot pools created on first
// use; larger buffers, and small ones while their pool is full, are allocator blocks
// with a 32-bit size word in front. One mutex keeps the pools consistent when worker
// threads make and drop strings beside the main thread.
//
// The process-wide instance puts a small cache per thread and pool in front of the
// shared pools: a slot a thread gives back waits in that thread's cache and is the
// next one the thread takes of that size class, without the lock. A cache that fills
// gives half its slots back to the pool; a thread's cache goes back whole when the
// thread ends. Managers made otherwise (tests) work on their pools directly.
class StringManager
{
public:
    static constexpr uint32_t kSmallSize = 16;
    static constexpr uint32_t kMediumSize = 32;
    static constexpr uint32_t kLargeSize = 64;
    static constexpr uint32_t kSmallCount = 8192;
    static constexpr uint32_t kMediumCount = 4096;
    static constexpr uint32_t kLargeCount = 2048;
    static constexpr uint32_t kBlockHeaderSize = 4;
    static constexpr uint32_t kPoolCount = 3;
    // Slots a thread keeps per pool at most.
    static constexpr uint32_t kThreadCacheDepth = 32;

    struct SmallBuffer { char a[kSmallSize]; };
    struct MediumBuffer { char a[kMediumSize]; };
    struct LargeBuffer { char a[kLargeSize]; };

    StringManager() = default;
    ~StringManager();
    StringManager(const StringManager&) = delete;
    StringManager& operator=(const StringManager&) = delete;

    static StringManager& GetInstance()
    {
        // Never destroyed: strings in static storage of other translation units may
        // still give their buffers back while the program exits.
        static StringManager* oTheStringManager = CreateInstance();
        return *oTheStringManager;
    }

    // At least size bytes, uninitialised; null when neither a pool nor the allocator
    // can serve (or at once for size 0 with the small pool full).
    char* GetBuffer(uint32_t size)
    {
        uint32_t pool = ClassOf(size);
        // Above the pools' sizes: straight to the allocator.
        if (pool == kPoolCount)
            return AllocateBlock(size);
        if (bThreadCaches && tThreadCache.eState == ThreadCache::kActive)
        {
            uint32_t count = tThreadCache.aCount[pool].load(std::memory_order_relaxed);
            if (count)
            {
                tThreadCache.aCount[pool].store(count - 1, std::memory_order_relaxed);
                return tThreadCache.aSlots[pool][count - 1];
            }
        }
        return GetSharedBuffer(size);
    }
    // Gives back a buffer whose owner's current size is size (it may have shrunk since
    // it was taken). Does nothing for size 0 or a null buffer; otherwise the pointer
    // is set to null.
    void ReleaseBuffer(uint32_t size, char*& buffer)
    {
        if (size == 0 || !buffer)
            return;
        // A text above the pools' sizes never sat in a pool slot (a slot holds at most
        // 64 bytes, and a text only shrinks in place): its buffer is an allocator block.
        if (size > kLargeSize)
        {
            FreeBlock(buffer);
            return;
        }
        if (bThreadCaches && tThreadCache.eState == ThreadCache::kActive)
        {
            uint32_t pool = FindPool(buffer, ClassOf(size));
            uint32_t count = pool < kPoolCount ? tThreadCache.aCount[pool].load(std::memory_order_relaxed) : 0;
            if (pool < kPoolCount && count < kThreadCacheDepth)
            {
                tThreadCache.aSlots[pool][count] = buffer;
                tThreadCache.aCount[pool].store(count + 1, std::memory_order_relaxed);
                buffer = nullptr;
                return;
            }
        }
        ReleaseSharedBuffer(size, buffer);
    }
    // The bytes a buffer from GetBuffer can hold, given its owner's current size: its
    // pool's slot size, or the size its allocator block was taken for.
    uint32_t GetRoom(const char* buffer, uint32_t size) const
    {
        if (!buffer)
            return 0;
        switch (FindPool(buffer, ClassOf(size)))
        {
        case 0: return kSmallSize;
        case 1: return kMediumSize;
        case 2: return kLargeSize;
        default:
        {
            uint32_t blockSize;
            __builtin_memcpy(&blockSize, buffer - kBlockHeaderSize, sizeof(blockSize));
            return blockSize;
        }
        }
    }
    void DumpStatistics() {}

    // Introspection for tests and statistics.
    const SlotPool<SmallBuffer>& GetSmallPool() const { return oSmallPool; }
    const SlotPool<MediumBuffer>& GetMediumPool() const { return oMediumPool; }
    const SlotPool<LargeBuffer>& GetLargePool() const { return oLargePool; }
    // Pool buffers held by strings: slots handed out less those waiting in the threads'
    // caches.
    uint32_t GetPooledBuffersInUse() const;

    // A thread's cache of free slots (the process-wide instance only).
    struct ThreadCache
    {
        char* aSlots[kPoolCount][kThreadCacheDepth] = {};
        // Written by the owning thread only; read by GetPooledBuffersInUse.
        std::atomic<uint32_t> aCount[kPoolCount] = {};
        ThreadCache* pNext = nullptr;
        // Not used yet, in use, or given back at thread exit (then never used again).
        enum State : uint8_t { kUnused, kActive, kGone } eState = kUnused;
    };
    // Gives every slot of the calling thread's cache back to the pools, at thread exit.
    void ReleaseThreadCache();

private:
    // Index of the pool serving a size class: 0 to 2, or kPoolCount above 64 bytes.
    static uint32_t ClassOf(uint32_t size)
    {
        return size <= kSmallSize ? 0 : size <= kMediumSize ? 1 : size <= kLargeSize ? 2 : kPoolCount;
    }
    // Index of the pool at or above first whose slot area holds buffer; kPoolCount for none.
    uint32_t FindPool(const char* buffer, uint32_t first) const
    {
        for (uint32_t pool = first; pool < kPoolCount; ++pool)
        {
            const char* begin = aPoolBegin[pool].load(std::memory_order_acquire);
            if (begin && buffer >= begin && buffer < aPoolEnd[pool].load(std::memory_order_relaxed))
                return pool;
        }
        return kPoolCount;
    }
    static StringManager* CreateInstance();
    // GetBuffer and ReleaseBuffer past the thread's cache: under the lock, or the allocator.
    char* GetSharedBuffer(uint32_t size);
    void ReleaseSharedBuffer(uint32_t size, char*& buffer);
    char* AllocateBlock(uint32_t size);
    // Gives an allocator block from AllocateBlock back; the pointer is set to null.
    static void FreeBlock(char*& buffer);
    // Under the lock: a slot of the pool, creating the pool first if need be.
    char* TakeSlot(uint32_t pool);
    // Under the lock: puts the slot back into the pool.
    void GiveSlot(uint32_t pool, char* buffer);
    // The calling thread's cache, registered on first use; null when it is gone.
    ThreadCache* GetThreadCache();

    mutable std::mutex oMutex;
    SlotPool<SmallBuffer> oSmallPool;
    SlotPool<MediumBuffer> oMediumPool;
    SlotPool<LargeBuffer> oLargePool;
    // The slot area of each created pool, readable without the lock.
    std::atomic<const char*> aPoolBegin[kPoolCount] = {};
    std::atomic<const char*> aPoolEnd[kPoolCount] = {};
    bool bThreadCaches = false;
    // Registered thread caches (under the lock).
    ThreadCache* pThreadCaches = nullptr;
    // Reached without a guard: constant-initialised and trivially destructible.
    static constinit thread_local ThreadCache tThreadCache;
};

} // namespace Quarrion::EngineCore
