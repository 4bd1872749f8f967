#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A keyed table whose unsigned integer keys are kept strictly ascending, so that a key
// is found by halving instead of a scan. It replaces the base's search and its two
// insertions; removal, emptying, copying, Get and Set are the base's and find keys
// through this search. An entry's index is its rank among the keys: it changes when a
// smaller key is inserted or removed, so callers keep keys, not indexes. Shared by the
// 32-bit and the 64-bit forms.
template <typename K, typename V, unsigned char category>
class SortedIntegerHashTable : public HashTable<K, V, category>
{
public:
    bool SearchIndex(const K& key, uint32_t& index) const override
    {
        return this->SortedSearchIndex(key, index, Compare);
    }
    // Inserts at the key's sorted place; false, with nothing changed, when the key is
    // present or the storage cannot grow.
    bool Add(const K& key, const V& value) override { return this->SortedAdd(key, &value, Compare); }
    bool AddEmpty(const K& key) override { return this->SortedAdd(key, nullptr, Compare); }

private:
    static int Compare(const K& a, const K& b) { return a < b ? -1 : (b < a ? 1 : 0); }
};

// Table from a 32-bit identifier (object, player, user, handle, joint, track type...)
// to a value.
template <typename V, unsigned char category = kMemoryCategoryDefault>
class IntegerHashTable : public SortedIntegerHashTable<unsigned int, V, category>
{
};

} // namespace Quarrion::EngineCore
