#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdlib>

namespace Quarrion::EngineCore
{

std::atomic<uint32_t> Memory::iAllocCount{0};
std::atomic<uint32_t> Memory::iAllocSize{0};
uint32_t Memory::iMaxAllocCount = 0;
uint32_t Memory::iMaxAllocSize = 0;

void* Memory::OptimizedMalloc(uint32_t size, uint8_t /*category*/, const char* /*sourceFile*/, uint32_t /*line*/)
{
    void* block = std::malloc(size);
    if (!block)
        return nullptr;
    iAllocCount.fetch_add(1, std::memory_order_relaxed);
    iAllocSize.fetch_add(size, std::memory_order_relaxed);
    return block;
}

void Memory::OptimizedFree(void* block, uint32_t size)
{
    iAllocCount.fetch_sub(1, std::memory_order_relaxed);
    iAllocSize.fetch_sub(size, std::memory_order_relaxed);
    std::free(block);
}

void Memory::RegisterCategory(uint8_t /*category*/, const char* /*name*/)
{
    // Category names are not kept on this platform.
}

} // namespace Quarrion::EngineCore
