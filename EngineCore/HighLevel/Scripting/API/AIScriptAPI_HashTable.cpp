/*
 * Lets Lua scripts read and change a hashtable that maps string keys to AIVariable values. Each
 * row takes the table from the handle in argument 1 and has an answer ready for a null table. Rows
 * that take a key read it through HashTableKeyArgument, so adding, finding and removing agree on
 * what the same key is. HashTableElement carries values between the Lua stack and the table's own
 * storage. The two arrays near the end list what the package offers to scripts.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HashTable.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPITableElement.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;
using HashTableElement = AIScriptAPITableElement;
using ScriptHashTable = AIVariable::HashTable;

// The handle kind passed to GetHandle is what the cast relies on. The result can be null, so
// callers test it before use.
ScriptHashTable* HashTableArgument(lua_State* L)
{
    return static_cast<ScriptHashTable*>(Helper::GetHandle(L, 1, AIStack::kHandleKindHashTable));
}

// The key argument as lua_tostring gives it. Sizes count the NUL: no text (nil, a
// table...) is the key of size 0, and the empty string the key of size 1, only its
// NUL, which the String of "" (size 0) is not.
String HashTableKeyArgument(lua_State* L, int index)
{
    // Lua turns a number into its text here, so the keys 12 and "12" are the same key.
    const char* text = lua_tostring(L, index);
    if (!text)
        return String();
    if (*text != '\0')
        return String(text);
    // The one-character string takes two bytes with its NUL. Removing the character leaves the NUL
    // alone, which gives the size of 1.
    String onlyNul("-");
    onlyNul.RemoveData(0, 1);
    return onlyNul;
}

int AIScriptAPI_HashTable_isEmpty(lua_State* L)
{
    ScriptHashTable* map = HashTableArgument(L);
    // A null table counts as empty, whereas getSize answers nil for it.
    return Helper::PushBoolean(L, !map || map->GetCount() == 0);
}

int AIScriptAPI_HashTable_getSize(lua_State* L)
{
    ScriptHashTable* map = HashTableArgument(L);
    return map ? Helper::PushUnsigned(L, map->GetCount()) : Helper::PushNil(L);
}

int AIScriptAPI_HashTable_get(lua_State* L)
{
    ScriptHashTable* map = HashTableArgument(L);
    const AIVariable* value = map ? map->Get(HashTableKeyArgument(L, 2)) : nullptr;
    return value ? HashTableElement::Push(L, *value) : Helper::PushNil(L);
}

int AIScriptAPI_HashTable_getAt(lua_State* L)
{
    ScriptHashTable* map = HashTableArgument(L);
    uint32_t index = Helper::ReadUnsigned(L, 2);
    // Positions start at 0, unlike in Lua's own arrays: a table of 3 takes 0 to 2. The test must
    // come before GetAt, whose result is dereferenced unchecked.
    return map && index < map->GetCount() ? HashTableElement::Push(L, *map->GetAt(index)) : Helper::PushNil(L);
}

int AIScriptAPI_HashTable_getKeyAt(lua_State* L)
{
    ScriptHashTable* map = HashTableArgument(L);
    uint32_t index = Helper::ReadUnsigned(L, 2);
    if (!map || index >= map->GetCount())
        return Helper::PushNil(L);
    const String* key = map->GetKeyAt(index);
    // The length is passed explicitly, so Lua copies that many bytes and does not search for a
    // NUL.
    lua_pushlstring(L, key->GetBuffer(), key->GetLength());
    return 1;
}

int AIScriptAPI_HashTable_set(lua_State* L)
{
    ScriptHashTable* map = HashTableArgument(L);
    // Changes only a key that is already present. A missing key is ignored; add is the row that
    // creates one.
    if (AIVariable* value = map ? map->Get(HashTableKeyArgument(L, 2)) : nullptr)
        HashTableElement::Store(L, 3, *value);
    return 0;
}

int AIScriptAPI_HashTable_empty(lua_State* L)
{
    // Each value is set to nil as it is destroyed; the storage stays.
    if (ScriptHashTable* map = HashTableArgument(L))
        map->RemoveAll(false);
    return 0;
}

int AIScriptAPI_HashTable_add(lua_State* L)
{
    ScriptHashTable* map = HashTableArgument(L);
    if (!map)
        return 0;
    // Kept in a local because it is needed twice, to make the entry and to find it again.
    const String key = HashTableKeyArgument(L, 2);
    // The entry is made first and then filled in place from argument 3. Get can be dereferenced
    // because AddEmpty has just succeeded; if it answers false, nothing is stored.
    if (map->AddEmpty(key))
        HashTableElement::Store(L, 3, *map->Get(key));
    return 0;
}

int AIScriptAPI_HashTable_remove(lua_State* L)
{
    if (ScriptHashTable* map = HashTableArgument(L))
        map->Remove(HashTableKeyArgument(L, 2));
    return 0;
}

int AIScriptAPI_HashTable_contains(lua_State* L)
{
    ScriptHashTable* map = HashTableArgument(L);
    return Helper::PushBoolean(L, map && map->Get(HashTableKeyArgument(L, 2)) != nullptr);
}
} // namespace

AIScriptAPI_HashTable oAIScriptAPI_HashTable;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_HashTable::_aTheFunctions[] = {
    {"isEmpty", AIScriptAPI_HashTable_isEmpty, "bYes", "hHashTable", "Tells whether the hashtable has no key", 0},
    {"getSize", AIScriptAPI_HashTable_getSize, "nSize", "hHashTable", "Returns the number of keys", 0},
    {"get", AIScriptAPI_HashTable_get, "vElement", "hHashTable, sKey", "Returns the value of a key", 0},
    {"getAt", AIScriptAPI_HashTable_getAt, "vElement", "hHashTable, nIndex", "Returns the value at a position", 0},
    {"getKeyAt", AIScriptAPI_HashTable_getKeyAt, "sKey", "hHashTable, nIndex", "Returns the key at a position", 0},
    {"set", AIScriptAPI_HashTable_set, "", "hHashTable, sKey, vValue", "Changes the value of a key", 0},
    {"empty", AIScriptAPI_HashTable_empty, "", "hHashTable", "Removes every key", 0},
    {"add", AIScriptAPI_HashTable_add, "", "hHashTable, sKey, vValue", "Adds a key with its value", 0},
    {"remove", AIScriptAPI_HashTable_remove, "", "hHashTable, sKey", "Removes a key", 0},
    {"contains", AIScriptAPI_HashTable_contains, "bYes", "hHashTable, sKey", "Tells whether a key is present", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Holds only the closing row, so GetConstantsCount gives 0.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_HashTable::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_HashTable::GetFunctionsCount() const
{
    // The closing row is left out: 11 rows give 10 functions. A new row is counted without a
    // change here.
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_HashTable::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
