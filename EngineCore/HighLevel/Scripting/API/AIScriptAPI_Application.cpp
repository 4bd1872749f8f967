#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Application.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

extern "C" {
#include <lua.h>
}

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Referenced-scene flags of a scene named by path: its failure to load does not fail
// the game, and it is neither loaded nor saved with the game's own scenes.
constexpr uint32_t kSceneByPathFlags = 3;

Game* CurrentGame()
{
    return Kernel::GetInstance()->GetCurrentGame();
}

GamePlayer* CurrentUser()
{
    Game* game = CurrentGame();
    return game ? game->GetPlayer(game->GetCurrentPlayerID()) : nullptr;
}

// The environment variable named by argument index of the current user, or null.
AIVariable* FindEnvironmentVariable(lua_State* L, int index)
{
    GamePlayer* user = CurrentUser();
    const char* name = Helper::ReadStringOrNull(L, index);
    return user && name ? user->GetEnvironmentVariables().Get(String(name)) : nullptr;
}

// A scene of the game by name; a name holding "/" is a path, referenced first.
Scene* FindSceneByName(Game* game, const String& name)
{
    if (!name.IsEmpty() && name.FindFirst("/") != String::kNone)
        game->AddReferencedScene(name, kSceneByPathFlags);
    return game->GetReferencedScene(Crc32::Compute(name.GetLength(), name.GetBuffer()));
}

// ---------------------------------------------------------------------------------
// Scenes

int AIScriptAPI_Application_setCurrentUserScene(lua_State* L)
{
    Game* game = CurrentGame();
    if (!game)
        return Helper::PushBoolean(L, false);
    String name(Helper::ReadString(L, 1));
    Scene* scene = FindSceneByName(game, name);
    Scene* old = game->GetCurrentPlayerScene();
    if (scene == old)
        return Helper::PushBoolean(L, true);
    Log::MessageF(kLogCategoryScripting, "Changing current user scene to : '%s'", name.GetBuffer());
    if (old)
        game->UnloadReferencedScene(old->GetID());
    if (scene && scene->Load())
    {
        game->SetCurrentPlayerScene(scene);
        return Helper::PushBoolean(L, true);
    }
    game->SetCurrentPlayerScene(nullptr);
    return Helper::PushBoolean(L, false);
}

int AIScriptAPI_Application_getCurrentUserSceneTaggedObject(lua_State* L)
{
    Game* game = CurrentGame();
    Scene* scene = game ? game->GetCurrentPlayerScene() : nullptr;
    Object* object = scene ? scene->GetTaggedObject(String(Helper::ReadString(L, 1))) : nullptr;
    return Helper::PushHandle(L, AIStack::kHandleKindObject, object);
}

// ---------------------------------------------------------------------------------
// The current user's environment

int AIScriptAPI_Application_getCurrentUserEnvironmentVariableCount(lua_State* L)
{
    GamePlayer* user = CurrentUser();
    return Helper::PushNumber(L, user ? static_cast<float>(user->GetEnvironmentVariables().GetCount()) : 0.0f);
}

int AIScriptAPI_Application_getCurrentUserEnvironmentVariableNameAt(lua_State* L)
{
    GamePlayer* user = CurrentUser();
    uint32_t index = Helper::ReadUnsigned(L, 1);
    if (!user || index >= user->GetEnvironmentVariables().GetCount())
        return Helper::PushString(L, "");
    const String& name = *user->GetEnvironmentVariables().GetKeyAt(index);
    lua_pushlstring(L, name.GetBuffer() ? name.GetBuffer() : "", name.GetLength());
    return 1;
}

int AIScriptAPI_Application_setCurrentUserEnvironmentVariable(lua_State* L)
{
    GamePlayer* user = CurrentUser();
    const char* name = Helper::ReadStringOrNull(L, 1);
    if (!user || !name)
        return 0;
    AIVariable* variable = user->GetEnvironmentVariables().Get(String(name));
    if (!variable)
        variable = user->AddEnvironmentVariable(String(name));
    if (!variable)
        return 0;
    // The status word stays as it is: only the host's loads change it.
    uint16_t status = variable->GetStatus();
    switch (lua_type(L, 2))
    {
    case LUA_TNUMBER:
        variable->SetNumberValue(Helper::ReadFloat(L, 2));
        break;
    case LUA_TSTRING:
    {
        size_t length = 0;
        const char* text = lua_tolstring(L, 2, &length);
        variable->SetStringValue(text, static_cast<uint32_t>(length));
        break;
    }
    case LUA_TBOOLEAN:
        variable->SetBooleanValue(lua_toboolean(L, 2) != 0);
        break;
    default:
        Log::Warning(kLogCategoryScripting, "application.setCurrentUserEnvironmentVariable : invalid variable type.");
        break;
    }
    variable->SetStatus(status);
    return 0;
}

int AIScriptAPI_Application_getCurrentUserEnvironmentVariable(lua_State* L)
{
    const AIVariable* variable = FindEnvironmentVariable(L, 1);
    if (!variable)
        return Helper::PushNil(L);
    switch (variable->GetType())
    {
    case AIVariable::kTypeString:
    {
        const String& text = variable->GetStringValue();
        lua_pushlstring(L, text.GetBuffer() ? text.GetBuffer() : "", text.GetLength());
        return 1;
    }
    case AIVariable::kTypeBoolean:
        return Helper::PushBoolean(L, variable->GetBooleanValue());
    case AIVariable::kTypeNumber:
        return Helper::PushNumber(L, variable->GetNumberValue());
    default:
        return Helper::PushNil(L);
    }
}

int AIScriptAPI_Application_unsetCurrentUserEnvironmentVariable(lua_State* L)
{
    GamePlayer* user = CurrentUser();
    if (!user)
        return 0;
    String name(Helper::ReadString(L, 1));
    if (name.FindFirst("*") == String::kNone)
    {
        user->RemoveEnvironmentVariable(name);
        return 0;
    }
    // A pattern: the walk stays at the same position after each removal.
    StringHashTable<AIVariable>& variables = user->GetEnvironmentVariables();
    for (uint32_t i = 0; i < variables.GetCount();)
    {
        if (variables.GetKeyAt(i)->Match(name.GetBuffer(), 0, true))
            user->RemoveEnvironmentVariableAt(i);
        else
            ++i;
    }
    return 0;
}

int AIScriptAPI_Application_clearCurrentUserEnvironment(lua_State*)
{
    if (GamePlayer* user = CurrentUser())
        user->RemoveAllEnvironmentVariables();
    return 0;
}

int AIScriptAPI_Application_saveCurrentUserEnvironment(lua_State* L)
{
    Game* game = CurrentGame();
    return Helper::PushBoolean(L, game && game->SaveCurrentPlayerEnvironment());
}

int AIScriptAPI_Application_setCurrentUserEnvironmentName(lua_State* L)
{
    if (GamePlayer* user = CurrentUser())
        user->SetEnvironmentName(String(Helper::ReadString(L, 1)));
    return 0;
}

int AIScriptAPI_Application_loadCurrentUserEnvironment(lua_State* L)
{
    Game* game = CurrentGame();
    return Helper::PushBoolean(L, game && game->LoadCurrentPlayerEnvironment(String(Helper::ReadString(L, 1))));
}

int AIScriptAPI_Application_getCurrentUserEnvironmentVariableStatus(lua_State* L)
{
    const AIVariable* variable = FindEnvironmentVariable(L, 1);
    return Helper::PushNumber(L, variable ? static_cast<float>(variable->GetStatus())
                                          : static_cast<float>(AIScriptAPI_Application::kStatusNone));
}

int AIScriptAPI_Application_saveCurrentUserEnvironmentVariable(lua_State* L)
{
    if (Game* game = CurrentGame())
        game->SaveCurrentPlayerEnvironmentVariable(String(Helper::ReadString(L, 1)));
    return 0;
}

int AIScriptAPI_Application_loadCurrentUserEnvironmentVariable(lua_State* L)
{
    if (Game* game = CurrentGame())
        game->LoadCurrentPlayerEnvironmentVariable(String(Helper::ReadString(L, 1)));
    return 0;
}

// The environment server's address lives in the kernel's network information.
int AIScriptAPI_Network_setCurrentUserEnvironmentURL(lua_State* L)
{
    if (Game* game = CurrentGame())
    {
        game->SetCurrentPlayerEnvironmentURL(String(Helper::ReadString(L, 1)));
        game->SetCurrentPlayerEnvironmentMethod(1);
    }
    return 0;
}

int AIScriptAPI_Network_getCurrentUserEnvironmentURL(lua_State* L)
{
    Game* game = CurrentGame();
    if (!game)
        return Helper::PushString(L, "");
    const String& url = game->GetCurrentPlayerEnvironmentURL();
    return Helper::PushString(L, url.GetBuffer() ? url.GetBuffer() : "");
}

// ---------------------------------------------------------------------------------
// Game control

int AIScriptAPI_Application_restart(lua_State*)
{
    if (Game* game = CurrentGame())
        game->RestartNextFrame();
    return 0;
}

int AIScriptAPI_Application_quit(lua_State*)
{
    if (Game* game = CurrentGame())
        game->StopNextFrame();
    return 0;
}
} // namespace

AIScriptAPI_Application oAIScriptAPI_Application;

// The rows in registration order; rows of this package that other parts of the script
// interface bring are not listed yet.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Application::_aTheFunctions[] = {
    {"setCurrentUserScene", AIScriptAPI_Application_setCurrentUserScene, "bOK", "sName, sStreamingURL=\"\"",
     "Makes the named scene the current user's scene", 0},
    {"getCurrentUserSceneTaggedObject", AIScriptAPI_Application_getCurrentUserSceneTaggedObject, "hObject",
     "sObjectTag", "The object of the current user's scene that carries the tag", 0},
    {"getCurrentUserEnvironmentVariableCount", AIScriptAPI_Application_getCurrentUserEnvironmentVariableCount,
     "nCount", "", "Number of variables in the current user's environment", 0},
    {"getCurrentUserEnvironmentVariableNameAt", AIScriptAPI_Application_getCurrentUserEnvironmentVariableNameAt,
     "sName", "nIndex", "Name of the environment variable at a position", 0},
    {"setCurrentUserEnvironmentVariable", AIScriptAPI_Application_setCurrentUserEnvironmentVariable, "",
     "sName, Value", "Sets an environment variable, adding it when missing", 0},
    {"getCurrentUserEnvironmentVariable", AIScriptAPI_Application_getCurrentUserEnvironmentVariable, "vValue",
     "sName", "Value of an environment variable", 0},
    {"unsetCurrentUserEnvironmentVariable", AIScriptAPI_Application_unsetCurrentUserEnvironmentVariable, "",
     "sName", "Removes a variable, or every variable matching a pattern with *", 0},
    {"clearCurrentUserEnvironment", AIScriptAPI_Application_clearCurrentUserEnvironment, "", "",
     "Removes every environment variable", 0},
    {"saveCurrentUserEnvironment", AIScriptAPI_Application_saveCurrentUserEnvironment, "bOK", "",
     "Has the host save the environment", 0},
    {"setCurrentUserEnvironmentName", AIScriptAPI_Application_setCurrentUserEnvironmentName, "", "sName",
     "Names the current user's environment", 0},
    {"loadCurrentUserEnvironment", AIScriptAPI_Application_loadCurrentUserEnvironment, "bOK", "sName",
     "Has the host load the named environment", 0},
    {"getCurrentUserEnvironmentVariableStatus", AIScriptAPI_Application_getCurrentUserEnvironmentVariableStatus,
     "nStatus", "sName", "Status of an environment variable", 0},
    {"saveCurrentUserEnvironmentVariable", AIScriptAPI_Application_saveCurrentUserEnvironmentVariable, "", "sName",
     "Has the host save one variable", 0},
    {"loadCurrentUserEnvironmentVariable", AIScriptAPI_Application_loadCurrentUserEnvironmentVariable, "", "sName",
     "Has the host load one variable", 0},
    {"setCurrentUserEnvironmentURL", AIScriptAPI_Network_setCurrentUserEnvironmentURL, "", "sURL",
     "Sets the environment server's address", 0},
    {"getCurrentUserEnvironmentURL", AIScriptAPI_Network_getCurrentUserEnvironmentURL, "sURL", "",
     "The environment server's address", 0},
    {"restart", AIScriptAPI_Application_restart, "", "", "Restarts the game at the next frame", 0},
    {"quit", AIScriptAPI_Application_quit, "", "", "Stops the game at the next frame", 0},
    {"removeCurrentUserEnvironmentVariable", AIScriptAPI_Application_unsetCurrentUserEnvironmentVariable, "",
     "sName", "", kFunctionFlagHidden},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIPackage::ConstantDesc AIScriptAPI_Application::_aTheConstants[] = {
    {"kStatusSaving", kConstantTypeNumber, 3.0f, nullptr, 0},
    {"kStatusLoading", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kStatusReady", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kStatusNone", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kOptionFullscreen", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kOptionTexturesQuality", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kOptionDynamicShadowsQuality", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kOptionSwapInterval", kConstantTypeNumber, 4.0f, nullptr, 0},
    {"kOptionTerrainsQuality", kConstantTypeNumber, 9.0f, nullptr, 0},
    {"kOptionNetworkStreams", kConstantTypeNumber, 10.0f, nullptr, 0},
    {"kOptionShadersQuality", kConstantTypeNumber, 11.0f, nullptr, 0},
    {"kOptionViewportRotation", kConstantTypeNumber, 12.0f, nullptr, 0},
    {"kOptionAutomaticVirtualKeyboard", kConstantTypeNumber, 13.0f, nullptr, 0},
    {"kOptionFullscreenWidth", kConstantTypeNumber, 14.0f, nullptr, 0},
    {"kOptionFullscreenHeight", kConstantTypeNumber, 15.0f, nullptr, 0},
    {"kOptionDynamicShadowsBufferCount", kConstantTypeNumber, 16.0f, nullptr, 0},
    {"kOptionDynamicShadowsBufferSize", kConstantTypeNumber, 17.0f, nullptr, 0},
    {"kOptionDynamicShadowsScreenSpaceBlur", kConstantTypeNumber, 18.0f, nullptr, 0},
    {"kOptionDynamicShadowsPCFSampleCount", kConstantTypeNumber, 19.0f, nullptr, 0},
    {"kOptionDynamicShadowsConstantSampling", kConstantTypeNumber, 20.0f, nullptr, 0},
    {"kOptionHardwareOcclusion", kConstantTypeNumber, 21.0f, nullptr, 0},
    {"kOptionAudioMasterVolume", kConstantTypeNumber, 22.0f, nullptr, 0},
    {"kResourceTypeAnimBank", kConstantTypeNumber, 10.0f, nullptr, 0},
    {"kResourceTypeFont", kConstantTypeNumber, 4.0f, nullptr, 0},
    {"kResourceTypeHUD", kConstantTypeNumber, 19.0f, nullptr, 0},
    {"kResourceTypeMaterial", kConstantTypeNumber, 3.0f, nullptr, 0},
    {"kResourceTypeMesh", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kResourceTypeParticle", kConstantTypeNumber, 14.0f, nullptr, 0},
    {"kResourceTypeSoundBank", kConstantTypeNumber, 18.0f, nullptr, 0},
    {"kResourceTypeTexture", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kResourceTypeTextureClip", kConstantTypeNumber, 17.0f, nullptr, 0},
    {"kResourceTypeTrail", kConstantTypeNumber, 20.0f, nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

uint32_t AIScriptAPI_Application::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

uint32_t AIScriptAPI_Application::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
