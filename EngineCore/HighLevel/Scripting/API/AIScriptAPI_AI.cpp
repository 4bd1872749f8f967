/*
 * Lets a script act on the AI instance that is currently running: read or write one of its
 * variables, find the object or user it is attached to, and send its own model state changes and
 * events. The instance comes from AIInstance::GetRunningInstance on each call, not from an
 * argument. Messages go through the current game's message manager, where the arguments are pushed
 * before the send or post call they belong to.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_AI.h"

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Null when no game is current; the senders then drop the message without an error.
MessageManager* AIPackageMessages()
{
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    return game ? game->GetMessageManager() : nullptr;
}

// The running instance's target for messages: its object, else its user.
const void* AIPackageTarget(const AIInstance* instance, bool& user)
{
    // The flag is also what the senders use to pick the user or object message type, so target and
    // type stay in step.
    user = instance->GetObject() == nullptr;
    return user ? static_cast<const void*>(instance->GetPlayer()) : static_cast<const void*>(instance->GetObject());
}

// Stores value (argument 2) into variable when it suits the variable's type, then
// pushes the variable's value.
int SetAIVariableAndGet(lua_State* L, AIVariable& variable, bool store)
{
    // The variable's own type picks the case, so a script changes the value but not the type. An
    // unsuitable value is ignored and the push returns the old one: true given to a number
    // variable holding 3 returns 3.
    switch (variable.GetType())
    {
    case AIVariable::kTypeNumber:
        // lua_isnumber also accepts a string that converts to a number, so "12" stores 12.
        if (store && lua_isnumber(L, 2))
            variable.SetNumberValue(Helper::ReadFloat(L, 2));
        return Helper::PushNumber(L, variable.GetNumberValue());
    case AIVariable::kTypeString:
        // lua_isstring is true for numbers as well; lua_tolstring then turns the stack slot itself
        // into a string.
        if (store && lua_isstring(L, 2))
        {
            size_t length = 0;
            const char* text = lua_tolstring(L, 2, &length);
            variable.SetStringValue(text, static_cast<uint32_t>(length));
        }
        lua_pushlstring(L, variable.GetStringValue().GetBuffer(), variable.GetStringValue().GetLength());
        return 1;
    case AIVariable::kTypeBoolean:
        // Stricter than the two cases above: 0 or "true" is not a boolean and leaves the variable
        // alone.
        if (store && lua_isboolean(L, 2))
            variable.SetBooleanValue(lua_toboolean(L, 2) != 0);
        return Helper::PushBoolean(L, variable.GetBooleanValue());
    case AIVariable::kTypeTable:
        if (store)
            if (auto* items = static_cast<AIVariable::Table*>(Helper::GetHandle(L, 2, AIStack::kHandleKindTable)))
                variable.SetTableValue(items);
        return Helper::PushHandle(L, AIStack::kHandleKindTable, variable.GetTableValue());
    case AIVariable::kTypeObject:
        // An explicit nil clears the reference, while a handle that does not resolve leaves it as
        // it was.
        if (store && lua_isnil(L, 2))
            variable.SetObjectValue(0, 0);
        else if (store)
            if (auto* object = static_cast<Object*>(Helper::GetHandle(L, 2, AIStack::kHandleKindObject)))
                variable.SetObjectValue(object);
        return Helper::PushHandle(L, AIStack::kHandleKindObject, variable.GetObjectValue());
    case AIVariable::kTypeHashtable:
        // Copies the entries into the variable's own table instead of replacing it, so the pointer
        // behind handles already given out stays the same. A table given to itself is skipped.
        if (store)
            if (auto* table = static_cast<AIVariable::HashTable*>(Helper::GetHandle(L, 2, AIStack::kHandleKindHashTable)))
                if (variable.GetHashTableValue() && table != variable.GetHashTableValue())
                    variable.GetHashTableValue()->Copy(*table);
        return Helper::PushHandle(L, AIStack::kHandleKindHashTable, variable.GetHashTableValue());
    case AIVariable::kTypeXML:
        // Same rule as for hash tables: the document's content is copied and the variable keeps
        // its own XMLObject.
        if (store)
            if (auto* xml = static_cast<XMLObject*>(Helper::GetHandle(L, 2, AIStack::kHandleKindXML)))
                if (variable.GetXMLValue() && xml != variable.GetXMLValue())
                    variable.GetXMLValue()->GetDocument()->Copy(xml->GetDocument());
        return Helper::PushHandle(L, AIStack::kHandleKindXML, variable.GetXMLValue());
    default:
        return Helper::PushNil(L);
    }
}

int AIScriptAPI_AI_set(lua_State* L)
{
    AIInstance* instance = AIInstance::GetRunningInstance();
    // Raised with lua_error so that the message is exactly this text, with no script
    // position in front of it.
    if (!instance || !instance->GetModel())
    {
        lua_pushstring(L, "Invalid ai reference");
        return lua_error(L);
    }
    uint32_t index = 0;
    const char* name = Helper::ReadStringOrNull(L, 1);
    AIVariable* variable = nullptr;
    // The model gives the index of the name, the instance the variable at that index. A missing
    // name and an unknown one end in the same error.
    if (name && instance->GetModel()->GetVariableIndex(String(name), index))
        variable = instance->GetVariableAt(index);
    if (!variable)
    {
        lua_pushstring(L, "Invalid attribute name");
        return lua_error(L);
    }
    // Counts arguments rather than testing for nil, so set("target", nil) is a store while
    // set("target") only reads.
    return SetAIVariableAndGet(L, *variable, lua_gettop(L) == 2);
}

int AIScriptAPI_AI_getLinkedObject(lua_State* L)
{
    AIInstance* instance = AIInstance::GetRunningInstance();
    return Helper::PushHandle(L, AIStack::kHandleKindObject, instance ? instance->GetObject() : nullptr);
}

int AIScriptAPI_AI_getLinkedUser(lua_State* L)
{
    AIInstance* instance = AIInstance::GetRunningInstance();
    // Nil as soon as the instance has an object, so at most one of getLinkedObject and
    // getLinkedUser returns a handle.
    return Helper::PushHandle(L, AIStack::kHandleKindUser,
                              instance && !instance->GetObject() ? instance->GetPlayer() : nullptr);
}

// A state change to the running instance's own model, at once or after delay seconds.
int SendAIStateChange(lua_State* L, int nameIndex, bool delayed)
{
    AIInstance* instance = AIInstance::GetRunningInstance();
    MessageManager* messages = AIPackageMessages();
    const char* state = Helper::ReadStringOrNull(L, nameIndex);
    // This test and the one on the target come before PushMessageArgument, so no argument is
    // pushed without a message to follow it.
    if (!instance || !messages || !state)
        return 0;
    bool user = false;
    const void* target = AIPackageTarget(instance, user);
    if (!target)
        return 0;
    const char* model = instance->GetModel()->GetLuaName().GetBuffer();
    auto type = user ? MessageManager::kAIMessageTypeUserState : MessageManager::kAIMessageTypeObjectState;
    messages->PushMessageArgument(state);
    if (delayed)
        messages->PostAIMessage(target, model, type, Helper::ReadFloat(L, 1));
    else
        messages->SendAIMessage(target, model, type);
    return 0;
}

int AIScriptAPI_AI_sendStateChange(lua_State* L)
{
    return SendAIStateChange(L, 1, false);
}

int AIScriptAPI_AI_postStateChange(lua_State* L)
{
    // Argument 1 is the delay, so the name moves to position 2.
    return SendAIStateChange(L, 2, true);
}

// An event to the running instance's own model, at once or after delay seconds.
int SendAIEvent(lua_State* L, int eventIndex, bool delayed)
{
    AIInstance* instance = AIInstance::GetRunningInstance();
    MessageManager* messages = AIPackageMessages();
    if (!instance || !messages)
        return 0;
    bool user = false;
    const void* target = AIPackageTarget(instance, user);
    // The target is tested first: without one, the short circuit keeps PushEventArguments from
    // running.
    if (!target || !Helper::PushEventArguments(L, eventIndex, "", true, true))
        return 0;
    const char* model = instance->GetModel()->GetLuaName().GetBuffer();
    auto type = user ? MessageManager::kAIMessageTypeUserEvent : MessageManager::kAIMessageTypeObjectEvent;
    if (delayed)
        messages->PostAIMessage(target, model, type, Helper::ReadFloat(L, 1));
    else
        messages->SendAIMessage(target, model, type);
    return 0;
}

int AIScriptAPI_AI_sendEvent(lua_State* L)
{
    return SendAIEvent(L, 1, false);
}

int AIScriptAPI_AI_postEvent(lua_State* L)
{
    return SendAIEvent(L, 2, true);
}
} // namespace

AIScriptAPI_AI oAIScriptAPI_AI;

// Every row is hidden: scripts reach them through the functions of their model's table.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_AI::_aTheFunctions[] = {
    {"set", AIScriptAPI_AI_set, "", "", "", kFunctionFlagHidden},
    {"setBaseVariable", AIScriptAPI_AI_set, "", "", "", kFunctionFlagHidden},
    {"getLinkedObject", AIScriptAPI_AI_getLinkedObject, "", "", "", kFunctionFlagHidden},
    {"getLinkedUser", AIScriptAPI_AI_getLinkedUser, "", "", "", kFunctionFlagHidden},
    {"changeState", AIScriptAPI_AI_sendStateChange, "", "", "", kFunctionFlagHidden},
    {"sendStateChange", AIScriptAPI_AI_sendStateChange, "", "", "", kFunctionFlagHidden},
    {"postStateChange", AIScriptAPI_AI_postStateChange, "", "", "", kFunctionFlagHidden},
    {"sendEvent", AIScriptAPI_AI_sendEvent, "", "", "", kFunctionFlagHidden},
    {"postEvent", AIScriptAPI_AI_postEvent, "", "", "", kFunctionFlagHidden},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIPackage::ConstantDesc AIScriptAPI_AI::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

// Leaves out the closing row of nulls: 10 rows give 9 functions.
uint32_t AIScriptAPI_AI::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

// The closing row is the only one, so the count is 0.
uint32_t AIScriptAPI_AI::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
