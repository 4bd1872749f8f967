/*
 * Exercises the Lua allocator, which serves small requests from four fixed-size pools and passes
 * the rest to the engine allocator. Tests tell the two routes apart by watching the pools' used
 * counts and the engine's allocation counters, both of which must return to their starting values.
 * The pools are global state: the fixture creates them before each of its tests and shuts them
 * down afterwards, and one test outside the fixture runs without them. Callers hand the block's
 * size back when freeing or resizing.
 */
#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstring>
#include <vector>

namespace Quarrion::EngineCore
{
namespace
{

// Gives every test its own pool lifetime, so used counts start at zero. Baselines read inside a
// test body already include whatever Init allocated.
class LUAMemoryWrapperTest : public testing::Test
{
protected:
    void SetUp() override { LUAMemoryWrapper_Init(); }
    void TearDown() override { LUAMemoryWrapper_Shutdown(); }

    static uint32_t Used(uint32_t pool) { return LUAMemoryWrapper_GetPoolInfo(pool).iUsed; }
};

TEST_F(LUAMemoryWrapperTest, RequestsGoToThePoolOfTheirSizeClass)
{
    // Sizes sit on both sides of each class limit: 16 fits pool 0 while 17 moves to pool 1, and
    // 256 is the last pooled size, so 257 goes to the engine allocator.
    struct Case
    {
        size_t iSize;
        int iPool; // -1: the engine allocator
    } cases[] = {{1, 0}, {16, 0}, {17, 1}, {32, 1}, {33, 2}, {96, 2}, {97, 3}, {256, 3}, {257, -1}, {4000, -1}};
    for (const Case& c : cases)
    {
        uint32_t allocations = Memory::GetAllocCount();
        void* block = LUAMemoryWrapper_realloc(nullptr, 0, c.iSize);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << c.iSize;
        // Looks at all the pools, not just the expected one, so a block counted twice or in the
        // wrong class is caught. For -1 they must all stay at zero.
        for (uint32_t p = 0; p < kLUAMemoryPoolCount; ++p)
            EXPECT_EQ(Used(p), int(p) == c.iPool ? 1u : 0u) << "size " << c.iSize << " pool " << p;
        EXPECT_EQ(Memory::GetAllocCount(), allocations + (c.iPool < 0 ? 1 : 0)) << c.iSize;
        std::memset(block, 0xAB, c.iSize);
        LUAMemoryWrapper_free(block, c.iSize);
        EXPECT_EQ(Memory::GetAllocCount(), allocations);
        EXPECT_EQ(Used(c.iPool < 0 ? 0 : c.iPool), 0u);
    }
}

TEST_F(LUAMemoryWrapperTest, OverflowBlockCarriesItsSizeInFront)
{
    uint32_t bytes = Memory::GetAllocSize();
    void* block = LUAMemoryWrapper_realloc(nullptr, 0, 257);
    EXPECT_EQ(Memory::GetAllocSize(), bytes + 257 + kLUAMemoryOverflowHeaderSize);
    uint32_t stored = 0;
    // The size is copied out with memcpy from the start of the header, which lies directly before
    // the pointer handed to Lua.
    std::memcpy(&stored, static_cast<uint8_t*>(block) - kLUAMemoryOverflowHeaderSize, sizeof(stored));
    EXPECT_EQ(stored, 257u);
    LUAMemoryWrapper_free(block, 257);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
}

TEST_F(LUAMemoryWrapperTest, ExhaustedPoolOverflowsToTheAllocatorAndReportsFullLoad)
{
    // Capacity is pinned first because the loop below has to fill pool 0 exactly; the next 16-byte
    // request is then the first to overflow.
    const LUAMemoryPoolInfo info = LUAMemoryWrapper_GetPoolInfo(0);
    ASSERT_EQ(info.iCapacity, 8192u);
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < info.iCapacity; ++i)
        blocks.push_back(LUAMemoryWrapper_realloc(nullptr, 0, 16));
    EXPECT_FLOAT_EQ(LUAMemoryWrapper_GetMemoryPoolsLoad(), 1.0f);
    uint32_t allocations = Memory::GetAllocCount();
    void* overflow = LUAMemoryWrapper_realloc(nullptr, 0, 16);
    EXPECT_EQ(Memory::GetAllocCount(), allocations + 1);
    // A larger pool does not stand in for the exhausted one.
    EXPECT_EQ(Used(1), 0u);
    // Size 16 alone would suggest pool 0, yet this block came from the engine, so the free has to
    // recognise its origin; the restored allocation count proves it.
    LUAMemoryWrapper_free(overflow, 16);
    EXPECT_EQ(Memory::GetAllocCount(), allocations);
    // Freeing one block from the middle opens a single slot, and the next request must take it,
    // bringing the used count from 8191 back to 8192.
    LUAMemoryWrapper_free(blocks[100], 16);
    EXPECT_EQ(Used(0), info.iCapacity - 1);
    blocks[100] = LUAMemoryWrapper_realloc(nullptr, 0, 16);
    EXPECT_EQ(Used(0), info.iCapacity);
    for (void* block : blocks)
        LUAMemoryWrapper_free(block, 16);
    EXPECT_FLOAT_EQ(LUAMemoryWrapper_GetMemoryPoolsLoad(), 0.0f);
}

TEST_F(LUAMemoryWrapperTest, ReallocMovesAcrossClassesAndCopiesTheSmallerSize)
{
    auto* block = static_cast<uint8_t*>(LUAMemoryWrapper_realloc(nullptr, 0, 10));
    for (int i = 0; i < 10; ++i)
        block[i] = static_cast<uint8_t>(i + 1);
    // Going from 10 to 20 bytes crosses from pool 0 to pool 1. The old slot must be released and
    // only the 10 old bytes are compared, as the rest was never written.
    auto* grown = static_cast<uint8_t*>(LUAMemoryWrapper_realloc(block, 10, 20));
    EXPECT_EQ(Used(0), 0u);
    EXPECT_EQ(Used(1), 1u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(grown[i], i + 1);
    auto* large = static_cast<uint8_t*>(LUAMemoryWrapper_realloc(grown, 20, 40));
    // Overwrites bytes 10 to 39 and leaves the first ten intact, so the shrink to 8 can still be
    // checked against the original pattern.
    std::memset(large + 10, 0x55, 30);
    auto* shrunk = static_cast<uint8_t*>(LUAMemoryWrapper_realloc(large, 40, 8));
    EXPECT_EQ(Used(0), 1u);
    EXPECT_EQ(Used(2), 0u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(shrunk[i], i + 1);
    LUAMemoryWrapper_free(shrunk, 8);
}

TEST_F(LUAMemoryWrapperTest, InitTwiceCreatesThePoolsOnce)
{
    // Read after the fixture's Init, so any further allocation here would come from the second
    // call.
    uint32_t allocations = Memory::GetAllocCount();
    LUAMemoryWrapper_Init();
    EXPECT_EQ(Memory::GetAllocCount(), allocations);
    LUAMemoryPoolInfo expected[] = {{16, 8192, 0}, {32, 8192, 0}, {96, 8192, 0}, {256, 1024, 0}};
    for (uint32_t p = 0; p < kLUAMemoryPoolCount; ++p)
    {
        EXPECT_EQ(LUAMemoryWrapper_GetPoolInfo(p).iBlockSize, expected[p].iBlockSize);
        EXPECT_EQ(LUAMemoryWrapper_GetPoolInfo(p).iCapacity, expected[p].iCapacity);
    }
}

TEST_F(LUAMemoryWrapperTest, LuaWorkloadRunsOnThePoolsAndGivesEverythingBack)
{
    // Taken before the Lua state exists, so that closing it must bring both counters back exactly.
    uint32_t allocations = Memory::GetAllocCount();
    uint32_t bytes = Memory::GetAllocSize();
    lua_State* L = lua_newstate(LUAMemoryWrapper_Alloc, nullptr);
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    const char* workload = R"(
        local kept = {}
        for round = 1, 50 do
            local t = {}
            for i = 1, 200 do t[i] = { i, tostring(i) .. "x" } end
            kept[round % 5] = t
        end
        local parts = {}
        for i = 1, 2000 do parts[#parts + 1] = string.rep("ab", i % 17) .. i end
        local text = table.concat(parts, ",")
        local function counter() local n = 0; return function() n = n + 1; return n end end
        local counters = {}
        for i = 1, 500 do counters[i] = counter(); counters[i]() end
        result = #text + counters[500]()
    )";
    ASSERT_EQ(luaL_dostring(L, workload), 0) << lua_tostring(L, -1);
    lua_getglobal(L, "result");
    // 2000 parts joined by 1999 commas already give at least 3999 characters, and the second call
    // of the last counter adds 2.
    EXPECT_GT(lua_tonumber(L, -1), 2000);
    lua_pop(L, 1);
    // Must be summed while the state is open, since lua_close releases its blocks and empties the
    // pools.
    uint32_t pooled = 0;
    for (uint32_t p = 0; p < kLUAMemoryPoolCount; ++p)
        pooled += Used(p);
    EXPECT_GT(pooled, 0u);
    lua_close(L);
    for (uint32_t p = 0; p < kLUAMemoryPoolCount; ++p)
        EXPECT_EQ(Used(p), 0u) << p;
    EXPECT_EQ(Memory::GetAllocCount(), allocations);
    EXPECT_EQ(Memory::GetAllocSize(), bytes);
}

// Uses plain TEST, so Init is not called here. Even a 16-byte request then goes to the engine
// allocator, and the load reads 0 with no pools to measure.
TEST(LUAMemoryWrapperWithoutPools, EverythingGoesToTheAllocator)
{
    EXPECT_FLOAT_EQ(LUAMemoryWrapper_GetMemoryPoolsLoad(), 0.0f);
    uint32_t allocations = Memory::GetAllocCount();
    void* block = LUAMemoryWrapper_realloc(nullptr, 0, 16);
    EXPECT_EQ(Memory::GetAllocCount(), allocations + 1);
    LUAMemoryWrapper_free(block, 16);
    EXPECT_EQ(Memory::GetAllocCount(), allocations);
}

} // namespace
} // namespace Quarrion::EngineCore
