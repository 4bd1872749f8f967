#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Quarrion::EngineCore
{

// The engine's growable array: one contiguous block of elements with a count of
// elements in use and a capacity of slots. Every block carries the array's memory
// category; an empty array holds no block and allocates nothing until the first
// element arrives.
//
// Growth: 4 slots first, then doubling below 1024 slots, then by half the capacity
// (at least 1024 slots), so a run of appends copies each element a bounded number of
// times. Grow(n) on a non-empty array also takes half the capacity when that is more
// than n; on an empty one it takes exactly n. When the larger block cannot be had
// (near the allocator's 32-bit block size, or for want of memory), growth takes
// exactly the slots needed before it gives up. Storage never shrinks on removal; only
// RemoveAll(true), FreeExtra and destruction release or replace it.
//
// Elements must be relocatable by copying their bytes: growth, insertion and removal
// move them with one block byte copy and run no constructor or destructor for a move
// (ownership travels with the bytes). A new slot is default-constructed, then
// copy-assigned; a removed element is destroyed. Plain types (integers, pointers,
// plain records) are copied bytewise and never initialised by AddEmpty.
//
// The only failure is an allocation failure: it is reported (kInvalidIndex or false)
// and leaves the array exactly as it was. A pointer or reference to an element stays
// valid only until the next operation that can grow, shrink or move the storage.
template <typename T, unsigned char category = kMemoryCategoryDefault>
class Array
{
public:
    static constexpr uint32_t kInvalidIndex = 0xFFFFFFFF;

    Array() = default;
    Array(const Array& other) { Copy(other); }
    Array& operator=(const Array& other)
    {
        Copy(other);
        return *this;
    }
    ~Array() { RemoveAll(true); }

    // Enlarges the storage by at least n slots (by half the capacity when that is
    // more), or by one step of the growth policy when n is 0; by exactly n slots (one
    // when n is 0) when the larger block cannot be had.
    bool Grow(uint32_t n)
    {
        if (n == 0)
            return Reallocate(NextCapacity(iCapacity)) || Reallocate(uint64_t(iCapacity) + 1);
        uint64_t exact = uint64_t(iCapacity) + n;
        uint64_t grown = uint64_t(iCapacity) + (n > iCapacity / 2 ? n : iCapacity / 2);
        // A larger block that cannot be had (or counted) falls back to the exact one.
        return (grown > exact && Reallocate(grown)) || Reallocate(exact);
    }

    // Appends a copy of value (which may be an element of this array) and returns its
    // index, or kInvalidIndex when the storage cannot grow.
    uint32_t Add(const T& value)
    {
        if (iCount < iCapacity)
        {
            Memory::ConstructObject(pItems + iCount);
            pItems[iCount] = value;
            return iCount++;
        }
        return InsertAt(iCount, value) ? iCount - 1 : kInvalidIndex;
    }

    // Appends n elements, default-constructed when construct is true. Without
    // construction the caller constructs the slots, or fills them with moved element
    // bytes, before they are read, assigned or destroyed. Returns the index of the
    // first, or kInvalidIndex (nothing added) when the storage cannot grow. The final
    // capacity is the one that appending the elements one by one would reach.
    uint32_t AddEmpty(uint32_t n, bool construct)
    {
        uint32_t first = iCount;
        if (n == 0)
            return first;
        uint64_t needed = uint64_t(first) + n;
        if (needed > iCapacity)
        {
            uint64_t capacity = iCapacity;
            while (capacity < needed)
                capacity = NextCapacity(capacity);
            // A larger block that cannot be had (or counted) falls back to the exact one.
            if (!Reallocate(capacity) && (capacity == needed || !Reallocate(needed)))
                return kInvalidIndex;
        }
        iCount = static_cast<uint32_t>(needed);
        if (construct)
            for (uint32_t i = first; i < iCount; ++i)
                Memory::ConstructObject(pItems + i);
        return first;
    }

    // Inserts a copy of value (which may be an element of this array) at index,
    // moving later elements up. index must not exceed the count.
    bool InsertAt(uint32_t index, const T& value)
    {
        uint32_t alias = IndexOf(&value);
        if (!InsertEmptyAt(index))
            return false;
        const T& source = alias == kInvalidIndex ? value : pItems[alias >= index ? alias + 1 : alias];
        pItems[index] = source;
        return true;
    }

    // Opens a default-constructed slot at index (index equal to the count appends),
    // moving later elements up. index must not exceed the count.
    bool InsertEmptyAt(uint32_t index)
    {
        assert(index <= iCount);
        if (index > iCount || AddEmpty(1, false) == kInvalidIndex)
            return false;
        MoveItems(index + 1, index, iCount - 1 - index);
        // The slot still holds the stale bytes of the element that moved up: it is
        // constructed afresh, never destroyed.
        Memory::ConstructObject(pItems + index);
        return true;
    }

    // Destroys the n elements from index on and moves later elements down. A run that
    // does not lie wholly inside the array is ignored. The storage stays.
    void RemoveAt(uint32_t index, uint32_t n)
    {
        if (n == 0 || index > iCount || n > iCount - index)
            return;
        for (uint32_t i = index; i < index + n; ++i)
            Memory::DestroyObject(pItems + i);
        MoveItems(index, index + n, iCount - index - n);
        iCount -= n;
    }

    // Keeps, in their order, the elements whose index keep(index) accepts and destroys
    // the others, in one pass: removing many elements one RemoveAt at a time would move
    // the tail once for each. keep is asked about each index once, in ascending order,
    // before anything at or after that index has moved. The storage stays.
    template <typename Keep>
    void KeepIndexes(Keep&& keep)
    {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < iCount; ++i)
        {
            if (!keep(i))
            {
                Memory::DestroyObject(pItems + i);
                continue;
            }
            if (kept != i)
                MoveItems(kept, i, 1);
            ++kept;
        }
        iCount = kept;
    }

    // Destroys every element in index order; releases the storage when freeStorage is
    // true, else keeps it for reuse.
    void RemoveAll(bool freeStorage)
    {
        for (uint32_t i = 0; i < iCount; ++i)
            Memory::DestroyObject(pItems + i);
        iCount = 0;
        if (freeStorage)
            ReleaseStorage();
    }

    // Shrinks the storage to exactly the count (none at all for an empty array). Keeps
    // the old block when the smaller one cannot be allocated.
    void FreeExtra()
    {
        if (iCount == 0)
            ReleaseStorage();
        else if (iCount < iCapacity)
            Reallocate(iCount);
    }

    // Makes this array an element-by-element copy of other, reusing the storage (grown
    // to exactly other's count when smaller). Copying an array onto itself leaves it
    // unchanged. False, with this array left empty, when the storage cannot grow.
    bool Copy(const Array& other)
    {
        if (&other == this)
            return true;
        RemoveAll(false);
        if (iCapacity < other.iCount && !Reallocate(other.iCount))
            return false;
        for (uint32_t i = 0; i < other.iCount; ++i)
            Add(other.pItems[i]);
        return true;
    }

    // Appends a copy of value unless an equal element is present (linear scan with T's
    // equality). True when it appended.
    bool AddIfNotPresent(const T& value)
    {
        for (uint32_t i = 0; i < iCount; ++i)
            if (pItems[i] == value)
                return false;
        return Add(value) != kInvalidIndex;
    }

    uint32_t GetCount() const { return iCount; }
    uint32_t GetCapacity() const { return iCapacity; }
    // The first slot, or null while the array holds no storage.
    T* GetItems() { return pItems; }
    const T* GetItems() const { return pItems; }

    T& operator[](uint32_t index)
    {
        assert(index < iCount);
        return pItems[index];
    }
    const T& operator[](uint32_t index) const
    {
        assert(index < iCount);
        return pItems[index];
    }

    // Exchanges the contents of the two arrays: no element is copied, and nothing can fail.
    void Swap(Array& other)
    {
        std::swap(pItems, other.pItems);
        std::swap(iCount, other.iCount);
        std::swap(iCapacity, other.iCapacity);
    }

    T* begin() { return pItems; }
    T* end() { return pItems + iCount; }
    const T* begin() const { return pItems; }
    const T* end() const { return pItems + iCount; }

private:
    // One step of the growth policy.
    static uint64_t NextCapacity(uint64_t capacity)
    {
        if (capacity == 0)
            return 4;
        return capacity < 1024 ? capacity * 2 : capacity + (capacity / 2 > 1024 ? capacity / 2 : 1024);
    }

    // Moves the elements into a new block of the given capacity (at least the count).
    bool Reallocate(uint64_t capacity)
    {
        if (capacity > UINT32_MAX)
            return false;
        T* items = nullptr;
        if (!Memory::AllocArray(items, static_cast<uint32_t>(capacity), false, __FILE__, __LINE__, category))
            return false;
        if (iCount > 0)
            std::memcpy(static_cast<void*>(items), static_cast<const void*>(pItems), size_t(iCount) * sizeof(T));
        ReleaseStorage();
        pItems = items;
        iCapacity = static_cast<uint32_t>(capacity);
        return true;
    }

    void ReleaseStorage()
    {
        Memory::FreeArray(pItems, false);
        iCapacity = 0;
    }

    // Moves n elements by their bytes from slot from to slot to (ranges may overlap).
    void MoveItems(uint32_t to, uint32_t from, uint32_t n)
    {
        if (n > 0)
            std::memmove(static_cast<void*>(pItems + to), static_cast<const void*>(pItems + from), size_t(n) * sizeof(T));
    }

    // The index of the element at address, or kInvalidIndex when it is not one of ours.
    uint32_t IndexOf(const T* address) const
    {
        uintptr_t a = reinterpret_cast<uintptr_t>(address);
        uintptr_t first = reinterpret_cast<uintptr_t>(pItems);
        if (!pItems || a < first || a >= first + size_t(iCount) * sizeof(T))
            return kInvalidIndex;
        return static_cast<uint32_t>((a - first) / sizeof(T));
    }

    T* pItems = nullptr;
    uint32_t iCount = 0;
    uint32_t iCapacity = 0;
};

} // namespace Quarrion::EngineCore
