#include "EngineCore/LowLevel/Core/StringManager.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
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

StringManager& StringManager::GetInstance()
{
    // Never destroyed: strings in static storage of other translation units may still
    // give their buffers back while the program exits.
    static StringManager* oTheStringManager = new StringManager();
    return *oTheStringManager;
}

char* StringManager::AllocateBlock(uint32_t size)
{
    if (size > UINT32_MAX - kBlockHeaderSize)
        return nullptr;
    uint8_t* block = static_cast<uint8_t*>(
        Memory::OptimizedMalloc(size + kBlockHeaderSize, kMemoryCategoryStrings, __FILE__, __LINE__));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof(size));
    return reinterpret_cast<char*>(block + kBlockHeaderSize);
}

char* StringManager::GetBuffer(uint32_t size)
{
    if (size <= kLargeSize)
    {
        std::lock_guard<std::mutex> lock(oMutex);
        char* buffer = nullptr;
        if (size <= kSmallSize)
            buffer = TakeFromPool(oSmallPool, kSmallCount);
        else if (size <= kMediumSize)
            buffer = TakeFromPool(oMediumPool, kMediumCount);
        else
            buffer = TakeFromPool(oLargePool, kLargeCount);
        if (buffer)
            return buffer;
        // A full pool never borrows from a larger one.
        if (size == 0)
            return nullptr;
    }
    return AllocateBlock(size);
}

void StringManager::ReleaseBuffer(uint32_t size, char*& buffer)
{
    if (size == 0 || !buffer)
        return;
    {
        // A string keeps its buffer while its text shrinks in place, so the pool that
        // owns it may be larger than the current size's class: try upward.
        std::lock_guard<std::mutex> lock(oMutex);
        bool released = false;
        if (size <= kSmallSize)
            released = oSmallPool.Release(buffer);
        if (!released && size <= kMediumSize)
            released = oMediumPool.Release(buffer);
        if (!released && size <= kLargeSize)
            released = oLargePool.Release(buffer);
        if (released)
        {
            buffer = nullptr;
            return;
        }
    }
    uint8_t* block = reinterpret_cast<uint8_t*>(buffer) - kBlockHeaderSize;
    uint32_t blockSize;
    std::memcpy(&blockSize, block, sizeof(blockSize));
    Memory::OptimizedFree(block, blockSize + kBlockHeaderSize);
    buffer = nullptr;
}

} // namespace Quarrion::EngineCore
