/*
 * Gives scripts access to the game as a whole: its users, the current user's scene, cameras,
 * viewport and environment variables, overlay movies, resources kept loaded, frame timing and
 * options. Nothing is cached between calls: the current game, the current user and the render
 * target are looked up each time, and a missing one turns into nil, false, a neutral number or an
 * empty string. The functions convert arguments and results and leave the work to Game or
 * GamePlayer. A scene change depends on its order: reference, look up, unload the old, load the
 * new, make it current.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Application.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

extern "C" {
#include <lua.h>
}

#include <cmath>
#include <utility>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// Referenced-scene flags of a scene named by path: its failure to load does not fail
// the game, and it is neither loaded nor saved with the game's own scenes.
constexpr uint32_t kSceneByPathFlags = 3;

// Null while no game is current, so callers test the result before using it.
Game* CurrentGame()
{
    return Kernel::GetInstance()->GetCurrentGame();
}

// Goes by the ID that the game holds as current, not by a stored pointer, so the answer follows a
// change of user at once. Callers test it for null.
GamePlayer* CurrentUser()
{
    Game* game = CurrentGame();
    return game ? game->GetPlayer(game->GetCurrentPlayerID()) : nullptr;
}

// The environment variable named by argument index of the current user, or null.
AIVariable* FindEnvironmentVariable(lua_State* L, int index)
{
    // The lookup adds nothing to the environment; a missing user, name or variable gives null in
    // the same way.
    GamePlayer* user = CurrentUser();
    const char* name = Helper::ReadStringOrNull(L, index);
    return user && name ? user->GetEnvironmentVariables().Get(String(name)) : nullptr;
}

// A scene of the game by name; a name holding "/" is a path, referenced first.
Scene* FindSceneByName(Game* game, const String& name)
{
    // The test is against kNone, so a "/" at position 0 counts as well. Referencing has to come
    // before the lookup, which searches only scenes the game already references: "maps/arena" is
    // added and then found, while plain "arena" is found only if the game had it.
    if (!name.IsEmpty() && name.FindFirst("/") != String::kNone)
        game->AddReferencedScene(name, kSceneByPathFlags);
    // The key is the CRC-32 of the name as given, so "maps/arena" and "arena" are different keys.
    return game->GetReferencedScene(Crc32::Compute(name.GetLength(), name.GetBuffer()));
}

// ---------------------------------------------------------------------------------
// Game and users

int AIScriptAPI_Application_getName(lua_State* L)
{
    Game* game = CurrentGame();
    // A null buffer is replaced by "" before it reaches Lua.
    return Helper::PushString(L, game && game->GetName().GetBuffer() ? game->GetName().GetBuffer() : "");
}

int AIScriptAPI_Application_getPackDirectory(lua_State* L)
{
    Game* game = CurrentGame();
    if (!game)
        return Helper::PushString(L, "");
    // A copy, since the two calls below change the text in place and the game's own path must stay
    // as it is.
    String directory = game->GetPackDirectory();
    directory.Replace('\\', '/');
    directory.TrimRight("/");
    return Helper::PushString(L, directory.GetBuffer() ? directory.GetBuffer() : "");
}

int AIScriptAPI_Application_getUserCount(lua_State* L)
{
    Game* game = CurrentGame();
    return Helper::PushUnsigned(L, game ? game->GetPlayers().GetCount() : 0);
}

// The players table is kept sorted by ID, so positions run in ID order.
int AIScriptAPI_Application_getUserAt(lua_State* L)
{
    Game* game = CurrentGame();
    const uint32_t index = Helper::ReadUnsigned(L, 1);
    // Positions count from 0, unlike Lua's own arrays: with 2 users, 0 and 1 are valid and 2 gives
    // nil. The test has to precede GetAt, whose result is dereferenced straight away.
    if (!game || index >= game->GetPlayers().GetCount())
        return Helper::PushNil(L);
    return Helper::PushHandle(L, AIStack::kHandleKindUser, *game->GetPlayers().GetAt(index));
}

int AIScriptAPI_Application_getUser(lua_State* L)
{
    Game* game = CurrentGame();
    // Argument 1 is an ID here, not a position as in getUserAt: with the IDs 3 and 7, getUser(3)
    // and getUserAt(0) return the same user.
    return Helper::PushHandle(L, AIStack::kHandleKindUser,
                              game ? game->GetPlayer(Helper::ReadUnsigned(L, 1)) : nullptr);
}

int AIScriptAPI_Application_getCurrentUser(lua_State* L)
{
    return Helper::PushHandle(L, AIStack::kHandleKindUser, CurrentUser());
}

// ---------------------------------------------------------------------------------
// Scenes

Scene* CurrentUserScene()
{
    Game* game = CurrentGame();
    return game ? game->GetCurrentPlayerScene() : nullptr;
}

int AIScriptAPI_Application_getCurrentUserScene(lua_State* L)
{
    return Helper::PushHandle(L, AIStack::kHandleKindScene, CurrentUserScene());
}

int AIScriptAPI_Application_getCurrentUserSceneName(lua_State* L)
{
    const Scene* scene = CurrentUserScene();
    // No scene gives nil, while a scene whose name has no text gives "", so a script can tell them
    // apart.
    if (!scene)
        return Helper::PushNil(L);
    return Helper::PushString(L, scene->GetName().GetBuffer() ? scene->GetName().GetBuffer() : "");
}

// Finds the new scene, unloads the old one, loads the new one and then makes it current. There is
// no way back: when the current scene is left for one that is unknown or fails to load, the user
// ends up without a scene and the script gets false.
int AIScriptAPI_Application_setCurrentUserScene(lua_State* L)
{
    Game* game = CurrentGame();
    if (!game)
        return Helper::PushBoolean(L, false);
    // Only a call that names the streaming address sets it, an empty one included.
    const bool withStreamingURL = lua_gettop(L) == 2;
    String name(Helper::ReadString(L, 1));
    Scene* scene = FindSceneByName(game, name);
    Scene* old = game->GetCurrentPlayerScene();
    // Naming the scene that is already current ends here, before the unload, so it is neither
    // restarted nor reloaded; argument 2 is not read in that case.
    if (scene == old)
        return Helper::PushBoolean(L, true);
    Log::MessageF(kLogCategoryScripting, "Changing current user scene to : '%s'", name.GetBuffer());
    // The old scene goes at the end of the frame, whether the new one loads or not.
    if (old)
        game->UnloadReferencedScene(old->GetID());
    // A null scene skips Load through the short circuit and takes the same path as a failed load.
    if (scene && scene->Load())
    {
        game->SetCurrentPlayerScene(scene);
        // The streaming address is stored on the terrain, so argument 2 has no effect for a scene
        // without one.
        if (withStreamingURL && scene->GetTerrain())
            scene->GetTerrain()->SetDatasURL(String(Helper::ReadString(L, 2)));
        return Helper::PushBoolean(L, true);
    }
    // Unloading of the old scene has already been requested, so the current scene is cleared
    // instead of being left on it.
    game->SetCurrentPlayerScene(nullptr);
    return Helper::PushBoolean(L, false);
}

int AIScriptAPI_Application_getCurrentUserSceneTaggedObject(lua_State* L)
{
    Game* game = CurrentGame();
    // Null is passed on from step to step, so no game, no scene and no object under the tag end in
    // the same result.
    Scene* scene = game ? game->GetCurrentPlayerScene() : nullptr;
    Object* object = scene ? scene->GetTaggedObject(String(Helper::ReadString(L, 1))) : nullptr;
    return Helper::PushHandle(L, AIStack::kHandleKindObject, object);
}

// Leaves the current scene as it is; a script follows the progress with
// getCurrentUserScenePreloadingStatus. A name holding "/" is added to the referenced scenes even
// when the preloading is then refused.
int AIScriptAPI_Application_startCurrentUserScenePreloading(lua_State* L)
{
    Game* game = CurrentGame();
    if (!game)
        return Helper::PushBoolean(L, false);
    String name(Helper::ReadString(L, 1));
    Scene* scene = FindSceneByName(game, name);
    if (!scene)
        return Helper::PushBoolean(L, false);
    // The scene is in use already, so true is returned although no preloading starts, and the
    // status function may go on answering -1.
    if (scene == game->GetCurrentPlayerScene())
        return Helper::PushBoolean(L, true);
    if (!game->StartCurrentPlayerScenePreloading(scene))
        return Helper::PushBoolean(L, false);
    Log::MessageF(kLogCategoryScripting, "Preloading current user scene : '%s'", name.GetBuffer());
    return Helper::PushBoolean(L, true);
}

// -1 while no scene is being preloaded, as the game answers.
int AIScriptAPI_Application_getCurrentUserScenePreloadingStatus(lua_State* L)
{
    Game* game = CurrentGame();
    return Helper::PushNumber(L, game ? game->GetCurrentPlayerScenePreloadingStatus() : -1.0f);
}

// ---------------------------------------------------------------------------------
// Overlay movies and resources kept loaded

int AIScriptAPI_Application_playOverlayExternalMovie(lua_State* L)
{
    Game* game = CurrentGame();
    // The short circuit makes a missing game read as false; otherwise bOK is what the game
    // returned. playOverlayMovie works in the same way on a name from the pack.
    return Helper::PushBoolean(L, game && game->PlayOverlayExternalMovie(String(Helper::ReadString(L, 1))));
}

int AIScriptAPI_Application_playOverlayMovie(lua_State* L)
{
    Game* game = CurrentGame();
    return Helper::PushBoolean(L, game && game->PlayOverlayMovie(String(Helper::ReadString(L, 1))));
}

// Its results text reads bOK, yet scripts have always received no value.
int AIScriptAPI_Application_stopOverlayMovie(lua_State*)
{
    if (Game* game = CurrentGame())
        game->StopOverlayMovie();
    return 0;
}

int AIScriptAPI_Application_isOverlayMoviePlaying(lua_State* L)
{
    Game* game = CurrentGame();
    // A movie counts as playing as long as the game holds a name for it, so the answer turns false
    // when that name is cleared.
    return Helper::PushBoolean(L, game && !game->GetOverlayMovieName().IsEmpty());
}

int AIScriptAPI_Application_forceModelToStayLoaded(lua_State* L)
{
    // The same call keeps and releases, depending on argument 2, so a script that forces a model
    // needs a second call with false to let it go.
    if (Game* game = CurrentGame())
        game->ForceObjectModelToBeLoaded(String(Helper::ReadString(L, 1)), Helper::ReadBoolean(L, 2));
    return 0;
}

// The game refuses a type it does not know before using it.
int AIScriptAPI_Application_forceResourceToStayLoaded(lua_State* L)
{
    // Scripts give name, type and flag while the game takes type, name and flag, hence the indices
    // 2, 1 and 3. The type is one of the kResourceType constants.
    if (Game* game = CurrentGame())
        game->ForceResourceToBeLoaded(static_cast<Resource::Type>(Helper::ReadUnsigned(L, 2)),
                                      String(Helper::ReadString(L, 1)), Helper::ReadBoolean(L, 3));
    return 0;
}

// ---------------------------------------------------------------------------------
// Cameras

int AIScriptAPI_Application_getCurrentUserMainCamera(lua_State* L)
{
    GamePlayer* user = CurrentUser();
    return Helper::PushHandle(L, AIStack::kHandleKindObject, user ? user->GetMainCamera() : nullptr);
}

int AIScriptAPI_Application_getCurrentUserActiveCamera(lua_State* L)
{
    GamePlayer* user = CurrentUser();
    Object* camera = user ? user->GetActiveCamera() : nullptr;
    // Without an active camera the user looks through the main one, so that is the answer; nil is
    // left for a user with neither.
    if (!camera && user)
        camera = user->GetMainCamera();
    return Helper::PushHandle(L, AIStack::kHandleKindObject, camera);
}

int AIScriptAPI_Application_setCurrentUserActiveCamera(lua_State* L)
{
    GamePlayer* user = CurrentUser();
    auto* camera = static_cast<Object*>(Helper::GetHandle(L, 1, AIStack::kHandleKindObject));
    // The type is a bit mask, so the camera bit is tested with & and not with ==. A nil handle or
    // an object that is no camera is ignored; going back to the main camera takes
    // resetCurrentUserActiveCamera.
    if (user && camera && (camera->GetType() & Object::kTypeCamera))
        user->SetActiveCamera(camera);
    return 0;
}

int AIScriptAPI_Application_resetCurrentUserActiveCamera(lua_State*)
{
    // Null is the stored form of "use the main camera", which getCurrentUserActiveCamera turns
    // back into the main camera object.
    if (GamePlayer* user = CurrentUser())
        user->SetActiveCamera(nullptr);
    return 0;
}

int AIScriptAPI_Application_getCurrentUserMainObject(lua_State* L)
{
    GamePlayer* user = CurrentUser();
    return Helper::PushHandle(L, AIStack::kHandleKindObject, user ? user->GetMainObject() : nullptr);
}

// ---------------------------------------------------------------------------------
// Viewport and screenshots

// The main render target's viewport: fractions of the target over its size in pixels.
// A viewport turned by 90 or -90 degrees shows its width upright as its height.
struct ApplicationViewport
{
    bool bHasTarget = false;
    // Fraction of the target's width, 0.5 for a viewport over half of it.
    float fRelativeWidth = 0.0f;
    float fRelativeHeight = 0.0f;
    float fTargetWidth = 0.0f;
    float fTargetHeight = 0.0f;
    // Filled in even without a render target, since the screenshot functions need only this field.
    bool bRotated = false;
};

// Gathers the values for the viewport and screenshot functions in one read. Sizes are kept as the
// target has them; applying the rotation is up to each caller.
ApplicationViewport ReadApplicationViewport()
{
    ApplicationViewport viewport;
    Kernel* kernel = Kernel::GetInstance();
    const GFXDevice* device = kernel->GetGFXDevice();
    // No device counts as no rotation.
    const int16_t rotation = device ? device->GetViewportRotation() : 0;
    // Only quarter turns exchange width and height; 180 degrees leaves them in place, so it counts
    // as not rotated.
    viewport.bRotated = rotation == 90 || rotation == -90;
    const GFXRenderTarget* target = kernel->GetMainRenderTarget();
    // Comes after the rotation so that bRotated is valid on this early return as well; the sizes
    // stay 0.
    if (!target)
        return viewport;
    viewport.bHasTarget = true;
    viewport.fRelativeWidth = target->GetViewport()[2];
    viewport.fRelativeHeight = target->GetViewport()[3];
    viewport.fTargetWidth = target->GetWidth();
    viewport.fTargetHeight = target->GetHeight();
    return viewport;
}

// Width over height as seen upright. A full viewport on a 1920 by 1080 target gives 1.78, one over
// half the width gives 0.89, and a full one turned by 90 degrees gives 1 / 1.78 = 0.56.
int AIScriptAPI_Application_getCurrentUserViewportAspectRatio(lua_State* L)
{
    const ApplicationViewport viewport = ReadApplicationViewport();
    // Covers a missing target as well as an empty one: the neutral ratio 1 is returned in place of
    // a division by zero.
    if (viewport.fTargetWidth == 0.0f || viewport.fTargetHeight == 0.0f)
        return Helper::PushNumber(L, 1.0f);
    float ratio = 1.0f;
    if (viewport.fRelativeHeight > 0.0f)
        ratio = (viewport.fTargetWidth * viewport.fRelativeWidth) / (viewport.fRelativeHeight * viewport.fTargetHeight);
    // Turning swaps width and height, which makes the ratio its reciprocal. A viewport of no width
    // has ratio 0, so the near-zero test returns 0 instead of dividing by it.
    if (viewport.bRotated)
        ratio = std::fabs(ratio) < 1e-6f ? 0.0f : 1.0f / ratio;
    return Helper::PushNumber(L, ratio);
}

int AIScriptAPI_Application_getCurrentUserViewportWidth(lua_State* L)
{
    const ApplicationViewport viewport = ReadApplicationViewport();
    // With a full viewport on an 800 by 480 target this is 800, or 480 when turned by 90 degrees.
    // Without a target it is 0.
    return Helper::PushNumber(L, viewport.bRotated ? viewport.fRelativeHeight * viewport.fTargetHeight
                                                   : viewport.fRelativeWidth * viewport.fTargetWidth);
}

int AIScriptAPI_Application_getCurrentUserViewportHeight(lua_State* L)
{
    const ApplicationViewport viewport = ReadApplicationViewport();
    // The counterpart of the width function: 480 upright and 800 when turned, for the same target.
    return Helper::PushNumber(L, viewport.bRotated ? viewport.fRelativeWidth * viewport.fTargetWidth
                                                   : viewport.fRelativeHeight * viewport.fTargetHeight);
}

// The screenshot's size from arguments index and index + 1: integers taken as 16 bits,
// exchanged on a rotated viewport (the screenshot is turned upright afterwards).
void ReadScreenshotSize(lua_State* L, int index, uint16_t& width, uint16_t& height)
{
    // The cast wraps: 65536 becomes 0 and -1 becomes 65535.
    width = static_cast<uint16_t>(Helper::ReadSigned(L, index));
    height = static_cast<uint16_t>(Helper::ReadSigned(L, index + 1));
    // A script that asks for 320 by 200 on a turned viewport has the game capture 200 by 320,
    // which is 320 by 200 once upright.
    if (ReadApplicationViewport().bRotated)
        std::swap(width, height);
}

int AIScriptAPI_Application_saveCurrentUserViewportToTexture(lua_State* L)
{
    Game* game = CurrentGame();
    if (!game)
        return Helper::PushBoolean(L, false);
    uint16_t width = 0;
    uint16_t height = 0;
    ReadScreenshotSize(L, 2, width, height);
    // The second argument of TakeScreenshot is what separates this from saveCurrentUserScreen:
    // true goes with a texture name, false with a file name.
    return Helper::PushBoolean(L, game->TakeScreenshot(String(Helper::ReadString(L, 1)), true, width, height));
}

int AIScriptAPI_Application_saveCurrentUserScreen(lua_State* L)
{
    Game* game = CurrentGame();
    if (!game)
        return 0;
    uint16_t width = 0;
    uint16_t height = 0;
    ReadScreenshotSize(L, 2, width, height);
    game->TakeScreenshot(String(Helper::ReadString(L, 1)), false, width, height);
    return 0;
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
    // Positions count from 0, and one past the end gives "" rather than nil. The test also has to
    // come before GetKeyAt, whose result is dereferenced below.
    if (!user || index >= user->GetEnvironmentVariables().GetCount())
        return Helper::PushString(L, "");
    const String& name = *user->GetEnvironmentVariables().GetKeyAt(index);
    lua_pushlstring(L, name.GetBuffer() ? name.GetBuffer() : "", name.GetLength());
    return 1;
}

// Finds the variable or adds it, then gives it the type and value of argument 2. The type follows
// the script's value, so a variable that held a number holds text after a call with a string; the
// variables of an AI instance, by contrast, keep their type.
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
    // lua_type looks at the value as it is, so "12" is stored as text and 12 as a number.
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
        // nil ends here too, so it does not delete a variable; that is what
        // unsetCurrentUserEnvironmentVariable is for.
        Log::Warning(kLogCategoryScripting, "application.setCurrentUserEnvironmentVariable : invalid variable type.");
        break;
    }
    // Runs after each case, so whatever a setter above did to the status is undone.
    variable->SetStatus(status);
    return 0;
}

int AIScriptAPI_Application_getCurrentUserEnvironmentVariable(lua_State* L)
{
    const AIVariable* variable = FindEnvironmentVariable(L, 1);
    // nil means either that there is no such variable or that it holds something other than text,
    // a boolean or a number, as the default case below returns nil too.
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
    // Without a "*" the name is taken literally and goes straight to a removal by name.
    if (name.FindFirst("*") == String::kNone)
    {
        user->RemoveEnvironmentVariable(name);
        return 0;
    }
    // A pattern: the walk stays at the same position after each removal.
    StringHashTable<AIVariable>& variables = user->GetEnvironmentVariables();
    // After a removal the next entry moves into position i, so i grows only when nothing was
    // removed, and the count is read again on each pass. With hp, level1, level2 and the pattern
    // level*: hp moves i to 1, level1 goes, level2 slides to 1 and goes, and the count of 1 ends
    // the loop.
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
    // Saving and loading go through the game, while the calls that only change names and values
    // act on the user directly.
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
    // A missing variable answers kStatusNone and not 0, because 0 is kStatusReady to scripts.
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
        // Address and method are set as a pair, so each call from a script also puts the method
        // back to 1.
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
// Frame timing and options

// A frame time of the current game; 0 without a game.
int PushGameFrameTime(lua_State* L, float (Game::*get)() const)
{
    // Calls through a member pointer, so the test for a missing game is written once for the three
    // getters that use it. The brackets around game->*get are required, since the call operator
    // binds tighter than ->*.
    Game* game = CurrentGame();
    return Helper::PushNumber(L, game ? (game->*get)() : 0.0f);
}

// Hands argument 1 (seconds) to a frame-time setter of the current game.
int SetGameFrameTime(lua_State* L, void (Game::*set)(float))
{
    // Without a game the argument is not read and the setting is lost, not kept for the next game.
    if (Game* game = CurrentGame())
        (game->*set)(Helper::ReadFloat(L, 1));
    return 0;
}

int AIScriptAPI_Application_getLastFrameTime(lua_State* L)
{
    return PushGameFrameTime(L, &Game::GetFrameTime);
}

int AIScriptAPI_Application_getAverageFrameTime(lua_State* L)
{
    return PushGameFrameTime(L, &Game::GetAverageFrameTime);
}

int AIScriptAPI_Application_setMinFrameTime(lua_State* L)
{
    return SetGameFrameTime(L, &Game::SetMinFrameTime);
}

int AIScriptAPI_Application_setMaxFrameTime(lua_State* L)
{
    return SetGameFrameTime(L, &Game::SetMaxFrameTime);
}

int AIScriptAPI_Application_getTotalFrameTime(lua_State* L)
{
    return PushGameFrameTime(L, &Game::GetTotalFrameTime);
}

// The game turns a negative time into 0.
int AIScriptAPI_Application_resetTotalFrameTime(lua_State* L)
{
    // Sets the counter to argument 1 instead of just clearing it: 0 starts the count afresh, 10
    // puts it at ten seconds.
    return SetGameFrameTime(L, &Game::SetTotalFrameTime);
}

int AIScriptAPI_Application_resetAverageFrameTime(lua_State* L)
{
    // Argument 1 is a number of frames and not a time, so this does not go through
    // SetGameFrameTime.
    if (Game* game = CurrentGame())
        game->ResetAverageFrameTimeSampleQueue(Helper::ReadUnsigned(L, 1));
    return 0;
}

// Scripts always apply what they set. The game ignores an id of 32 or more with its
// warning.
int AIScriptAPI_Application_setOption(lua_State* L)
{
    if (Game* game = CurrentGame())
        game->SetOption(Helper::ReadUnsigned(L, 1), Helper::ReadUnsigned(L, 2), true);
    return 0;
}

int AIScriptAPI_Application_getOption(lua_State* L)
{
    Game* game = CurrentGame();
    // No game reads as 0, the same as an option whose value is 0.
    return Helper::PushUnsigned(L, game ? game->GetOption(Helper::ReadUnsigned(L, 1)) : 0);
}

// ---------------------------------------------------------------------------------
// Game control

int AIScriptAPI_Application_restart(lua_State*)
{
    // Only asks for the restart: the game acts at the next frame, so the calling script goes on
    // after this call. quit works in the same way.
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

// The rows in registration order.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Application::_aTheFunctions[] = {
    {"getName", AIScriptAPI_Application_getName, "sName", "", "The game's name", 0},
    {"getPackDirectory", AIScriptAPI_Application_getPackDirectory, "sDirectory", "",
     "The folder of the game's pack, without a trailing slash", 0},
    {"getUserCount", AIScriptAPI_Application_getUserCount, "nCount", "", "Number of users of the game", 0},
    {"getUserAt", AIScriptAPI_Application_getUserAt, "hUser", "nIndex", "The user at a position, in ID order", 0},
    {"getUser", AIScriptAPI_Application_getUser, "hUser", "nID", "The user of an ID", 0},
    {"getCurrentUser", AIScriptAPI_Application_getCurrentUser, "hUser", "", "The current user", 0},
    {"getCurrentUserScene", AIScriptAPI_Application_getCurrentUserScene, "hScene", "", "The current user's scene", 0},
    {"getCurrentUserSceneName", AIScriptAPI_Application_getCurrentUserSceneName, "sName", "",
     "Name of the current user's scene", 0},
    {"setCurrentUserScene", AIScriptAPI_Application_setCurrentUserScene, "bOK", "sName, sStreamingURL=\"\"",
     "Makes the named scene the current user's scene", 0},
    {"getCurrentUserSceneTaggedObject", AIScriptAPI_Application_getCurrentUserSceneTaggedObject, "hObject",
     "sObjectTag", "The object of the current user's scene that carries the tag", 0},
    {"playOverlayExternalMovie", AIScriptAPI_Application_playOverlayExternalMovie, "bOK", "sPath",
     "Plays a movie file over the game", 0},
    {"playOverlayMovie", AIScriptAPI_Application_playOverlayMovie, "bOK", "sName",
     "Plays a movie of the pack over the game", 0},
    {"stopOverlayMovie", AIScriptAPI_Application_stopOverlayMovie, "bOK", "", "Stops the movie played over the game",
     0},
    {"isOverlayMoviePlaying", AIScriptAPI_Application_isOverlayMoviePlaying, "bYes", "",
     "Whether a movie is played over the game", 0},
    {"startCurrentUserScenePreloading", AIScriptAPI_Application_startCurrentUserScenePreloading, "bOK", "sName",
     "Starts preloading a scene for the current user", 0},
    {"getCurrentUserScenePreloadingStatus", AIScriptAPI_Application_getCurrentUserScenePreloadingStatus, "nStatus", "",
     "Progress of the scene preloading, -1 when none", 0},
    {"forceModelToStayLoaded", AIScriptAPI_Application_forceModelToStayLoaded, "", "sModelName, bForce",
     "Keeps a model loaded, or lets it go", 0},
    {"forceResourceToStayLoaded", AIScriptAPI_Application_forceResourceToStayLoaded, "",
     "sResourceName, kResourceType, bForce", "Keeps a resource loaded, or lets it go", 0},
    {"getCurrentUserMainCamera", AIScriptAPI_Application_getCurrentUserMainCamera, "hObject", "",
     "The current user's main camera", 0},
    {"getCurrentUserActiveCamera", AIScriptAPI_Application_getCurrentUserActiveCamera, "hObject", "",
     "The camera the current user looks through", 0},
    {"setCurrentUserActiveCamera", AIScriptAPI_Application_setCurrentUserActiveCamera, "", "hCamera",
     "Makes the current user look through a camera", 0},
    {"resetCurrentUserActiveCamera", AIScriptAPI_Application_resetCurrentUserActiveCamera, "", "",
     "Makes the current user look through the main camera again", 0},
    {"getCurrentUserViewportAspectRatio", AIScriptAPI_Application_getCurrentUserViewportAspectRatio, "nValue", "",
     "Aspect ratio of the current user's viewport", 0},
    {"getCurrentUserViewportWidth", AIScriptAPI_Application_getCurrentUserViewportWidth, "nValue", "",
     "Width of the current user's viewport in pixels", 0},
    {"getCurrentUserViewportHeight", AIScriptAPI_Application_getCurrentUserViewportHeight, "nValue", "",
     "Height of the current user's viewport in pixels", 0},
    {"saveCurrentUserViewportToTexture", AIScriptAPI_Application_saveCurrentUserViewportToTexture, "bOK",
     "sTextureName, nWidth, nHeight", "Copies the current user's viewport into a texture", 0},
    {"getCurrentUserEnvironmentVariableCount", AIScriptAPI_Application_getCurrentUserEnvironmentVariableCount, "nCount",
     "", "Number of variables in the current user's environment", 0},
    {"getCurrentUserEnvironmentVariableNameAt", AIScriptAPI_Application_getCurrentUserEnvironmentVariableNameAt,
     "sName", "nIndex", "Name of the environment variable at a position", 0},
    {"setCurrentUserEnvironmentVariable", AIScriptAPI_Application_setCurrentUserEnvironmentVariable, "", "sName, Value",
     "Sets an environment variable, adding it when missing", 0},
    {"getCurrentUserEnvironmentVariable", AIScriptAPI_Application_getCurrentUserEnvironmentVariable, "vValue", "sName",
     "Value of an environment variable", 0},
    {"unsetCurrentUserEnvironmentVariable", AIScriptAPI_Application_unsetCurrentUserEnvironmentVariable, "", "sName",
     "Removes a variable, or every variable matching a pattern with *", 0},
    {"clearCurrentUserEnvironment", AIScriptAPI_Application_clearCurrentUserEnvironment, "", "",
     "Removes every environment variable", 0},
    {"saveCurrentUserEnvironment", AIScriptAPI_Application_saveCurrentUserEnvironment, "bOK", "",
     "Has the host save the environment", 0},
    {"setCurrentUserEnvironmentName", AIScriptAPI_Application_setCurrentUserEnvironmentName, "", "sName",
     "Names the current user's environment", 0},
    {"loadCurrentUserEnvironment", AIScriptAPI_Application_loadCurrentUserEnvironment, "bOK", "sName",
     "Has the host load the named environment", 0},
    {"saveCurrentUserScreen", AIScriptAPI_Application_saveCurrentUserScreen, "", "sFileName, nWidth, nHeight", "",
     kFunctionFlagHidden},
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
    {"getLastFrameTime", AIScriptAPI_Application_getLastFrameTime, "nTime", "", "Duration of the last frame in seconds",
     0},
    {"getAverageFrameTime", AIScriptAPI_Application_getAverageFrameTime, "nTime", "",
     "Average duration of the last frames in seconds", 0},
    {"setMinFrameTime", AIScriptAPI_Application_setMinFrameTime, "", "nTime", "Sets the shortest frame duration", 0},
    {"setMaxFrameTime", AIScriptAPI_Application_setMaxFrameTime, "", "nTime", "Sets the longest frame duration", 0},
    {"getTotalFrameTime", AIScriptAPI_Application_getTotalFrameTime, "nTime", "",
     "Time counted since the last reset, in seconds", 0},
    {"resetTotalFrameTime", AIScriptAPI_Application_resetTotalFrameTime, "", "nInitialTime", "Sets the time counted",
     0},
    {"resetAverageFrameTime", AIScriptAPI_Application_resetAverageFrameTime, "", "nSampleCount",
     "Restarts the average over a number of frames", 0},
    {"setOption", AIScriptAPI_Application_setOption, "", "kOption, nValue", "Sets and applies an option", 0},
    {"getOption", AIScriptAPI_Application_getOption, "nValue", "kOption", "Value of an option", 0},
    {"restart", AIScriptAPI_Application_restart, "", "", "Restarts the game at the next frame", 0},
    {"quit", AIScriptAPI_Application_quit, "", "", "Stops the game at the next frame", 0},
    {"getCurrentUserMainObject", AIScriptAPI_Application_getCurrentUserMainObject, "hObject", "", "",
     kFunctionFlagHidden},
    {"removeCurrentUserEnvironmentVariable", AIScriptAPI_Application_unsetCurrentUserEnvironmentVariable, "", "sName",
     "", kFunctionFlagHidden},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Scripts hand these numbers back unchanged: kOption values to setOption and getOption,
// kResourceType values to forceResourceToStayLoaded, which casts them to Resource::Type. They are
// written as literals, so a renumbering on the C++ side has to be repeated here. The order of the
// rows has no bearing on the values.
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

// 55 rows less the closing one give 54 functions; an alias such as
// removeCurrentUserEnvironmentVariable counts as a function of its own.
uint32_t AIScriptAPI_Application::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

// 33 rows give 32 constants.
uint32_t AIScriptAPI_Application::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
