/*
 * Serves the string buffers that a thread's own cache cannot settle. A request goes to the
 * fixed-slot pool of its size class and, when that pool is full, to the allocator; a buffer given
 * back is recognised by its address and goes to the thread's cache, its pool or the allocator.
 * With caches enabled, the first pooled request or return to get here links the thread's cache
 * into a shared list, which the in-use count walks and which thread exit takes it out of. One
 * mutex covers the pools and that list, and the slot helpers expect the caller to hold it.
 */
#include "EngineCore/LowLevel/Core/StringManager.h"

#include <cstring>

namespace Quarrion::EngineCore
{

// Has no destructor to run, so eState can still be read while the thread's other thread_local
// objects are being destroyed; a string dropped that late sees kGone and bypasses the cache.
constinit thread_local StringManager::ThreadCache StringManager::tThreadCache;

namespace
{
// Gives the thread's cache back when the thread ends; made on the cache's first use.
struct ThreadCacheOwner
{
    ~ThreadCacheOwner()
    {
        if (bArmed)
            StringManager::GetInstance().ReleaseThreadCache();
    }
    bool bArmed = false;
};
thread_local ThreadCacheOwner tThreadCacheOwner;

template <typename Pool>
char* TakeFromPool(Pool& pool, uint32_t count)
{
    if (!pool.IsCreated())
        pool.Create(count, kMemoryCategoryStrings);
    return reinterpret_cast<char*>(pool.Acquire());
}
}


StringManager::~StringManager()
{
    oSmallPool.Destroy();
    oMediumPool.Destroy();
    oLargePool.Destroy();
}

StringManager* StringManager::CreateInstance()
{
    StringManager* manager = new StringManager();
    // The cache is one per thread, not one per manager, so a second manager with this flag set
    // would mix its slots with the first one's.
    manager->bThreadCaches = true;
    return manager;
}

char* StringManager::AllocateBlock(uint32_t size)
{
    // Keeps the sum below from wrapping: size 0xFFFFFFFC plus the 4 header bytes would come to 0.
    if (size > UINT32_MAX - kBlockHeaderSize)
        return nullptr;
    uint8_t* block = static_cast<uint8_t*>(
        Memory::OptimizedMalloc(size + kBlockHeaderSize, kMemoryCategoryStrings, __FILE__, __LINE__));
    if (!block)
        return nullptr;
    // The owner's size may shrink later, so the block remembers its own: for 100 bytes, 104 are
    // allocated, 100 is stored in front and the caller gets block + 4.
    std::memcpy(block, &size, sizeof(size));
    return reinterpret_cast<char*>(block + kBlockHeaderSize);
}

char* StringManager::TakeSlot(uint32_t pool)
{
    char* buffer = nullptr;
    const void* first = nullptr;
    const void* end = nullptr;
    switch (pool)
    {
    case 0:
        buffer = TakeFromPool(oSmallPool, kSmallCount);
        first = oSmallPool.GetSlotArea(end);
        break;
    case 1:
        buffer = TakeFromPool(oMediumPool, kMediumCount);
        first = oMediumPool.GetSlotArea(end);
        break;
    default:
        buffer = TakeFromPool(oLargePool, kLargeCount);
        first = oLargePool.GetSlotArea(end);
        break;
    }
    // Publishes the pool's range once, with its first slot. The end is stored before the begin,
    // whose release store pairs with the acquire load in FindPool, so a reader that sees the begin
    // also sees the end.
    if (buffer && !aPoolBegin[pool].load(std::memory_order_relaxed))
    {
        aPoolEnd[pool].store(static_cast<const char*>(end), std::memory_order_relaxed);
        aPoolBegin[pool].store(static_cast<const char*>(first), std::memory_order_release);
    }
    return buffer;
}

void StringManager::GiveSlot(uint32_t pool, char* buffer)
{
    switch (pool)
    {
    case 0: oSmallPool.Release(buffer); break;
    case 1: oMediumPool.Release(buffer); break;
    default: oLargePool.Release(buffer); break;
    }
}

StringManager::ThreadCache* StringManager::GetThreadCache()
{
    ThreadCache& cache = tThreadCache;
    if (cache.eState != ThreadCache::kUnused)
        return cache.eState == ThreadCache::kActive ? &cache : nullptr;
    // Touching the owner is what gets its destructor registered for this thread; without it the
    // cached slots would not return at thread exit.
    tThreadCacheOwner.bArmed = true;
    std::lock_guard<std::mutex> lock(oMutex);
    cache.pNext = pThreadCaches;
    pThreadCaches = &cache;
    cache.eState = ThreadCache::kActive;
    return &cache;
}

void StringManager::ReleaseThreadCache()
{
    ThreadCache& cache = tThreadCache;
    if (cache.eState != ThreadCache::kActive)
        return;
    std::lock_guard<std::mutex> lock(oMutex);
    for (uint32_t pool = 0; pool < kPoolCount; ++pool)
    {
        uint32_t count = cache.aCount[pool].load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < count; ++i)
            GiveSlot(pool, cache.aSlots[pool][i]);
        cache.aCount[pool].store(0, std::memory_order_relaxed);
    }
    // The cache lives in thread storage that vanishes with the thread, so it must leave the list
    // before GetPooledBuffersInUse walks it again. Going by the links themselves, the head needs
    // no special case.
    for (ThreadCache** link = &pThreadCaches; *link; link = &(*link)->pNext)
        if (*link == &cache)
        {
            *link = cache.pNext;
            break;
        }
    cache.eState = ThreadCache::kGone;
}

char* StringManager::GetSharedBuffer(uint32_t size)
{
    uint32_t pool = ClassOf(size);
    if (pool < kPoolCount)
    {
        // The thread's cache is empty (or not registered yet, or gone).
        if (bThreadCaches)
            GetThreadCache();
        std::lock_guard<std::mutex> lock(oMutex);
        if (char* buffer = TakeSlot(pool))
            return buffer;
        // A full pool never borrows from a larger one.
        if (size == 0)
            return nullptr;
    }
    return AllocateBlock(size);
}

void StringManager::ReleaseSharedBuffer(uint32_t size, char*& buffer)
{
    if (size == 0 || !buffer)
        return;
    // A string keeps its buffer while its text shrinks in place, so the pool that owns
    // it may be larger than the current size's class: try upward.
    uint32_t pool = FindPool(buffer, ClassOf(size));
    if (pool < kPoolCount)
    {
        // Must come before the lock: GetThreadCache takes the same non-recursive mutex when it
        // registers the cache.
        ThreadCache* cache = bThreadCaches ? GetThreadCache() : nullptr;
        std::lock_guard<std::mutex> lock(oMutex);
        if (!cache)
        {
            GiveSlot(pool, buffer);
            buffer = nullptr;
            return;
        }
        uint32_t count = cache->aCount[pool].load(std::memory_order_relaxed);
        if (count == kThreadCacheDepth)
        {
            // Full: the older half goes back to the pool in one go.
            constexpr uint32_t kHalf = kThreadCacheDepth / 2;
            // With a depth of 32, slots 0 to 15 go back, 16 to 31 move down to 0 to 15, and the
            // new buffer lands at 16, leaving a count of 17.
            for (uint32_t i = 0; i < kHalf; ++i)
                GiveSlot(pool, cache->aSlots[pool][i]);
            std::memmove(cache->aSlots[pool], cache->aSlots[pool] + kHalf, (count - kHalf) * sizeof(char*));
            count -= kHalf;
        }
        cache->aSlots[pool][count] = buffer;
        cache->aCount[pool].store(count + 1, std::memory_order_relaxed);
        buffer = nullptr;
        return;
    }
    // In no pool's range, so it is an allocator block, given when its pool was full; no lock is
    // needed for it.
    FreeBlock(buffer);
}

void StringManager::FreeBlock(char*& buffer)
{
    uint8_t* block = reinterpret_cast<uint8_t*>(buffer) - kBlockHeaderSize;
    uint32_t blockSize;
    std::memcpy(&blockSize, block, sizeof(blockSize));
    Memory::OptimizedFree(block, blockSize + kBlockHeaderSize);
    buffer = nullptr;
}

uint32_t StringManager::GetPooledBuffersInUse() const
{
    std::lock_guard<std::mutex> lock(oMutex);
    uint32_t used = oSmallPool.GetUsedCount() + oMediumPool.GetUsedCount() + oLargePool.GetUsedCount();
    // Waiting slots still count as used in their pool: 10 handed out with 3 cached gives 7. Owners
    // change their counts without the lock, so the result is exact only while other threads leave
    // their strings alone.
    for (const ThreadCache* cache = pThreadCaches; cache; cache = cache->pNext)
        for (uint32_t pool = 0; pool < kPoolCount; ++pool)
            used -= cache->aCount[pool].load(std::memory_order_relaxed);
    return used;
}

} // namespace Quarrion::EngineCore
