/*
 * Checks the block and byte counters of the raw allocator and the lifetime of reference-counted
 * objects allocated through it. The counters cover the whole process, so the balance tests read
 * them first and compare against that base. The caller states the size again when it frees a
 * block, and the counter depends on that value being the one it allocated with.
 */
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Quarrion::EngineCore;

TEST(Memory, CountsBlocksAndBytesOfEveryAllocation)
{
    uint32_t count = Memory::GetAllocCount();
    uint32_t size = Memory::GetAllocSize();
    void* a = Memory::OptimizedMalloc(100, kMemoryCategoryAI, __FILE__, __LINE__);
    void* b = Memory::OptimizedMalloc(28, kMemoryCategoryDefault, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), count + 2);
    // The requested sizes are counted without rounding: 100 + 28 = 128.
    EXPECT_EQ(Memory::GetAllocSize(), size + 128);
    Memory::OptimizedFree(a, 100);
    EXPECT_EQ(Memory::GetAllocCount(), count + 1);
    EXPECT_EQ(Memory::GetAllocSize(), size + 28);
    Memory::OptimizedFree(b, 28);
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}

TEST(Memory, FreeMovesTheByteCounterByTheSizeItIsGiven)
{
    uint32_t size = Memory::GetAllocSize();
    void* a = Memory::OptimizedMalloc(64, 0, __FILE__, __LINE__);
    void* b = Memory::OptimizedMalloc(64, 0, __FILE__, __LINE__);
    // The stated size is subtracted as it is: 128 - 60 leaves 68, and the second free makes up for
    // the 4 missing bytes. A wrong size without such a match would shift the counter for good.
    Memory::OptimizedFree(a, 60);
    EXPECT_EQ(Memory::GetAllocSize(), size + 68);
    Memory::OptimizedFree(b, 68);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}

TEST(Memory, PeaksAndCategoryStatisticsStayEmpty)
{
    void* a = Memory::OptimizedMalloc(1000, kMemoryCategoryTextures, __FILE__, __LINE__);
    // The block is still alive and its category has just been registered, so the zeros and the
    // null name below mean that these statistics are not kept, not that there was nothing to
    // count.
    Memory::RegisterCategory(kMemoryCategoryTextures, "Textures");
    EXPECT_EQ(Memory::GetMaxAllocCount(), 0u);
    EXPECT_EQ(Memory::GetMaxAllocSize(), 0u);
    EXPECT_EQ(Memory::GetCategoryCount(), 0u);
    EXPECT_EQ(Memory::GetCategoryName(kMemoryCategoryTextures), nullptr);
    EXPECT_EQ(Memory::GetCategoryAllocSize(kMemoryCategoryTextures), 0u);
    EXPECT_EQ(Memory::GetCategoryAllocCount(kMemoryCategoryTextures), 0u);
    EXPECT_EQ(Memory::GetCategoryMaxAllocSize(kMemoryCategoryTextures), 0u);
    EXPECT_EQ(Memory::GetCategoryMaxAllocCount(kMemoryCategoryTextures), 0u);
    Memory::OptimizedFree(a, 1000);
}

namespace
{
// The destructor increments an int that belongs to the test, which must therefore outlive the
// object.
struct Tracked : RefCounter
{
    explicit Tracked(int* destroyed) : pDestroyed(destroyed) {}
    ~Tracked() override { ++*pDestroyed; }
    int* pDestroyed;
};

// A derived object much larger than RefCounter itself.
struct LargeTracked : Tracked
{
    using Tracked::Tracked;
    char payload[1000] = {};
};
}

TEST(RefCounter, LivesUntilTheLastReleaseAndFreesItsFullSize)
{
    uint32_t count = Memory::GetAllocCount();
    uint32_t size = Memory::GetAllocSize();
    int destroyed = 0;
    // A new object already has one reference, held by its creator, so the single AddRef below
    // calls for two Releases.
    Tracked* object = new (kMemoryCategoryMeshes, __FILE__, __LINE__) LargeTracked(&destroyed);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetRefCount(), 1u);
    EXPECT_EQ(Memory::GetAllocSize(), size + sizeof(LargeTracked));
    object->AddRef();
    EXPECT_EQ(object->GetRefCount(), 2u);
    object->Release();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->GetRefCount(), 1u);
    object->Release();
    // The object is gone by now, so only the test's own variable may be read.
    EXPECT_EQ(destroyed, 1);
    // Released through the base, yet the counter gets back the derived object's size.
    EXPECT_EQ(Memory::GetAllocCount(), count);
    EXPECT_EQ(Memory::GetAllocSize(), size);
}
