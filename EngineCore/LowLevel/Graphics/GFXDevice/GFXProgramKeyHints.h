#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// Remembers where keys were last found in one sorted program table, so that a draw
// that repeats a pass's key (nearly every draw, frame after frame) reads one slot and
// one key instead of halving the whole table. A remembered index is only a hint: it is
// used when the table still holds that very key there, so insertions and removals that
// move entries need not tell it anything; a stale hint falls back to the table's own
// search and is refreshed.
class GFXProgramKeyHints
{
public:
    // The table's value for key, or null when the table does not hold it. The pointer
    // lasts as the table's own pointers do (until its next insertion).
    template <typename Table>
    auto Find(const Table& table, uint32_t key) -> decltype(table.GetAt(0))
    {
        // Open addressing with linear probing: a key's slot, or the empty one after
        // the run of slots it shares.
        uint32_t slot = Slot(key);
        while (aSlots[slot].iIndex != kEmpty && aSlots[slot].iKey != key)
            slot = (slot + 1) & (kSlotCount - 1);
        Hint& hint = aSlots[slot];
        if (hint.iIndex != kEmpty && hint.iIndex < table.GetCount() && *table.GetKeyAt(hint.iIndex) == key)
            return table.GetAt(hint.iIndex);
        uint32_t index;
        if (!table.SearchIndex(key, index))
            return nullptr;
        if (hint.iIndex == kEmpty)
        {
            // At half load the probe runs would grow long: start afresh, and this key
            // takes its own slot in the emptied table.
            if (iUsedSlots == kSlotCount / 2)
            {
                Clear();
                return Remember(Slot(key), key, index, table);
            }
            return Remember(slot, key, index, table);
        }
        hint.iIndex = index;
        return table.GetAt(index);
    }

    void Clear()
    {
        for (Hint& hint : aSlots)
            hint.iIndex = kEmpty;
        iUsedSlots = 0;
    }

private:
    template <typename Table>
    auto Remember(uint32_t slot, uint32_t key, uint32_t index, const Table& table) -> decltype(table.GetAt(0))
    {
        ++iUsedSlots;
        aSlots[slot] = {key, index};
        return table.GetAt(index);
    }

    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr uint32_t kSlotBits = 11;
    static constexpr uint32_t kSlotCount = 1u << kSlotBits;
    // Fibonacci hashing: the key's bits mixed into the top bits of the product.
    static uint32_t Slot(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kSlotBits); }

    struct Hint
    {
        uint32_t iKey = 0;
        uint32_t iIndex = kEmpty;
    };
    Hint aSlots[kSlotCount];
    uint32_t iUsedSlots = 0;
};

} // namespace Quarrion::EngineCore
