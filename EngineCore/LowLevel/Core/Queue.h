#pragma once

#include "EngineCore/LowLevel/Core/Memory.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A first-in, first-out ring of fixed capacity over one array block (memory category
// 0). The capacity is set by SetCapacity and never grows: pushing onto a full queue is
// refused and the owner decides whether to pop the oldest element first. Pushing and
// popping take constant time, never allocate and never move elements.
//
// Every slot holds a constructed element at all times: slots are default-constructed
// when the storage is taken, an element is stored by assignment, and a slot whose
// element leaves is destroyed and at once default-constructed again (a String slot
// owns a buffer only while it holds a live element). A queue without storage is both
// full and empty.
template <typename T>
class Queue
{
public:
    Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    ~Queue()
    {
        Empty();
        ReleaseStorage();
    }

    // Empties the queue and, when n differs from the capacity, replaces the storage by
    // n constructed slots. False when the block cannot be taken: the queue is then left
    // without storage.
    bool SetCapacity(uint32_t n)
    {
        Empty();
        if (n == iCapacity)
            return true;
        ReleaseStorage();
        if (n == 0)
            return true;
        if (!Memory::AllocArray(pItems, n, true, __FILE__, __LINE__, kMemoryCategoryDefault))
            return false;
        iCapacity = n;
        return true;
    }

    // Appends a copy of value after the newest element; false, with nothing changed,
    // when the queue is full.
    bool Push(const T& value)
    {
        if (iCount == iCapacity)
            return false;
        pItems[Slot(iCount)] = value;
        ++iCount;
        return true;
    }

    // The oldest element, or null when the queue is empty.
    T* Peek() { return GetAt(0); }
    const T* Peek() const { return GetAt(0); }

    // Removes the oldest element; nothing when the queue is empty.
    void Pop()
    {
        if (iCount == 0)
            return;
        ResetSlot(iHead);
        --iCount;
        iHead = (iHead + 1) % iCapacity;
    }

    // The element i places after the oldest, or null when there is none.
    T* GetAt(uint32_t i) { return i < iCount ? pItems + Slot(i) : nullptr; }
    const T* GetAt(uint32_t i) const { return i < iCount ? pItems + Slot(i) : nullptr; }

    // Removes every element, oldest first; the storage stays.
    void Empty()
    {
        for (uint32_t i = 0; i < iCount; ++i)
            ResetSlot(Slot(i));
        iCount = 0;
        iHead = 0;
    }

    uint32_t GetCount() const { return iCount; }
    uint32_t GetCapacity() const { return iCapacity; }
    bool IsFull() const { return iCount == iCapacity; }

private:
    uint32_t Slot(uint32_t i) const { return static_cast<uint32_t>((uint64_t(iHead) + i) % iCapacity); }

    void ResetSlot(uint32_t slot)
    {
        Memory::DestroyObject(pItems + slot);
        Memory::ConstructObject(pItems + slot);
    }

    // Releases the block with every slot destroyed.
    void ReleaseStorage()
    {
        Memory::FreeArray(pItems, true);
        iCapacity = 0;
        iCount = 0;
        iHead = 0;
    }

    T* pItems = nullptr;
    uint32_t iCount = 0;
    uint32_t iCapacity = 0;
    uint32_t iHead = 0;
};

} // namespace Quarrion::EngineCore
