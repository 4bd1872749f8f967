#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Array.h"

struct lua_State;

namespace Quarrion::EngineCore
{

// The conversion between a Lua value and an element of a script table or script hash
// table (the values of table and hashtable AI variables), shared by every package that
// reads or fills them (table, hashtable, string.explode, system.findFiles...).
//
// Stored forms, by the Lua type of the value: a boolean becomes a boolean element, a
// number a number (rounded to a 32-bit float), a string a string (its text up to the
// first NUL), an object handle an object reference (its scene's ID, 0 for none, and its
// ID). nil, tables, functions, full userdata and threads become the empty object
// reference (scene ID 0, object ID 0), which reads back as nil. A light userdata that is
// not a known object handle leaves the element as it was.
//
// Read forms: a number, string or boolean element pushes its value; an object reference
// pushes a new object handle, or nil when its object no longer exists (or it is empty);
// nil, table, hash table and xml elements push nil.
class AIScriptAPITableElement
{
public:
    // Stores the Lua value at index into element. False, with element unchanged, for a
    // light userdata that is not a known object handle.
    static bool Store(lua_State* L, int index, AIVariable& element);
    // Pushes element as a Lua value; returns 1.
    static int Push(lua_State* L, const AIVariable& element);
    // Appends a nil element to table, then stores the Lua value at index into it (a
    // light userdata that is not a known object handle leaves it nil). False, with
    // table unchanged, when the table cannot grow.
    static bool Append(AIVariable::Table& table, lua_State* L, int index);
    // Appends a string element holding length bytes of text (the packages that fill a
    // table with texts of their own: string.explode, system.findFiles). False, with
    // table unchanged, when the table cannot grow.
    static bool AppendString(AIVariable::Table& table, const char* text, uint32_t length);
};

} // namespace Quarrion::EngineCore
