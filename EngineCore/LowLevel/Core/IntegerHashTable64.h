#pragma once

#include "EngineCore/LowLevel/Core/HashTable.h"

namespace Quarrion::EngineCore
{

// Table from a 64-bit key to a value, keys kept ascending as unsigned 64-bit numbers
// (high halves first, then low halves). The graphics device keys its linked programs
// by the fragment-program id in the high half and the vertex-program id in the low.
template <typename V, unsigned char category = kMemoryCategoryDefault>
class IntegerHashTable64 : public SortedHashTable<unsigned long long, V, category>
{
};

} // namespace Quarrion::EngineCore
