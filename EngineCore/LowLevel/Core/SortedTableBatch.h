#pragma once

// The entries a loader reads from a file for one of the sorted tables (IntegerHashTable,
// IntegerHashTable64, StringHashTable), put into the table at once when the list is
// read: inserting each at its sorted place as it comes moves the table's tail once per
// entry, which a file listing its keys in descending order makes quadratic. Sorted
// once, the entries are merged into place with the entries the table already holds,
// in one pass from the table's end.
#include "EngineCore/LowLevel/Core/HashTable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <utility>
#include <vector>

namespace Quarrion::EngineCore
{

template <typename Table, typename K, typename V>
class SortedTableBatch
{
public:
    explicit SortedTableBatch(const Table& table) : rTable(table) {}
    SortedTableBatch(const SortedTableBatch&) = delete;
    SortedTableBatch& operator=(const SortedTableBatch&) = delete;

    // True when the key is neither in the table nor read before: what one Add per entry
    // would have accepted (the first entry read under a key wins).
    bool IsNew(const K& key) const
    {
        uint32_t index = 0;
        return !rTable.SearchIndex(key, index) && mKeys.count(key) == 0;
    }

    // The value of a key read before (added to the batch, not yet moved), or null: for
    // loaders where a later entry of a name overwrites the earlier one.
    V* Find(const K& key)
    {
        auto found = mKeys.find(key);
        return found == mKeys.end() ? nullptr : found->second;
    }

    // The value of a new key, default-constructed, for the loader to fill; it stays
    // where it is until MoveInto. Null when the key is not new.
    V* Add(const K& key)
    {
        if (!IsNew(key))
            return nullptr;
        aEntries.push_back({key, V()});
        V* value = &aEntries.back().oValue;
        mKeys.emplace(key, value);
        return value;
    }

    uint32_t GetCount() const { return static_cast<uint32_t>(aEntries.size()); }

    // Calls visit(key, value) for every entry not yet moved, in the order read.
    template <typename Visit>
    void ForEach(Visit&& visit) const
    {
        for (const Entry& entry : aEntries)
            visit(entry.oKey, entry.oValue);
    }

    // Puts every entry into the table, which must be the one given at construction and
    // not changed since. False, with the table as it was, when the table cannot grow
    // for want of memory: then no entry of the batch is placed.
    bool MoveInto(Table& table)
    {
        return MoveInto(table, [](const K&, const V&) {});
    }

    // The same, calling lost(key, value) once for each entry of the batch that did not
    // reach the table: a loader whose values hold references gives those back there.
    //
    // The table grows by the batch at its end, and the table's entries and the sorted
    // batch are merged from the back into place, each entry moved by its bytes, never
    // copied: only the table's entries above the batch's smallest key move, once each.
    // A batch whose keys follow the table's costs its own entries, however large the
    // table; one read per file, not per element, keeps a loader linear.
    template <typename Lost>
    bool MoveInto(Table& table, Lost&& lost)
    {
        std::vector<Entry*> order;
        order.reserve(aEntries.size());
        for (Entry& entry : aEntries)
            order.push_back(&entry);
        std::sort(order.begin(), order.end(),
                  [](const Entry* a, const Entry* b) { return HashTableKeyOrder(a->oKey, b->oKey) < 0; });
        const bool placed = MergeInPlace(table, order);
        if (!placed)
            for (const Entry* entry : order)
                lost(entry->oKey, entry->oValue);
        mKeys.clear();
        aEntries.clear();
        return placed;
    }

private:
    struct Entry
    {
        K oKey;
        V oValue;
    };
    struct KeyOrder
    {
        bool operator()(const K& a, const K& b) const { return HashTableKeyOrder(a, b) < 0; }
    };

    // Exchanges two objects by their bytes: the tables' elements are relocatable by
    // copying their bytes (as Array moves them), so this runs no constructor, copy or
    // destructor and cannot fail.
    template <typename T>
    static void SwapBytes(T& a, T& b)
    {
        alignas(T) unsigned char held[sizeof(T)];
        std::memcpy(held, static_cast<const void*>(&a), sizeof(T));
        std::memmove(static_cast<void*>(&a), static_cast<const void*>(&b), sizeof(T));
        std::memcpy(static_cast<void*>(&b), held, sizeof(T));
    }

    // Grows the table's two arrays by the batch's count (the only step that can fail,
    // and it leaves the table as it was), then fills the slots from the back: the
    // table's entries that order after the next batch key move up, then that batch
    // entry takes the slot below them. The default-constructed values of the new
    // slots end in the batch's entries, which are destroyed with the batch.
    static bool MergeInPlace(Table& table, const std::vector<Entry*>& order)
    {
        const uint32_t added = static_cast<uint32_t>(order.size());
        if (added == 0)
            return true;
        auto& keys = table.GetKeys();
        auto& values = table.GetValues();
        uint32_t read = keys.GetCount();
        if (keys.AddEmpty(added, true) == keys.kInvalidIndex)
            return false;
        if (values.AddEmpty(added, true) == values.kInvalidIndex)
        {
            keys.RemoveAt(read, added);
            return false;
        }
        K* key = keys.GetItems();
        V* value = values.GetItems();
        uint32_t write = read + added;
        for (uint32_t next = added; next-- > 0;)
        {
            Entry& entry = *order[next];
            // The table's keys [above, read) order after the entry's.
            const uint32_t above = static_cast<uint32_t>(
                std::upper_bound(key, key + read, entry.oKey, KeyOrder()) - key);
            while (read > above)
            {
                --read;
                --write;
                SwapBytes(key[read], key[write]);
                SwapBytes(value[read], value[write]);
            }
            --write;
            SwapBytes(entry.oKey, key[write]);
            SwapBytes(entry.oValue, value[write]);
        }
        return true;
    }

    const Table& rTable;
    // Appending to a deque keeps the values where they are, so the map may point at them.
    std::deque<Entry> aEntries;
    std::map<K, V*, KeyOrder> mKeys;
};

// The same for a table whose values are counted references (AddRef and Release), as
// the sound and animation banks keep: a later entry of a key replaces the earlier one,
// as setting the key again would. Each value gathered holds one reference; the table
// takes it over when the value is placed, and a value that cannot be placed, or a
// batch destroyed before MoveInto, gives it back.
template <typename Table, typename T>
class SortedReferenceBatch
{
public:
    explicit SortedReferenceBatch(Table& table) : rTable(table), oBatch(table) {}
    SortedReferenceBatch(const SortedReferenceBatch&) = delete;
    SortedReferenceBatch& operator=(const SortedReferenceBatch&) = delete;
    ~SortedReferenceBatch()
    {
        oBatch.ForEach([](uint32_t, T* object) { object->Release(); });
    }

    // Sets the key's object (not null), taking a reference, releasing the one it
    // replaces. A key the table holds is replaced in the table.
    void Set(uint32_t key, T* object)
    {
        T** slot = rTable.Get(key);
        if (!slot)
            slot = oBatch.Find(key);
        if (!slot)
            slot = oBatch.Add(key);
        if (!slot || *slot == object)
            return;
        object->AddRef();
        if (*slot)
            (*slot)->Release();
        *slot = object;
    }

    // Puts every object gathered into the table; false when one could not be placed
    // for want of memory (it has lost its reference, the others are placed).
    bool MoveInto()
    {
        return oBatch.MoveInto(rTable, [](uint32_t, T* object) { object->Release(); });
    }

private:
    Table& rTable;
    SortedTableBatch<Table, uint32_t, T*> oBatch;
};

} // namespace Quarrion::EngineCore
