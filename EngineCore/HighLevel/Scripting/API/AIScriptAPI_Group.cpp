/*
 * Lets scripts read the children held by an object's group attribute. Both script functions
 * resolve their first argument through one shared look-up and push exactly one result. An object
 * without a group behaves like an empty one: its count is 0 and a child look-up gives nil. The
 * tables tie the script names to the functions, and the count methods tell how many real rows they
 * hold.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Group.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"

namespace Quarrion::EngineCore
{

namespace
{
// The group attribute of the object handle at index, or null.
const ObjectGroupAttributes* GroupAttributesAt(lua_State* L, int index)
{
    const auto* object =
        static_cast<const Object*>(AIScriptAPIHelper::GetHandle(L, index, AIStack::kHandleKindObject));
    return object ? object->GetGroupAttributes() : nullptr;
}

int AIScriptAPI_group_getSubObjectCount(lua_State* L)
{
    const ObjectGroupAttributes* group = GroupAttributesAt(L, 1);
    return AIScriptAPIHelper::PushUnsigned(L, group ? group->GetSubObjectCount() : 0);
}

int AIScriptAPI_group_getSubObjectAt(lua_State* L)
{
    const ObjectGroupAttributes* group = GroupAttributesAt(L, 1);
    const uint32_t index = AIScriptAPIHelper::ReadUnsigned(L, 2);
    // The group is tested first because the count is read through it. With 3 children, indices 0
    // to 2 pass and 3 gives nil.
    if (!group || index >= group->GetSubObjectCount())
        return AIScriptAPIHelper::PushNil(L);
    return AIScriptAPIHelper::PushHandle(L, AIStack::kHandleKindObject, group->GetSubObjectAt(index));
}
} // namespace

AIScriptAPI_Group oAIScriptAPI_Group;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Group::_aTheFunctions[] = {
    {"getSubObjectCount", AIScriptAPI_group_getSubObjectCount, "nCount", "hObject",
     "The number of children of the object", 0},
    {"getSubObjectAt", AIScriptAPI_group_getSubObjectAt, "hObject", "hObject, nIndex",
     "A child of the object, counted from 0", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIPackage::ConstantDesc AIScriptAPI_Group::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Group::GetFunctionsCount() const
{
    // The closing row is left out, so the three rows above give 2.
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Group::GetConstantsCount() const
{
    // Only the closing row exists, so this gives 1 - 1 = 0.
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
