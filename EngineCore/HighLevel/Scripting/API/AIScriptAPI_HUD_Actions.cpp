#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUD_Actions.h"

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUDSupport.h"

extern "C" {
#include <lua.h>
}

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;
using HUD = AIScriptAPI_HUDSupport;

// Percent of the screen to the HUD's space, -1 to 1.
constexpr float kHUDPercentToSpace = 0.02f;

// The low byte of the unsigned conversion: command and run-time value ids.
uint8_t ReadHUDActionByte(lua_State* L, int index)
{
    return static_cast<uint8_t>(Helper::ReadUnsigned(L, index) & 0xFF);
}

// The handle at index as a pointer argument: the engine thing it resolves to, named
// by its kind; a handle that resolves to something no command of this action can use
// (a table, a scene, another tree's component) as "other", which is set but names
// nothing; a handle that does not resolve as a pointer to nothing.
void PushHUDActionHandleArgument(lua_State* L, int index, HUDAction& action)
{
    const AIStack::Handle* record = Helper::GetHandleRecord(L, index);
    void* object = record ? Helper::GetHandle(L, index, record->iKind) : nullptr;
    if (!object)
    {
        action.PushCommandArgument(static_cast<const HUDElement*>(nullptr));
        return;
    }
    HUD::Resolved owner;
    const bool isHUDObject = HUD::ResolveRecord(*record, owner);
    if (isHUDObject && owner.pTree != action.GetTree())
    {
        action.PushCommandOtherArgument();
        return;
    }
    switch (record->iKind)
    {
    case AIStack::kHandleKindObject:
        action.PushCommandArgument(static_cast<const Object*>(object));
        break;
    case AIStack::kHandleKindUser:
        action.PushCommandArgument(static_cast<const GamePlayer*>(object));
        break;
    case AIStack::kHandleKindHUDComponent:
        action.PushCommandArgument(static_cast<const HUDElement*>(object));
        break;
    case AIStack::kHandleKindHUDAction:
        action.PushCommandArgument(static_cast<const HUDAction*>(object));
        break;
    case AIStack::kHandleKindHUDTimer:
        action.PushCommandArgument(static_cast<const HUDTimer*>(object));
        break;
    default:
        action.PushCommandOtherArgument();
        break;
    }
}

// The action handle of argument 2 and the current user's tree, both needed by the
// default click rows (the first argument is not read).
template <typename Setter> int SetHUDDefaultClickAction(lua_State* L, Setter setter)
{
    HUDAction* action = HUD::GetAction(L, 2);
    HUDTree* tree = HUD::GetCurrentUserTree();
    if (action && tree)
        (tree->*setter)(action);
    return 0;
}
} // namespace

// ---- Building commands. Each call appends at once; nothing is checked against the
// command's arguments, and a refused push (no command open) is logged by the action.

int AIScriptAPI_HUD_beginActionCommand(lua_State* L)
{
    HUDAction* action = HUD::GetAction(L, 1);
    if (!action)
        return Helper::PushBoolean(L, false);
    action->BeginCommand(static_cast<HUDAction::CommandType>(ReadHUDActionByte(L, 2)));
    return Helper::PushBoolean(L, true);
}

int AIScriptAPI_HUD_pushActionCommandArgument(lua_State* L)
{
    HUDAction* action = HUD::GetAction(L, 1);
    if (!action)
        return Helper::PushBoolean(L, false);
    switch (lua_type(L, 2))
    {
    case LUA_TBOOLEAN:
        action->PushCommandArgument(HUDAction::kArgumentTypeBoolean, lua_toboolean(L, 2) ? 1u : 0u);
        break;
    case LUA_TNUMBER:
    {
        const float number = Helper::ReadFloat(L, 2);
        uint32_t bits = 0;
        std::memcpy(&bits, &number, sizeof(bits));
        action->PushCommandArgument(HUDAction::kArgumentTypeNumber, bits);
        break;
    }
    case LUA_TSTRING:
        action->PushCommandArgument(HUDAction::kArgumentTypeString, lua_tostring(L, 2));
        break;
    case LUA_TLIGHTUSERDATA:
        PushHUDActionHandleArgument(L, 2, *action);
        break;
    default:
        action->PushCommandArgument(static_cast<const HUDElement*>(nullptr));
        break;
    }
    return Helper::PushBoolean(L, true);
}

int AIScriptAPI_HUD_pushActionCommandRuntimeArgument(lua_State* L)
{
    HUDAction* action = HUD::GetAction(L, 1);
    if (!action)
        return Helper::PushBoolean(L, false);
    action->PushCommandRuntimeArgument(static_cast<HUDAction::RuntimeValue>(ReadHUDActionByte(L, 2)));
    return Helper::PushBoolean(L, true);
}

int AIScriptAPI_HUD_endActionCommand(lua_State* L)
{
    if (HUDAction* action = HUD::GetAction(L, 1))
    {
        action->EndCommand();
        action->CheckValidity();
    }
    return 0;
}

// ---- Timers.

int AIScriptAPI_HUD_setTimerOnTickAction(lua_State* L)
{
    HUDTimer* timer = HUD::GetTimer(L, 1);
    HUDAction* action = HUD::GetAction(L, 2);
    if (!timer || !action)
        return Helper::PushBoolean(L, false);
    timer->pOnTickAction = action;
    return Helper::PushBoolean(L, true);
}

int AIScriptAPI_HUD_setTimerTickTime(lua_State* L)
{
    HUDTimer* timer = HUD::GetTimer(L, 1);
    if (!timer)
        return Helper::PushBoolean(L, false);
    timer->fTickTime = Helper::ReadFloat(L, 2);
    return Helper::PushBoolean(L, true);
}

// ---- The pointer. What is under the cursor is what the tree found at its last input
// update; no new search is made.

int AIScriptAPI_HUD_getUnderCursorComponent(lua_State* L)
{
    HUDTree* tree = HUD::GetUserTree(L, 1);
    return tree ? HUD::PushComponent(L, tree, tree->pUnderCursorElement) : Helper::PushNil(L);
}

int AIScriptAPI_HUD_getUnderCursorListItem(lua_State* L)
{
    const HUDTree* tree = HUD::GetUserTree(L, 1);
    const HUDElement* element = tree ? tree->pUnderCursorElement : nullptr;
    if (!element || element->eType != HUDElement::kComponentTypeList ||
        tree->eUnderCursorSubElement != HUDTree::kSubElementListItems || tree->iUnderCursorListItem < 0)
        return Helper::PushNil(L);
    return Helper::PushNumber(L, static_cast<float>(tree->iUnderCursorListItem));
}

int AIScriptAPI_HUD_getFocusedComponent(lua_State* L)
{
    HUDTree* tree = HUD::GetUserTree(L, 1);
    return tree ? HUD::PushComponent(L, tree, tree->pFocusedElement) : Helper::PushNil(L);
}

int AIScriptAPI_HUD_getComponentAtPoint(lua_State* L)
{
    HUDTree* tree = HUD::GetUserTree(L, 1);
    if (!tree)
        return Helper::PushNil(L);
    const Vector2 point(Helper::ReadFloat(L, 2) * kHUDPercentToSpace - 1.0f,
                        Helper::ReadFloat(L, 3) * kHUDPercentToSpace - 1.0f);
    return HUD::PushComponent(L, tree, tree->FindUnderCoordElement(point));
}

// ---- Modal mode and default click actions: the current user's tree.

int AIScriptAPI_HUD_enterModalMode(lua_State* L)
{
    HUDTree* tree = HUD::GetCurrentUserTree();
    HUDElement* element = HUD::GetComponent(L, 1);
    return Helper::PushBoolean(L, tree && element && tree->EnterModalLoop(element));
}

int AIScriptAPI_HUD_leaveModalMode(lua_State* L)
{
    HUDTree* tree = HUD::GetCurrentUserTree();
    HUDElement* element = HUD::GetComponent(L, 1);
    if (tree && element)
        tree->LeaveModalLoop(element);
    return 0;
}

int AIScriptAPI_HUD_setDefaultOnClickAction(lua_State* L)
{
    return SetHUDDefaultClickAction(L, &HUDTree::SetDefaultOnClickAction);
}

int AIScriptAPI_HUD_setDefaultOnClickedAction(lua_State* L)
{
    return SetHUDDefaultClickAction(L, &HUDTree::SetDefaultOnClickedAction);
}

} // namespace Quarrion::EngineCore
