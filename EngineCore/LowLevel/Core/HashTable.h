#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>
#include <type_traits>

namespace Quarrion::EngineCore
{

// Key equality and key order of the keyed tables. Numbers compare as numbers. String
// keys order by size first (the size counts the NUL), then by their bytes as unsigned
// values; keys of equal size 0 or 1 are equal, and the empty String (size 0) and a
// String emptied in place (size 1) are distinct keys.
template <typename K>
inline bool HashTableKeysEqual(const K& a, const K& b)
{
    return a == b;
}
inline bool HashTableKeysEqual(const String& a, const String& b)
{
    return a.CompareFast(b) == 0;
}
// Negative, zero or positive when a orders before, with or after b.
template <typename K>
inline int HashTableKeyOrder(const K& a, const K& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}
inline int HashTableKeyOrder(const String& a, const String& b)
{
    return a.CompareFast(b);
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

    // Removes every entry whose value isLeft(value) accepts, the others keeping their
    // order (so a sorted table stays sorted), in one pass over each array.
    template <typename IsLeft>
    void RemoveEntriesIf(IsLeft&& isLeft)
    {
        // The keys go first, while every value is still in its slot.
        aKeys.KeepIndexes([&](uint32_t i) { return !isLeft(static_cast<const V&>(aValues[i])); });
        aValues.KeepIndexes([&](uint32_t i) { return !isLeft(static_cast<const V&>(aValues[i])); });
    }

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

    // Exchanges the entries of the two tables without copying any: a table built aside
    // replaces this one whole, and this one's old entries go with the other.
    void Swap(HashTable& other)
    {
        aKeys.Swap(other.aKeys);
        aValues.Swap(other.aValues);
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

    // The two arrays, for owners that walk or insert entries themselves (after
    // SearchInsertionIndex, for instance). Whoever changes them keeps both counts equal
    // and, in a sorted table, the keys in order.
    Array<K, category>& GetKeys() { return aKeys; }
    const Array<K, category>& GetKeys() const { return aKeys; }
    Array<V, category>& GetValues() { return aValues; }
    const Array<V, category>& GetValues() const { return aValues; }

protected:
    // Inserts the key and a copy of value (a default-constructed value when value is
    // null) at index in both arrays; when the value cannot be placed the key is taken
    // out again, so the arrays stay paired.
    bool InsertEntryAt(uint32_t index, const K& key, const V* value)
    {
        if (!aKeys.InsertAt(index, key))
            return false;
        // A key copy that did not take (a String left empty because no buffer could be
        // had) would break the uniqueness and the order of the keys: refuse the entry.
        if (HashTableKeysEqual(aKeys[index], key) &&
            (value ? aValues.InsertAt(index, *value) : aValues.InsertEmptyAt(index)))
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

// The sorted members of the family: keys kept strictly ascending in HashTableKeyOrder,
// found by halving. It replaces the base's search and its two insertions; removal,
// emptying, copying, Get and Set are the base's and find keys through this search.
// An entry's index is its rank among the keys: it changes when a smaller key is
// inserted or removed, so callers keep keys, not indexes. IntegerHashTable,
// IntegerHashTable64 and StringHashTable are its instances.
template <typename K, typename V, unsigned char category>
class SortedHashTable : public HashTable<K, V, category>
{
public:
    bool SearchIndex(const K& key, uint32_t& index) const override
    {
        if (this->GetCount() == 0)
            return false;
        uint32_t lo = SearchLastNotAfter(key);
        if (HashTableKeyOrder(key, this->aKeys[lo]) != 0)
            return false;
        index = lo;
        return true;
    }

    // Inserts at the key's sorted place; false, with nothing changed, when the key is
    // present or the storage cannot grow.
    bool Add(const K& key, const V& value) override { return SortedAdd(key, &value); }
    bool AddEmpty(const K& key) override { return SortedAdd(key, nullptr); }

protected:
    // False when key is present; otherwise true with index set to the position that
    // keeps the order (0 on an empty table). A key below the first or above the last
    // of three or more keys is placed without halving.
    bool SearchInsertionIndex(const K& key, uint32_t& index) const
    {
        uint32_t count = this->GetCount();
        if (count == 0)
        {
            index = 0;
            return true;
        }
        const K* keys = this->aKeys.GetItems();
        uint32_t lo;
        if (count > 2 && HashTableKeyOrder(key, keys[0]) < 0)
            lo = 0;
        else if (count > 2 && HashTableKeyOrder(key, keys[count - 1]) > 0)
            lo = count - 1;
        else
            lo = SearchLastNotAfter(key);
        int order = HashTableKeyOrder(key, keys[lo]);
        if (order == 0)
            return false;
        index = order > 0 ? lo + 1 : lo;
        return true;
    }

private:
    // Halving over a non-empty table: the last index whose key does not order after
    // key, or 0 when every key orders after it.
    uint32_t SearchLastNotAfter(const K& key) const
    {
        const K* keys = this->aKeys.GetItems();
        uint32_t lo = 0;
        if constexpr (std::is_arithmetic_v<K>)
        {
            // Numbers: the window narrows without a data-dependent branch, which keeps
            // the search fast on keys the processor cannot predict.
            uint32_t size = this->GetCount();
            while (size > 1)
            {
                uint32_t half = size / 2;
                lo = HashTableKeyOrder(key, keys[lo + half]) < 0 ? lo : lo + half;
                size -= half;
            }
        }
        else
        {
            // Strings: a comparison reads a buffer elsewhere in memory; branching lets
            // the processor fetch ahead, and an equal key ends the search at once.
            uint32_t hi = this->GetCount();
            while (hi != lo + 1)
            {
                uint32_t mid = (lo + hi) / 2;
                int order = HashTableKeyOrder(key, keys[mid]);
                if (order == 0)
                    return mid;
                if (order < 0)
                    hi = mid;
                else
                    lo = mid;
            }
        }
        return lo;
    }

    // Add (value given) and AddEmpty (value null).
    bool SortedAdd(const K& key, const V* value)
    {
        uint32_t index;
        return SearchInsertionIndex(key, index) && this->InsertEntryAt(index, key, value);
    }
};

} // namespace Quarrion::EngineCore
