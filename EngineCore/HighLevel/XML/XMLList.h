#pragma once

#include "EngineCore/HighLevel/XML/XMLArena.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <cassert>
#include <cstdint>
#include <cstring>

namespace Quarrion::EngineCore
{

// The children or the attributes of an XML node: pointers in one contiguous run, with
// the members of Array that the tree uses. The run is an allocator block, or, while the
// reader builds the tree, a piece of one of its shared blocks, so that a parse costs no
// allocator call and no counter update per list. Edits after the parse work on either;
// the first one that needs more room moves the run to an allocator block.
//
// Growth: 4 slots first, then doubling below 1024 slots, then by half the capacity (at
// least 1024 slots), as Array grows, so that reading an element of n children copies
// each pointer a bounded number of times; when the larger run cannot be had, exactly
// one slot more before it gives up.
// Storage never shrinks on removal; only RemoveAll(true) and destruction release it.
// The list owns only its run, never the objects its pointers point to.
template <typename T>
class XMLList
{
public:
    static constexpr uint32_t kInvalidIndex = 0xFFFFFFFF;

    XMLList() = default;
    ~XMLList() { RemoveAll(true); }
    XMLList(const XMLList&) = delete;
    XMLList& operator=(const XMLList&) = delete;

    uint32_t GetCount() const { return iCount; }
    uint32_t GetCapacity() const { return iCapacity & kCapacityMask; }
    // True while the list holds a run (possibly with no item in it).
    bool HasStorage() const { return pItems != nullptr; }
    // True while the run is a piece of a shared block.
    bool IsInArena() const { return (iCapacity & kArenaFlag) != 0; }
    // True while the run is an allocator block.
    bool HasOwnRun() const { return pItems && !IsInArena(); }

    T* operator[](uint32_t index) const
    {
        assert(index < iCount);
        return pItems[index];
    }
    T*& operator[](uint32_t index)
    {
        assert(index < iCount);
        return pItems[index];
    }
    T* const* begin() const { return pItems; }
    T* const* end() const { return pItems + iCount; }

    // Appends item and returns its index; kInvalidIndex (nothing changed) when the run
    // cannot grow. With an arena, a larger run is cut from it when one can be had; when
    // the list moves to an allocator block instead, owner (when given) is noted in the
    // arena (XMLArena::NoteOwnRun).
    [[gnu::always_inline]] uint32_t Add(T* item, XMLArena* arena = nullptr, XMLNode* owner = nullptr)
    {
        if (iCount == GetCapacity() && !TakeFirstRun(arena) && !Grow(arena, owner))
            return kInvalidIndex;
        pItems[iCount] = item;
        return iCount++;
    }

    // Inserts item at index (not above the count), moving later items up. False
    // (nothing changed) when the run cannot grow.
    bool InsertAt(uint32_t index, T* item)
    {
        if (index > iCount || (iCount == GetCapacity() && !Grow(nullptr, nullptr)))
            return false;
        std::memmove(pItems + index + 1, pItems + index, size_t(iCount - index) * sizeof(T*));
        pItems[index] = item;
        ++iCount;
        return true;
    }

    // Removes the n items from index on; a run not wholly inside the list is ignored.
    void RemoveAt(uint32_t index, uint32_t n)
    {
        if (n == 0 || index > iCount || n > iCount - index)
            return;
        std::memmove(pItems + index, pItems + index + n, size_t(iCount - index - n) * sizeof(T*));
        iCount -= n;
    }

    // Empties the list; releases the run when freeStorage is true.
    void RemoveAll(bool freeStorage)
    {
        iCount = 0;
        if (freeStorage && pItems)
        {
            if (IsInArena())
                XMLArena::BlockOfTagged(pItems)->Release(1);
            else
                Memory::OptimizedFree(pItems, GetCapacity() * uint32_t(sizeof(T*)));
            pItems = nullptr;
            iCapacity = 0;
        }
    }

    // Makes a list without storage hold the shared empty text of an arena block
    // (XMLArena::GetEmptyTextOf) as a run of no slot: it is given back like any run of the
    // block, and the first Add moves the list to a run of its own.
    void ShareEmptyRun(char* emptyText)
    {
        assert(!pItems);
        pItems = reinterpret_cast<T**>(emptyText);
        iCount = 0;
        iCapacity = kArenaFlag;
    }

    // The run when it is a piece of a shared block, else null: for an owner that gives
    // the piece back itself and then drops the list unused.
    const void* GetArenaRun() const { return IsInArena() ? pItems : nullptr; }

    // Empties the list and gives up its run. A run cut from a shared block is not given
    // back: its block is returned for the caller to give it back (null otherwise).
    ArenaBlock* ForgetStorage()
    {
        ArenaBlock* block = nullptr;
        if (pItems && IsInArena())
        {
            block = XMLArena::BlockOfTagged(pItems);
            pItems = nullptr;
            iCapacity = 0;
        }
        RemoveAll(true);
        return block;
    }

private:
    static constexpr uint32_t kArenaFlag = 0x80000000u;
    static constexpr uint32_t kCapacityMask = ~kArenaFlag;
    static constexpr uint32_t kMaxCapacity = kCapacityMask / sizeof(T*);
    // The capacity of a list's first run.
    static constexpr uint32_t kFirstCapacity = 4;

    // The first run of a list the reader made, which holds the shared empty run of its
    // block: a piece of the arena for 4 slots, the usual first growth, taken in line.
    // False when the list is not such a list or the piece cannot be had (Grow then
    // decides).
    [[gnu::always_inline]] bool TakeFirstRun(XMLArena* arena)
    {
        if (iCapacity != kArenaFlag || !arena)
            return false;
        T** items = static_cast<T**>(arena->TakeTagged(kFirstCapacity * uint32_t(sizeof(T*))));
        if (!items)
            return false;
        arena->GiveBack(XMLArena::BlockOfTagged(pItems));
        pItems = items;
        iCapacity = kFirstCapacity | kArenaFlag;
        return true;
    }

    // One step of the growth policy, kept within the largest run a list can count.
    static uint32_t NextCapacity(uint32_t capacity)
    {
        if (capacity == 0)
            return kFirstCapacity;
        const uint64_t step = capacity < 1024 ? capacity : (capacity / 2 > 1024 ? capacity / 2 : 1024);
        const uint64_t next = uint64_t(capacity) + step;
        return next > kMaxCapacity ? kMaxCapacity : static_cast<uint32_t>(next);
    }

    // Moves the items into a run one growth step larger (or one slot larger when that
    // cannot be had): from the arena when one is given and has room, else from the
    // allocator.
    [[gnu::noinline]] bool Grow(XMLArena* arena, XMLNode* owner)
    {
        const uint32_t capacity = GetCapacity();
        if (capacity >= kMaxCapacity)
            return false;
        uint32_t next = NextCapacity(capacity);
        T** items = nullptr;
        uint32_t flag = 0;
        for (;;)
        {
            const uint32_t bytes = next * uint32_t(sizeof(T*));
            if (arena && (items = static_cast<T**>(arena->TakeRun(bytes))))
                flag = kArenaFlag;
            else
                items = static_cast<T**>(Memory::OptimizedMalloc(bytes, kMemoryCategoryDefault, __FILE__, __LINE__));
            if (items || next == capacity + 1)
                break;
            next = capacity + 1;
        }
        if (!items)
            return false;
        if (arena && owner && !flag && !HasOwnRun())
            arena->NoteOwnRun(owner);
        if (iCount)
            std::memcpy(items, pItems, size_t(iCount) * sizeof(T*));
        const uint32_t count = iCount;
        if (arena && IsInArena())
        {
            // The reader's own run goes back to its arena, without an atomic operation
            // when it lies in the block being filled.
            arena->GiveBack(XMLArena::BlockOfTagged(pItems));
            pItems = nullptr;
        }
        RemoveAll(true);
        pItems = items;
        iCount = count;
        iCapacity = next | flag;
        return true;
    }

    T** pItems = nullptr;
    uint32_t iCount = 0;
    // The number of slots; kArenaFlag set when the run is a piece of a shared block.
    uint32_t iCapacity = 0;
};

} // namespace Quarrion::EngineCore
