#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Quarrion::EngineCore
{

// Memory categories: an 8-bit tag passed with every allocation. The kernel registers
// their names at start-up; the allocator accepts the tag and does nothing with it.
enum MemoryCategory : uint8_t
{
    kMemoryCategoryDefault = 0,
    kMemoryCategoryDebug0 = 1, // Debug0 to Debug9 are 1 to 10
    kMemoryCategoryDebug9 = 10,
    kMemoryCategoryAI = 11,
    kMemoryCategoryAnimations = 12,
    kMemoryCategoryDynamics = 13,
    kMemoryCategoryMeshes = 14,
    kMemoryCategoryMessages = 15,
    kMemoryCategoryNavigation = 16,
    kMemoryCategoryNetwork = 17,
    kMemoryCategorySectoring = 18,
    kMemoryCategoryShaders = 19,
    kMemoryCategorySounds = 20,
    kMemoryCategoryStrings = 21,
    kMemoryCategoryTerrain = 22,
    kMemoryCategoryTextures = 23,
};

// The engine's allocator: a thin layer over malloc and free that keeps a live block
// count and a live byte count. Nothing is stored in front of a block, so the byte
// count is only as exact as the sizes callers give back when they free: every caller
// frees with the size it allocated. The counters are atomic so that worker threads
// can allocate beside the main thread. Per-category statistics, device memory
// accounting and cache flushing are empty hooks on this platform.
class Memory
{
public:
    // malloc(size); on success the block count rises by 1 and the byte count by size.
    // Returns null on failure (counters unchanged). Category, file and line are ignored.
    static void* OptimizedMalloc(uint32_t size, uint8_t category, const char* sourceFile, uint32_t line);
    // Lowers the block count by 1 and the byte count by size, then frees the block.
    static void OptimizedFree(void* block, uint32_t size);

    static uint32_t GetAllocCount() { return iAllocCount.load(std::memory_order_relaxed); }
    static uint32_t GetAllocSize() { return iAllocSize.load(std::memory_order_relaxed); }
    // Peaks are not tracked: both stay 0.
    static uint32_t GetMaxAllocCount() { return iMaxAllocCount; }
    static uint32_t GetMaxAllocSize() { return iMaxAllocSize; }

    static void RegisterCategory(uint8_t category, const char* name);
    static uint32_t GetCategoryCount() { return 0; }
    static const char* GetCategoryName(uint8_t) { return nullptr; }
    static uint32_t GetCategoryAllocSize(uint8_t) { return 0; }
    static uint32_t GetCategoryMaxAllocSize(uint8_t) { return 0; }
    static uint32_t GetCategoryAllocCount(uint8_t) { return 0; }
    static uint32_t GetCategoryMaxAllocCount(uint8_t) { return 0; }

    static void AddDeviceAlloc(uint8_t, uint32_t) {}
    static void RemoveDeviceAlloc(uint8_t, uint32_t) {}
    static void DumpMemoryLeaks() {}
    static void SynchronizeDataCacheRange(const void*, uint32_t) {}
    static void SynchronizeDataCache() {}

private:
    static std::atomic<uint32_t> iAllocCount;
    static std::atomic<uint32_t> iAllocSize;
    static uint32_t iMaxAllocCount;
    static uint32_t iMaxAllocSize;
};

} // namespace Quarrion::EngineCore
