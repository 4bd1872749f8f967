#pragma once

#include <cstddef>
#include <cstdint>

// The memory of every Lua state. Four fixed pools of small blocks (16, 32 and 96
// bytes, 8192 blocks each, and 256 bytes, 1024 blocks) serve requests of up to 256
// bytes from free lists in constant time; a larger request, or one whose pool is
// exhausted, goes to the engine allocator. The pools are shared by all Lua states of
// the process, created once by the kernel before any game exists and destroyed after
// the last state has closed. Lua states run on the main thread only: the pools have
// no lock.
//
// A block from the engine allocator carries its size in a header in front of the
// address handed to Lua. The header is 16 bytes, not the bare 4-byte size word, so
// that every block Lua receives stays aligned for any value it stores there.
namespace Quarrion::EngineCore
{

// Pool layout, for tests and for the garbage-collection policy.
struct LUAMemoryPoolInfo
{
    uint32_t iBlockSize;
    uint32_t iCapacity;
    uint32_t iUsed;
};
constexpr uint32_t kLUAMemoryPoolCount = 4;
// Bytes in front of a block from the engine allocator.
constexpr uint32_t kLUAMemoryOverflowHeaderSize = 16;

// Creates the four pools; nothing when they exist. A pool whose storage cannot be
// allocated hands out nothing (every request of its class goes to the allocator).
void LUAMemoryWrapper_Init();
// Frees the pools; nothing when they do not exist. Blocks still in use are not looked at.
void LUAMemoryWrapper_Shutdown();
// The fullest pool's used count over its capacity, 0 to 1 (0 without pools).
float LUAMemoryWrapper_GetMemoryPoolsLoad();
// The state of pool index (0: 16 bytes ... 3: 256 bytes).
LUAMemoryPoolInfo LUAMemoryWrapper_GetPoolInfo(uint32_t index);
// The allocation function handed to lua_newstate: nsize 0 frees, else reallocates.
void* LUAMemoryWrapper_Alloc(void* userData, void* block, size_t oldSize, size_t newSize);

} // namespace Quarrion::EngineCore

extern "C" {
// Lua's reallocation hook: a block of newSize bytes (above 0) holding the first
// min(oldSize, newSize) bytes of block, which is released; null, block untouched, when
// no memory can be had. oldSize is the size the block was allocated with (0 for null).
void* LUAMemoryWrapper_realloc(void* block, size_t oldSize, size_t newSize);
// Lua's free hook: gives block, allocated with oldSize bytes, back to its pool or to
// the engine allocator.
void LUAMemoryWrapper_free(void* block, size_t oldSize);
}
