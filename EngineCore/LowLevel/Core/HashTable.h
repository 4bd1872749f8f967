#pragma once

#include "EngineCore/LowLevel/Core/Array.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// Key equality of the unsorted table; key types with a special equality overload it.
template <typename K>
inline bool HashTableKeysEqual(const K& a, const K& b)
{
    return a == b;
}

// The engine's keyed table: two parallel Arrays, one of keys and one of values, with
// the table's memory category. In spite of its name it computes no hash: this base
// keeps its entries in insertion order and scans the keys; IntegerHashTable,
// IntegerHashTable64 and StringHashTable keep their keys sorted and search by halving.
// Every lookup of the base operations goes through the virtual SearchIndex, so a
// derived table's search is the one used everywhere.
//
// Guarantees: a key occurs at most once; both arrays always hold the same number of
// elements, also when an array cannot grow (the call then answers false and changes
// nothing); removing an entry closes the gap, so later indexes drop by one. Keys and
// values are constructed, copied, moved by bytes and destroyed as Array does it. A
// pointer value is only stored: the table never frees what it points to. Nothing is
// logged.
template <typename K, typename V, unsigned char category = kMemoryCategoryDefault>
class HashTable
{
public:
    HashTable() = default;
    HashTable(const HashTable& other) { Copy(other); }
    HashTable& operator=(const HashTable& other)
    {
        Copy(other);
        return *this;
    }
    // Values first, then keys.
    virtual ~HashTable()
    {
        aValues.RemoveAll(true);
        aKeys.RemoveAll(true);
    }

    // Adds the entry; false, with nothing changed, when the key is present (the stored
    // value is kept) or the storage cannot grow.
    virtual bool Add(const K& key, const V& value)
    {
        uint32_t index;
        return !SearchIndex(key, index) && InsertEntryAt(GetCount(), key, &value);
    }

    // As Add, with a default-constructed value (a plain value is left unset: the caller
    // finds the entry by its key and stores one).
    virtual bool AddEmpty(const K& key)
    {
        uint32_t index;
        return !SearchIndex(key, index) && InsertEntryAt(GetCount(), key, nullptr);
    }

    // Removes the key's entry; nothing when the key is absent.
    virtual void Remove(const K& key)
    {
        uint32_t index;
        if (SearchIndex(key, index))
            RemoveEntryAt(index);
    }

    // Removes the entry at index; nothing when index is at or past the count.
    virtual void RemoveAt(uint32_t index) { RemoveEntryAt(index); }

    // Destroys every key, then every value; releases both blocks when freeStorage is
    // true, else keeps them for reuse.
    virtual void RemoveAll(bool freeStorage)
    {
        aKeys.RemoveAll(freeStorage);
        aValues.RemoveAll(freeStorage);
    }

    // Makes this table an entry-by-entry copy of other, in other's order, keys first.
    // Copying a table onto itself leaves it unchanged. False, with this table left
    // empty, when the storage cannot grow.
    virtual bool Copy(const HashTable& other)
    {
        if (&other == this)
            return true;
        if (aKeys.Copy(other.aKeys) && aValues.Copy(other.aValues))
            return true;
        RemoveAll(false);
        return false;
    }

    // True with index set to the key's position; false with index left as it was.
    virtual bool SearchIndex(const K& key, uint32_t& index) const
    {
        for (uint32_t i = 0; i < GetCount(); ++i)
        {
            if (HashTableKeysEqual(aKeys[i], key))
            {
                index = i;
                return true;
            }
        }
        return false;
    }

    // The key's value, or null when the key is absent. The pointer stays valid until
    // the next operation that adds, removes or copies entries.
    V* Get(const K& key)
    {
        uint32_t index;
        return SearchIndex(key, index) ? &aValues[index] : nullptr;
    }
    const V* Get(const K& key) const
    {
        uint32_t index;
        return SearchIndex(key, index) ? &aValues[index] : nullptr;
    }

    // Replaces the value of a present key; false, with nothing added, when it is absent.
    bool Set(const K& key, const V& value)
    {
        uint32_t index;
        if (!SearchIndex(key, index))
            return false;
        aValues[index] = value;
        return true;
    }

    uint32_t GetCount() const { return aKeys.GetCount(); }
    // No check: index must be below GetCount.
    K* GetKeyAt(uint32_t index) { return &aKeys[index]; }
    const K* GetKeyAt(uint32_t index) const { return &aKeys[index]; }
    V* GetAt(uint32_t index) { return &aValues[index]; }
    const V* GetAt(uint32_t index) const { return &aValues[index]; }

protected:
    // For the sorted tables. compare(a, b) is negative, zero or positive when a orders
    // before, with or after b.

    // Halving over a non-empty table: the last index whose key does not order after
    // key, or 0 when every key orders after it.
    // The window narrows without a data-dependent branch, which keeps the halving fast
    // on keys the processor cannot predict.
    template <typename Compare>
    uint32_t SearchLastNotAfter(const K& key, Compare compare) const
    {
        const K* keys = aKeys.GetItems();
        uint32_t lo = 0;
        uint32_t size = GetCount();
        while (size > 1)
        {
            uint32_t half = size / 2;
            lo = compare(key, keys[lo + half]) < 0 ? lo : lo + half;
            size -= half;
        }
        return lo;
    }

    template <typename Compare>
    bool SortedSearchIndex(const K& key, uint32_t& index, Compare compare) const
    {
        if (GetCount() == 0)
            return false;
        uint32_t lo = SearchLastNotAfter(key, compare);
        if (compare(key, aKeys[lo]) != 0)
            return false;
        index = lo;
        return true;
    }

    // False when key is present; otherwise true with index set to the position that
    // keeps the order (0 on an empty table). A key below the first or above the last
    // of three or more keys is placed without halving.
    template <typename Compare>
    bool SortedInsertionIndex(const K& key, uint32_t& index, Compare compare) const
    {
        uint32_t count = GetCount();
        if (count == 0)
        {
            index = 0;
            return true;
        }
        uint32_t lo;
        if (count > 2 && compare(key, aKeys[0]) < 0)
            lo = 0;
        else if (count > 2 && compare(key, aKeys[count - 1]) > 0)
            lo = count - 1;
        else
            lo = SearchLastNotAfter(key, compare);
        int order = compare(key, aKeys[lo]);
        if (order == 0)
            return false;
        index = order > 0 ? lo + 1 : lo;
        return true;
    }

    // Sorted Add (value given) and AddEmpty (value null).
    template <typename Compare>
    bool SortedAdd(const K& key, const V* value, Compare compare)
    {
        uint32_t index;
        return SortedInsertionIndex(key, index, compare) && InsertEntryAt(index, key, value);
    }

    // Inserts the key and a copy of value (a default-constructed value when value is
    // null) at index in both arrays; when the value cannot be placed the key is taken
    // out again, so the arrays stay paired.
    bool InsertEntryAt(uint32_t index, const K& key, const V* value)
    {
        if (!aKeys.InsertAt(index, key))
            return false;
        if (value ? aValues.InsertAt(index, *value) : aValues.InsertEmptyAt(index))
            return true;
        aKeys.RemoveAt(index, 1);
        return false;
    }

    void RemoveEntryAt(uint32_t index)
    {
        aKeys.RemoveAt(index, 1);
        aValues.RemoveAt(index, 1);
    }

    Array<K, category> aKeys;
    Array<V, category> aValues;
};

} // namespace Quarrion::EngineCore
