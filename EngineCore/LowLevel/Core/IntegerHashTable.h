#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"

namespace Quarrion::EngineCore
{

// Table from a 32-bit identifier (object, player, user, handle, joint, track type...)
// to a value, keys kept ascending as unsigned numbers and found by halving.
template <typename V, unsigned char category = kMemoryCategoryDefault>
class IntegerHashTable : public SortedHashTable<unsigned int, V, category>
{
};

} // namespace Quarrion::EngineCore
