/*
 * Gives Lua scripts their functions for reading and changing engine tables. A call takes the table
 * handle from argument 1 and its other arguments by position; without a table it answers nil or a
 * boolean, or does nothing. Values cross between Lua and AIVariable through TableElement, while
 * reordering moves whole elements inside the array by their bytes. Indices count from 0 and are
 * checked against the current count before the array is touched. The function rows tie script
 * names to the functions, and the count methods take their results from the array sizes.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Table.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPITableElement.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Math.h"

extern "C" {
#include <lua.h>
}

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;
using TableElement = AIScriptAPITableElement;
using ScriptTable = AIVariable::Table;

// The table handle is always argument 1. The result can be null, so a caller tests it or passes it
// to a function that does.
ScriptTable* TableArgument(lua_State* L)
{
    return static_cast<ScriptTable*>(Helper::GetHandle(L, 1, AIStack::kHandleKindTable));
}

// Elements own strings and nested values through pointers: they are exchanged by their
// bytes, so nothing is duplicated or freed on the way.
void ExchangeTableElements(AIVariable* a, AIVariable* b)
{
    // This works only while AIVariable keeps no pointer into itself, because such a pointer would
    // still lead to the old place after the move. Plain assignment would go through the elements'
    // own copying instead.
    alignas(AIVariable) unsigned char bytes[sizeof(AIVariable)];
    std::memcpy(bytes, static_cast<void*>(a), sizeof(AIVariable));
    // Unlike memcpy, memmove allows both pointers to be the same. The callers avoid that case
    // anyway.
    std::memmove(static_cast<void*>(a), static_cast<const void*>(b), sizeof(AIVariable));
    std::memcpy(static_cast<void*>(b), bytes, sizeof(AIVariable));
}

// The element at the unsigned index argument, or nil past the end.
int PushTableElementAt(lua_State* L, const ScriptTable* table, uint32_t index)
{
    if (!table || index >= table->GetCount())
        return Helper::PushNil(L);
    return TableElement::Push(L, (*table)[index]);
}

// Whether element matches the Lua value at index, as contains compares them.
bool TableElementMatches(lua_State* L, int index, const AIVariable& element)
{
    // The Lua type picks the comparison and nothing is converted: the string "1" does not match a
    // stored number 1. A missing argument has type none rather than nil, so it ends in the default
    // case and matches nothing, as do Lua tables and functions.
    switch (lua_type(L, index))
    {
    // A nil element is stored as an object value holding null, so nil is looked for in that form.
    case LUA_TNIL:
        return element.GetType() == AIVariable::kTypeObject && element.GetObjectValue() == nullptr;
    case LUA_TBOOLEAN:
        return element.GetType() == AIVariable::kTypeBoolean &&
               element.GetBooleanValue() == (lua_toboolean(L, index) != 0);
    case LUA_TLIGHTUSERDATA:
        return element.GetType() == AIVariable::kTypeObject &&
               element.GetObjectValue() == Helper::GetHandle(L, index, AIStack::kHandleKindObject);
    // The numbers must be exactly equal; there is no tolerance for rounding.
    case LUA_TNUMBER:
        return element.GetType() == AIVariable::kTypeNumber && element.GetNumberValue() == Helper::ReadFloat(L, index);
    case LUA_TSTRING:
    {
        // The stored size counts the NUL; the empty string is stored with size 0.
        size_t length = 0;
        // For "cat" Lua gives length 3 and the stored size must be 4. The length comes from Lua
        // and not from a search for NUL, so bytes after an embedded NUL are compared too.
        const char* text = lua_tolstring(L, index, &length);
        const String& stored = element.GetStringValue();
        return element.GetType() == AIVariable::kTypeString && stored.GetSize() == length + 1 &&
               std::memcmp(stored.GetBuffer(), text, length) == 0;
    }
    default:
        return false;
    }
}

int AIScriptAPI_Table_isEmpty(lua_State* L)
{
    ScriptTable* table = TableArgument(L);
    return Helper::PushBoolean(L, !table || table->GetCount() == 0);
}

// A missing table answers nil, so a script can tell it from an empty one, which answers 0. With
// isEmpty both answer true.
int AIScriptAPI_Table_getSize(lua_State* L)
{
    ScriptTable* table = TableArgument(L);
    return table ? Helper::PushUnsigned(L, table->GetCount()) : Helper::PushNil(L);
}

int AIScriptAPI_Table_getAt(lua_State* L)
{
    return PushTableElementAt(L, TableArgument(L), Helper::ReadUnsigned(L, 2));
}

int AIScriptAPI_Table_getLast(lua_State* L)
{
    ScriptTable* table = TableArgument(L);
    // An empty table passes index 0, which is not below a count of 0, so the result is nil.
    // Testing the count first keeps 0 - 1 from wrapping to 4294967295.
    return PushTableElementAt(L, table, table && table->GetCount() > 0 ? table->GetCount() - 1 : 0);
}

int AIScriptAPI_Table_getFirst(lua_State* L)
{
    return PushTableElementAt(L, TableArgument(L), 0);
}

// Replaces an existing element only and never grows the table: with 3 elements, index 3 is
// ignored. The 0 returned is the number of Lua results, so the script gets no sign of whether the
// value was stored.
int AIScriptAPI_Table_setAt(lua_State* L)
{
    ScriptTable* table = TableArgument(L);
    uint32_t index = Helper::ReadUnsigned(L, 2);
    if (table && index < table->GetCount())
        TableElement::Store(L, 3, (*table)[index]);
    return 0;
}

int AIScriptAPI_Table_empty(lua_State* L)
{
    // Each element is set to nil as it is destroyed; the storage stays.
    if (ScriptTable* table = TableArgument(L))
        table->RemoveAll(false);
    return 0;
}

int AIScriptAPI_Table_add(lua_State* L)
{
    if (ScriptTable* table = TableArgument(L))
        TableElement::Append(*table, L, 2);
    return 0;
}

// Sets the element to nil, then closes the gap with one block move.
void RemoveTableElementAt(ScriptTable* table, uint32_t index)
{
    if (table && index < table->GetCount())
        table->RemoveAt(index, 1);
}

int AIScriptAPI_Table_removeAt(lua_State* L)
{
    RemoveTableElementAt(TableArgument(L), Helper::ReadUnsigned(L, 2));
    return 0;
}

int AIScriptAPI_Table_removeLast(lua_State* L)
{
    ScriptTable* table = TableArgument(L);
    // The test on the count comes before the subtraction, which would wrap on an empty table.
    if (table && table->GetCount() > 0)
        RemoveTableElementAt(table, table->GetCount() - 1);
    return 0;
}

int AIScriptAPI_Table_removeFirst(lua_State* L)
{
    RemoveTableElementAt(TableArgument(L), 0);
    return 0;
}

int AIScriptAPI_Table_insertAt(lua_State* L)
{
    ScriptTable* table = TableArgument(L);
    uint32_t index = Helper::ReadUnsigned(L, 2);
    // Index may equal the count, which adds at the end: with 3 elements, 3 is accepted and 4 is
    // ignored. The slot has to exist before Store can fill it, so nothing is stored if
    // InsertEmptyAt fails.
    if (table && index <= table->GetCount() && table->InsertEmptyAt(index))
        TableElement::Store(L, 3, (*table)[index]);
    return 0;
}

// Searches from the front and stops at the first match, so the cost grows with the table's size
// when the value is absent.
int AIScriptAPI_Table_contains(lua_State* L)
{
    ScriptTable* table = TableArgument(L);
    if (table)
        for (const AIVariable& element : *table)
            if (TableElementMatches(L, 2, element))
                return Helper::PushBoolean(L, true);
    return Helper::PushBoolean(L, false);
}

// A pass of random exchanges over the whole range, position by position; the drawn
// position is kept below the count (a draw of exactly 1 would reach it from 33
// elements on, where count - 0.000001 rounds to the count).
int AIScriptAPI_Table_shuffle(lua_State* L)
{
    ScriptTable* table = TableArgument(L);
    if (!table || table->GetCount() == 0)
        return 0;
    const uint32_t count = table->GetCount();
    const float range = static_cast<float>(count) - 0.000001f;
    // The pointer stays good for the whole loop because exchanges never resize the storage.
    AIVariable* items = table->GetItems();
    for (uint32_t i = 0; i < count; ++i)
    {
        // With 4 elements and a draw of 0.5 the product is just under 2, and the cast cuts it to
        // position 1.
        const float drawn = Math::Rand() * range;
        uint32_t j = drawn > 0.0f ? static_cast<uint32_t>(drawn) : 0;
        if (j >= count)
            j = count - 1;
        if (j != i)
            ExchangeTableElements(items + i, items + j);
    }
    return 0;
}

int AIScriptAPI_Table_reverse(lua_State* L)
{
    ScriptTable* table = TableArgument(L);
    if (!table)
        return 0;
    const uint32_t count = table->GetCount();
    // Stops at the half, since going on would undo the exchanges. With 5 elements it exchanges 0
    // with 4 and 1 with 3, and element 2 stays in place.
    for (uint32_t i = 0; i < count / 2; ++i)
        ExchangeTableElements(table->GetItems() + i, table->GetItems() + count - 1 - i);
    return 0;
}

int AIScriptAPI_Table_swap(lua_State* L)
{
    ScriptTable* table = TableArgument(L);
    uint32_t first = Helper::ReadUnsigned(L, 2);
    uint32_t second = Helper::ReadUnsigned(L, 3);
    // Both indices must be in range, otherwise neither element moves. Equal indices need no work.
    if (table && first < table->GetCount() && second < table->GetCount() && first != second)
        ExchangeTableElements(table->GetItems() + first, table->GetItems() + second);
    return 0;
}

int AIScriptAPI_Table_reserve(lua_State* L)
{
    ScriptTable* table = TableArgument(L);
    if (!table)
        return Helper::PushBoolean(L, false);
    // The sum is made in 64 bits: 10 elements plus a request for 4294967295 would wrap to 9 in 32
    // bits and wrongly seem to fit. Grow takes the shortfall, not the new total: with 10 elements,
    // capacity 16 and a request for 20, needed is 30 and Grow gets 14.
    const uint64_t needed = uint64_t(table->GetCount()) + Helper::ReadUnsigned(L, 2);
    if (needed <= table->GetCapacity())
        return Helper::PushBoolean(L, true);
    // Past 4294967295 elements the array cannot grow: Grow answers false.
    return Helper::PushBoolean(L, table->Grow(static_cast<uint32_t>(needed - table->GetCapacity())));
}
} // namespace

AIScriptAPI_Table oAIScriptAPI_Table;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Table::_aTheFunctions[] = {
    {"isEmpty", AIScriptAPI_Table_isEmpty, "bYes", "hTable", "Tells whether the table has no element", 0},
    {"getSize", AIScriptAPI_Table_getSize, "nSize", "hTable", "Returns the number of elements", 0},
    {"getAt", AIScriptAPI_Table_getAt, "vElement", "hTable, nIndex", "Returns the element at an index", 0},
    {"getLast", AIScriptAPI_Table_getLast, "vElement", "hTable", "Returns the last element", 0},
    {"getFirst", AIScriptAPI_Table_getFirst, "vElement", "hTable", "Returns the first element", 0},
    {"setAt", AIScriptAPI_Table_setAt, "", "hTable, nIndex, vValue", "Stores a value at an index", 0},
    {"empty", AIScriptAPI_Table_empty, "", "hTable", "Removes every element", 0},
    {"add", AIScriptAPI_Table_add, "", "hTable, vValue", "Appends a value", 0},
    {"removeAt", AIScriptAPI_Table_removeAt, "", "hTable, nIndex", "Removes the element at an index", 0},
    {"removeLast", AIScriptAPI_Table_removeLast, "", "hTable", "Removes the last element", 0},
    {"removeFirst", AIScriptAPI_Table_removeFirst, "", "hTable", "Removes the first element", 0},
    {"insertAt", AIScriptAPI_Table_insertAt, "", "hTable, nIndex, vValue", "Inserts a value before an index", 0},
    {"contains", AIScriptAPI_Table_contains, "bYes", "hTable, vValue", "Tells whether an element equals a value", 0},
    {"shuffle", AIScriptAPI_Table_shuffle, "", "hTable", "Reorders the elements at random", 0},
    {"reverse", AIScriptAPI_Table_reverse, "", "hTable", "Reverses the order of the elements", 0},
    {"swap", AIScriptAPI_Table_swap, "", "hTable, nIndex0, nIndex1", "Exchanges two elements", 0},
    {"reserve", AIScriptAPI_Table_reserve, "bOK", "hTable, nCount", "Makes room for more elements", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// There are no constants, so the closing row stands alone and the count comes out as 0.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Table::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

// The closing row is left out: 18 rows give 17. A new function is counted by itself, provided its
// row goes before the closing one.
uint32_t AIScriptAPI_Table::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Table::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
