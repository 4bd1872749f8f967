#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Quarrion::EngineCore
{

// Table from a name to a value (resources, pack entries, AI states, functions,
// handlers and variables, HUD components...). The keys are kept sorted and found by
// halving, in an order that is not alphabetical: shorter keys first (sizes count the
// NUL), and only keys of equal size compared byte by byte, as unsigned values. So most
// comparisons settle on the sizes, and walking the table by index visits the shortest
// keys first. Each key is the table's own copy of the caller's String.
template <typename V, unsigned char category = kMemoryCategoryDefault>
class StringHashTable : public SortedHashTable<String, V, category>
{
public:
    // False when an equal key is present (index untouched); otherwise true with index
    // set to the position at which the key would be inserted. For owners that insert
    // into the two arrays themselves.
    using SortedHashTable<String, V, category>::SearchInsertionIndex;
};

} // namespace Quarrion::EngineCore
