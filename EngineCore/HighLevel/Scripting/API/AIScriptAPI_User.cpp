/*
 * Gives Lua scripts their functions on a user: its identity, its scene, events to its AI models
 * and the settings of its sound source. Each call turns the handle in argument 1 into a GamePlayer
 * and falls back to a neutral answer, or does nothing, when there is none. Scene lookup and events
 * also go through the kernel's current game, which may be absent. The two event functions share
 * one helper that differs only in argument positions and in the final call.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_User.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/Kernel/Kernel.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Can return null, which the callers test before they use the user.
GamePlayer* UserAt(lua_State* L, int index)
{
    return static_cast<GamePlayer*>(Helper::GetHandle(L, index, AIStack::kHandleKindUser));
}

// The user's scene is the game's referenced scene keyed by the user's scene ID.
int AIScriptAPI_User_getSceneName(lua_State* L)
{
    const GamePlayer* user = UserAt(L, 1);
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    // Scene ID 0 stands for no scene and is also what a missing user yields, so one test below
    // covers both cases.
    const uint32_t sceneID = user ? user->GetCurrentSceneID() : 0;
    const Scene* scene = game && sceneID ? game->GetReferencedScene(sceneID) : nullptr;
    // The scene may be missing and its name may have no buffer. Both give the empty string, so a
    // script never gets nil here.
    return Helper::PushString(L, scene && scene->GetName().GetBuffer() ? scene->GetName().GetBuffer() : "");
}

// False covers both a remote user and a missing one; getID tells them apart only in so far as it
// answers 0 for a missing user.
int AIScriptAPI_User_isLocal(lua_State* L)
{
    const GamePlayer* user = UserAt(L, 1);
    return Helper::PushBoolean(L, user && user->IsLocal());
}

int AIScriptAPI_User_getID(lua_State* L)
{
    const GamePlayer* user = UserAt(L, 1);
    return Helper::PushUnsigned(L, user ? user->GetID() : 0);
}

// A user event to the named model of the user, at once or after a delay (argument 2).
int SendUserEvent(lua_State* L, bool delayed)
{
    GamePlayer* user = UserAt(L, 1);
    // The delay moves the later arguments by one. sendEvent has the model at 2 and the event from
    // 3 on; postEvent has the delay at 2, the model at 3 and the event from 4 on.
    const int modelIndex = delayed ? 3 : 2;
    const char* model = Helper::ReadStringOrNull(L, modelIndex);
    Game* game = Kernel::GetInstance()->GetCurrentGame();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    // Everything the message needs is tested before the event arguments are pushed, so none are
    // pushed for a message that cannot go out.
    if (!user || !model || !messages)
        return 0;
    // The send and post calls below take neither the event name nor its arguments, so these have
    // to be pushed first. If that fails, no message is sent.
    if (!Helper::PushEventArguments(L, modelIndex + 1, "", false, false))
        return 0;
    if (delayed)
        messages->PostAIMessage(user, model, MessageManager::kAIMessageTypeUserEvent, Helper::ReadFloat(L, 2));
    else
        messages->SendAIMessage(user, model, MessageManager::kAIMessageTypeUserEvent);
    return 0;
}

// The script gets no result, so it cannot see whether the event was sent. The same holds for
// postEvent.
int AIScriptAPI_User_sendEvent(lua_State* L)
{
    return SendUserEvent(L, false);
}

int AIScriptAPI_User_postEvent(lua_State* L)
{
    return SendUserEvent(L, true);
}

// The object the user's voice is heard from; a nil or unknown object clears it.
int AIScriptAPI_User_setLocalSoundSourceObject(lua_State* L)
{
    if (GamePlayer* user = UserAt(L, 1))
        user->SetSoundSourceObject(static_cast<Object*>(Helper::GetHandle(L, 2, AIStack::kHandleKindObject)));
    return 0;
}

// This getter, like the other sound source functions, does not test IsLocal: despite the "Local"
// in the name it also answers for a remote user.
int AIScriptAPI_User_getLocalSoundSourceObject(lua_State* L)
{
    const GamePlayer* user = UserAt(L, 1);
    return Helper::PushHandle(L, AIStack::kHandleKindObject, user ? user->GetSoundSourceObject() : nullptr);
}

// The factor is passed on as read; no range is checked here.
int AIScriptAPI_User_setLocalSoundSourceRolloffFactor(lua_State* L)
{
    if (GamePlayer* user = UserAt(L, 1))
        user->SetSoundSourceRolloffFactor(Helper::ReadFloat(L, 2));
    return 0;
}

// A missing user answers 0, which a script cannot tell from a factor that is really 0.
int AIScriptAPI_User_getLocalSoundSourceRolloffFactor(lua_State* L)
{
    const GamePlayer* user = UserAt(L, 1);
    return Helper::PushNumber(L, user ? user->GetSoundSourceRolloffFactor() : 0.0f);
}

int AIScriptAPI_User_setLocalSoundSourceReferenceDistance(lua_State* L)
{
    if (GamePlayer* user = UserAt(L, 1))
        user->SetSoundSourceReferenceDistance(Helper::ReadFloat(L, 2));
    return 0;
}

// Answers 0 for a missing user, as the rolloff getter does.
int AIScriptAPI_User_getLocalSoundSourceReferenceDistance(lua_State* L)
{
    const GamePlayer* user = UserAt(L, 1);
    return Helper::PushNumber(L, user ? user->GetSoundSourceReferenceDistance() : 0.0f);
}

// A remote user's objects live on its own machine: only a local user answers.
int AIScriptAPI_User_getMainCamera(lua_State* L)
{
    const GamePlayer* user = UserAt(L, 1);
    return Helper::PushHandle(L, AIStack::kHandleKindObject, user && user->IsLocal() ? user->GetMainCamera() : nullptr);
}

// Follows the same rule as getMainCamera: a remote user and a missing one both pass a null object
// to PushHandle.
int AIScriptAPI_User_getMainObject(lua_State* L)
{
    const GamePlayer* user = UserAt(L, 1);
    return Helper::PushHandle(L, AIStack::kHandleKindObject, user && user->IsLocal() ? user->GetMainObject() : nullptr);
}
} // namespace

AIScriptAPI_User oAIScriptAPI_User;

// The rows in registration order; each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_User::_aTheFunctions[] = {
    {"getSceneName", AIScriptAPI_User_getSceneName, "sName", "hUser", "Name of the user's scene", 0},
    {"isLocal", AIScriptAPI_User_isLocal, "bLocal", "hUser", "Whether the user plays on this machine", 0},
    {"getID", AIScriptAPI_User_getID, "nID", "hUser", "The user's ID", 0},
    {"sendEvent", AIScriptAPI_User_sendEvent, "", "hUser, sAIModel, sEvent, ...",
     "Sends an event to an AI model of the user", 0},
    {"postEvent", AIScriptAPI_User_postEvent, "", "hUser, nDelay, sAIModel, sEvent, ...",
     "Sends an event to an AI model of the user after a delay in seconds", 0},
    {"setLocalSoundSourceObject", AIScriptAPI_User_setLocalSoundSourceObject, "", "hUser, hObject",
     "Sets the object the user's voice is heard from", 0},
    {"getLocalSoundSourceObject", AIScriptAPI_User_getLocalSoundSourceObject, "hObject", "hUser",
     "The object the user's voice is heard from", 0},
    {"setLocalSoundSourceRolloffFactor", AIScriptAPI_User_setLocalSoundSourceRolloffFactor, "", "hUser, nFactor",
     "Sets how fast the user's voice fades with distance", 0},
    {"getLocalSoundSourceRolloffFactor", AIScriptAPI_User_getLocalSoundSourceRolloffFactor, "nFactor", "hUser",
     "How fast the user's voice fades with distance", 0},
    {"setLocalSoundSourceReferenceDistance", AIScriptAPI_User_setLocalSoundSourceReferenceDistance, "",
     "hUser, nDistance", "Sets the distance within which the user's voice is heard at full volume", 0},
    {"getLocalSoundSourceReferenceDistance", AIScriptAPI_User_getLocalSoundSourceReferenceDistance, "nDistance",
     "hUser", "The distance within which the user's voice is heard at full volume", 0},
    {"getMainCamera", AIScriptAPI_User_getMainCamera, "", "", "", kFunctionFlagHidden},
    {"getMainObject", AIScriptAPI_User_getMainObject, "", "", "", kFunctionFlagHidden},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Holds only the closing row, so GetConstantsCount answers 0.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_User::_aTheConstants[] = {
    {nullptr, 0, 0.0f, nullptr, 0},
};

// The two rows flagged as hidden are counted like the others: 14 rows less the closing one give
// 13.
uint32_t AIScriptAPI_User::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_User::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
