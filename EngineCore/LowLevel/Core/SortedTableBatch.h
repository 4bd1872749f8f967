#pragma once

// The entries a loader reads from a file for one of the sorted tables (IntegerHashTable,
// IntegerHashTable64, StringHashTable), put into the table at once when the list is
// read: inserting each at its sorted place as it comes moves the table's tail once per
// entry, which a file listing its keys in descending order makes quadratic. Sorted
// once, the entries are appended to an empty table, or merged with the entries a table
// already holds.
#include "EngineCore/LowLevel/Core/HashTable.h"

#include <algorithm>
#include <cstdint>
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
    // not changed since. False when an entry could not be placed for want of memory
    // (the others are placed).
    bool MoveInto(Table& table)
    {
        return MoveInto(table, [](const K&, const V&) {});
    }

    // The same, calling lost(key, value) once for each entry of the batch that did not
    // reach the table: a loader whose values hold references gives those back there.
    template <typename Lost>
    bool MoveInto(Table& table, Lost&& lost)
    {
        std::vector<const Entry*> order;
        order.reserve(aEntries.size());
        for (const Entry& entry : aEntries)
            order.push_back(&entry);
        std::sort(order.begin(), order.end(),
                  [](const Entry* a, const Entry* b) { return HashTableKeyOrder(a->oKey, b->oKey) < 0; });
        bool placed = true;
        if (table.GetCount() == 0)
        {
            // Each key comes after the last: appended without a search.
            for (const Entry* entry : order)
                if (!table.Add(entry->oKey, entry->oValue))
                {
                    lost(entry->oKey, entry->oValue);
                    placed = false;
                }
        }
        else
        {
            Table merged;
            uint32_t next = 0;
            for (const Entry* entry : order)
            {
                for (; next < table.GetCount() && HashTableKeyOrder(*table.GetKeyAt(next), entry->oKey) < 0; ++next)
                    placed = merged.Add(*table.GetKeyAt(next), *table.GetAt(next)) && placed;
                placed = merged.Add(entry->oKey, entry->oValue) && placed;
            }
            for (; next < table.GetCount(); ++next)
                placed = merged.Add(*table.GetKeyAt(next), *table.GetAt(next)) && placed;
            // The table takes the merged entries whole or not at all: exchanged, not
            // copied, so that no allocation can fail once they are all in place, and a
            // table's own entries are never lost. Not at all, every entry of the batch
            // is lost.
            if (placed)
                table.Swap(merged);
            else
                for (const Entry* entry : order)
                    lost(entry->oKey, entry->oValue);
        }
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
