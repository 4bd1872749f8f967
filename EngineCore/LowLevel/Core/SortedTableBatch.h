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
#include <set>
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
        return !rTable.SearchIndex(key, index) && sKeys.count(key) == 0;
    }

    // The value of a new key, default-constructed, for the loader to fill; it stays
    // where it is until MoveInto. Null when the key is not new.
    V* Add(const K& key)
    {
        if (!IsNew(key))
            return nullptr;
        sKeys.insert(key);
        aEntries.push_back({key, V()});
        return &aEntries.back().oValue;
    }

    uint32_t GetCount() const { return static_cast<uint32_t>(aEntries.size()); }

    // Puts every entry into the table, which must be the one given at construction and
    // not changed since. False when an entry could not be placed for want of memory
    // (the others are placed).
    bool MoveInto(Table& table)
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
                placed = table.Add(entry->oKey, entry->oValue) && placed;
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
            if (merged.GetCount() == table.GetCount() + order.size())
                placed = table.Copy(merged) && placed;
            else
                placed = false;
        }
        aEntries.clear();
        sKeys.clear();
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
    std::deque<Entry> aEntries;
    std::set<K, KeyOrder> sKeys;
};

} // namespace Quarrion::EngineCore
