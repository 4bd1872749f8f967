/*
 * Converts between Lua stack values and AIVariable elements, switching on the type of the source
 * in each direction. Appending first grows the table by one element and then fills that element
 * through its index, so a failed growth leaves nothing to undo.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPITableElement.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::EngineCore
{

bool AIScriptAPITableElement::Store(lua_State* L, int index, AIVariable& element)
{
    // lua_type reports the actual type, so the string "5" is stored as text and not converted to a
    // number.
    switch (lua_type(L, index))
    {
    case LUA_TBOOLEAN:
        element.SetBooleanValue(lua_toboolean(L, index) != 0);
        return true;
    case LUA_TLIGHTUSERDATA:
        if (auto* object = static_cast<Object*>(AIScriptAPIHelper::GetHandle(L, index, AIStack::kHandleKindObject)))
        {
            element.SetObjectValue(object);
            return true;
        }
        return false;
    case LUA_TNUMBER:
        element.SetNumberValue(AIScriptAPIHelper::ReadFloat(L, index));
        return true;
    case LUA_TSTRING:
        // The text up to its first NUL.
        element.SetStringValue(String(lua_tostring(L, index)));
        return true;
    default:
        // nil lands here too: storing nil empties the element but does not remove it from its
        // table.
        element.SetObjectValue(0, 0);
        return true;
    }
}

int AIScriptAPITableElement::Push(lua_State* L, const AIVariable& element)
{
    switch (element.GetType())
    {
    case AIVariable::kTypeNumber:
        lua_pushnumber(L, element.GetNumberValue());
        return 1;
    case AIVariable::kTypeString:
        lua_pushlstring(L, element.GetStringValue().GetBuffer(), element.GetStringValue().GetLength());
        return 1;
    case AIVariable::kTypeBoolean:
        lua_pushboolean(L, element.GetBooleanValue() ? 1 : 0);
        return 1;
    case AIVariable::kTypeObject:
        return AIScriptAPIHelper::PushHandle(L, AIStack::kHandleKindObject, element.GetObjectValue());
    default:
        lua_pushnil(L);
        return 1;
    }
}

bool AIScriptAPITableElement::Append(AIVariable::Table& table, lua_State* L, int index)
{
    uint32_t at = table.AddEmpty(1, true);
    if (at == AIVariable::Table::kInvalidIndex)
        return false;
    // Store may refuse an unknown light userdata, yet the new element stays, so the table still
    // grows by one and later values keep their positions.
    Store(L, index, table[at]);
    return true;
}

bool AIScriptAPITableElement::AppendString(AIVariable::Table& table, const char* text, uint32_t length)
{
    uint32_t at = table.AddEmpty(1, true);
    if (at == AIVariable::Table::kInvalidIndex)
        return false;
    table[at].SetStringValue(text, length);
    return true;
}

} // namespace Quarrion::EngineCore
