#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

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
// frees with the size it allocated. Each thread counts in a slot of its own, which
// only it writes (no locked instruction on the allocation path); a read sums the
// slots, so a block freed on another thread than the one that took it still balances. Per-category statistics, device memory
// accounting and cache flushing are empty hooks on this platform.
class Memory
{
public:
    // malloc(size); on success the block count rises by 1 and the byte count by size.
    // Returns null on failure (counters unchanged). Category, file and line are ignored.
    static void* OptimizedMalloc(uint32_t size, uint8_t category, const char* sourceFile, uint32_t line);
    // Lowers the block count by 1 and the byte count by size, then frees the block.
    static void OptimizedFree(void* block, uint32_t size);

    static uint32_t GetAllocCount();
    static uint32_t GetAllocSize();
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

    // Typed helpers over the allocator. Every allocation carries a category and the
    // caller's source location; every release gives back the exact size. Construction
    // and destruction are explicit choices of the caller: containers that move their
    // elements by bytes take raw blocks and release them without destroying anything.
    //
    // Array block: a header whose last 4 bytes hold the element count, then the
    // elements. The header is 16 bytes rather than 4 so that elements of 8- and
    // 16-byte alignment stay aligned; the pointer handed out points just behind it, so
    // the count is always the u32 right in front of the first element.
    static constexpr uint32_t kArrayHeaderSize = 16;

    // Allocates one T (default-constructed when construct is true) into object.
    // Returns false with object null when the allocator fails.
    template <typename T>
    static bool Alloc(T*& object, bool construct, const char* sourceFile, uint32_t line, uint8_t category)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t), "the allocator aligns to max_align_t only");
        object = static_cast<T*>(OptimizedMalloc(static_cast<uint32_t>(sizeof(T)), category, sourceFile, line));
        if (object && construct)
            ::new (static_cast<void*>(object)) T;
        return object != nullptr;
    }

    // Destroys the object (its own destructor, not a virtual call) when destroy is
    // true, releases its sizeof(T) bytes and nulls the pointer. Null does nothing.
    template <typename T>
    static void Free(T*& object, bool destroy)
    {
        if (!object)
            return;
        if (destroy)
            DestroyObject(object);
        OptimizedFree(object, static_cast<uint32_t>(sizeof(T)));
        object = nullptr;
    }

    // Allocates an array block of count elements, default-constructed in index order
    // when construct is true. A count of 0 takes no block: array is null and the result
    // true. False, with array null, when the allocator fails or the block would not fit
    // the allocator's 32-bit size.
    template <typename T>
    static bool AllocArray(T*& array, uint32_t count, bool construct, const char* sourceFile, uint32_t line,
                           uint8_t category)
    {
        static_assert(alignof(T) <= kArrayHeaderSize, "array elements are aligned to the header size only");
        array = nullptr;
        if (count == 0)
            return true;
        uint64_t size = ArrayBlockSize<T>(count);
        if (size > UINT32_MAX)
            return false;
        uint8_t* block = static_cast<uint8_t*>(OptimizedMalloc(static_cast<uint32_t>(size), category, sourceFile, line));
        if (!block)
            return false;
        array = reinterpret_cast<T*>(block + kArrayHeaderSize);
        std::memcpy(block + kArrayHeaderSize - sizeof(uint32_t), &count, sizeof(uint32_t));
        if (construct)
            for (uint32_t i = 0; i < count; ++i)
                ConstructObject(array + i);
        return true;
    }

    // Releases a block from AllocArray, its size read back from the count in front of
    // it, destroying the elements in index order first when destroy is true. Nulls the
    // pointer. False for a null pointer.
    template <typename T>
    static bool FreeArray(T*& array, bool destroy)
    {
        if (!array)
            return false;
        uint32_t count = GetArrayCount(array);
        if (destroy)
            for (uint32_t i = 0; i < count; ++i)
                DestroyObject(array + i);
        OptimizedFree(reinterpret_cast<uint8_t*>(array) - kArrayHeaderSize, static_cast<uint32_t>(ArrayBlockSize<T>(count)));
        array = nullptr;
        return true;
    }

    // Default-constructs a T in place; nothing is allocated and nothing that was there
    // is destroyed. A plain type keeps the bytes it had. Null does nothing.
    template <typename T>
    static void ConstructObject(T* object)
    {
        if (object)
            ::new (static_cast<void*>(object)) T;
    }

    // The element count stored in front of a block from AllocArray.
    template <typename T>
    static uint32_t GetArrayCount(const T* array)
    {
        uint32_t count;
        std::memcpy(&count, reinterpret_cast<const uint8_t*>(array) - sizeof(uint32_t), sizeof(uint32_t));
        return count;
    }

    // Bytes of an array block of count elements, header included (64-bit so callers
    // can see that it does not fit the allocator's 32-bit size).
    template <typename T>
    static constexpr uint64_t ArrayBlockSize(uint64_t count)
    {
        return kArrayHeaderSize + count * sizeof(T);
    }

    // Runs T's own destructor; plain types have nothing to run.
    template <typename T>
    static void DestroyObject(T* object)
    {
        if constexpr (std::is_class_v<T> || std::is_union_v<T>)
            object->T::~T();
    }

private:
    static uint32_t iMaxAllocCount;
    static uint32_t iMaxAllocSize;
};

} // namespace Quarrion::EngineCore
