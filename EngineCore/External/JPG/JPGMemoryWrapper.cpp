#include "EngineCore/External/JPG/JPGMemoryWrapper.h"

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// The block's size sits in front of it, in a header as wide as the strictest
// alignment so that the block handed out stays aligned for the library's data.
constexpr size_t kJPGBlockHeaderSize = 16;
} // namespace

void* JPGMemoryWrapper_malloc(size_t size)
{
    if (size == 0 || size > UINT32_MAX - kJPGBlockHeaderSize)
        return nullptr;
    const uint32_t total = static_cast<uint32_t>(size + kJPGBlockHeaderSize);
    auto* block =
        static_cast<unsigned char*>(Memory::OptimizedMalloc(total, kMemoryCategoryTextures, __FILE__, __LINE__));
    if (!block)
        return nullptr;
    std::memcpy(block, &total, sizeof(total));
    return block + kJPGBlockHeaderSize;
}

void JPGMemoryWrapper_free(void* block)
{
    if (!block)
        return;
    unsigned char* start = static_cast<unsigned char*>(block) - kJPGBlockHeaderSize;
    uint32_t total = 0;
    std::memcpy(&total, start, sizeof(total));
    Memory::OptimizedFree(start, total);
}

} // namespace Quarrion::EngineCore
