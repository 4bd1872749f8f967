/*
 * Gives codec code malloc-style functions over an engine allocator that wants the block size back
 * on release. Each block therefore starts with a header holding its requested size, which realloc
 * and free read by stepping back from the address. Only addresses handed out here may be passed
 * in.
 */
#include "EngineCore/External/OGG/OGGMemoryWrapper.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstring>

using namespace Quarrion::EngineCore;

namespace
{
uint32_t StoredSizeOfOGGBlock(const void* block)
{
    uint32_t size = 0;
    std::memcpy(&size, static_cast<const uint8_t*>(block) - kOGGMemoryHeaderSize, sizeof(size));
    return size;
}
} // namespace

extern "C" void* OGGMemoryWrapper_malloc(size_t size)
{
    // The upper limit keeps size plus header within 32 bits.
    if (size == 0 || size > UINT32_MAX - kOGGMemoryHeaderSize)
        return nullptr;
    const uint32_t stored = static_cast<uint32_t>(size);
    auto* raw = static_cast<uint8_t*>(
        Memory::OptimizedMalloc(stored + kOGGMemoryHeaderSize, kMemoryCategorySounds, __FILE__, __LINE__));
    if (!raw)
        return nullptr;
    std::memcpy(raw, &stored, sizeof(stored));
    return raw + kOGGMemoryHeaderSize;
}

extern "C" void* OGGMemoryWrapper_calloc(size_t count, size_t size)
{
    // A wrapped product would hand out a block smaller than the caller asked for.
    if (count == 0 || size == 0 || count > SIZE_MAX / size)
        return nullptr;
    void* block = OGGMemoryWrapper_malloc(count * size);
    if (block)
        std::memset(block, 0, count * size);
    return block;
}

extern "C" void* OGGMemoryWrapper_realloc(void* block, size_t size)
{
    void* fresh = size > 0 ? OGGMemoryWrapper_malloc(size) : nullptr;
    // Returns before the old block is touched, so the caller still owns it.
    if (size > 0 && !fresh)
        return nullptr;
    if (block)
    {
        const uint32_t old = StoredSizeOfOGGBlock(block);
        // Growing from 100 to 150 bytes copies 100 and leaves the last 50 uninitialised.
        if (fresh)
            std::memcpy(fresh, block, old < size ? old : size);
        OGGMemoryWrapper_free(block);
    }
    return fresh;
}

extern "C" void OGGMemoryWrapper_free(void* block)
{
    if (!block)
        return;
    const uint32_t size = StoredSizeOfOGGBlock(block);
    // The header counts towards the size here just as it did in the allocation.
    Memory::OptimizedFree(static_cast<uint8_t*>(block) - kOGGMemoryHeaderSize, size + kOGGMemoryHeaderSize);
}
