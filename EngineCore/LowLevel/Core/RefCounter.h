#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Quarrion::EngineCore
{

// Intrusive reference count for games, players, scenes, resources, GPU buffers and
// HUD trees. An object is created with a count of 1 (the creator's reference); every
// further holder calls AddRef, every holder calls Release once, and the Release that
// brings the count to 0 destroys the object and returns its block to Memory.
//
// Objects live in blocks from Memory::OptimizedMalloc. Create them with
//     new (kMemoryCategoryMeshes, __FILE__, __LINE__) MyObject(...)
// or with the engine's typed allocation templates. The block goes back through the
// class's sized deallocation, which receives the size of the most derived object,
// so the allocator's byte counter gets back exactly what was counted.
class RefCounter
{
public:
    RefCounter() = default;
    RefCounter(const RefCounter&) = delete;
    RefCounter& operator=(const RefCounter&) = delete;

    void AddRef() { iRefCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the object. The caller's pointer
    // must not be used afterwards.
    void Release()
    {
        if (iRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    uint32_t GetRefCount() const { return iRefCount.load(std::memory_order_relaxed); }

    // Both forms are noexcept so that a failed allocation makes the new-expression
    // yield null instead of constructing into a null block.
    static void* operator new(std::size_t size, uint8_t category, const char* sourceFile, uint32_t line) noexcept
    {
        return Memory::OptimizedMalloc(static_cast<uint32_t>(size), category, sourceFile, line);
    }
    static void* operator new(std::size_t size) noexcept
    {
        return Memory::OptimizedMalloc(static_cast<uint32_t>(size), kMemoryCategoryDefault, __FILE__, __LINE__);
    }
    // The virtual deleting destructor passes the size of the most derived object.
    static void operator delete(void* block, std::size_t size)
    {
        Memory::OptimizedFree(block, static_cast<uint32_t>(size));
    }

protected:
    virtual ~RefCounter() = default;

private:
    std::atomic<uint32_t> iRefCount{1};
};

} // namespace Quarrion::EngineCore
