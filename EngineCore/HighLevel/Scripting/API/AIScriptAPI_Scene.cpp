/*
 * Lets Lua scripts read and change a scene. A row of the function table names a C function that
 * takes its arguments from the Lua stack, calls into the scene or one of its parts (ocean,
 * terrain, physics, sensors, tags), pushes its results and returns how many it pushed, as Lua
 * requires. Small shared helpers do the handle lookup, colour packing and member calls, so that
 * most rows are one line. A scene handle that resolves to nothing makes a setter do nothing and a
 * getter answer a fixed default. The counts at the end leave out the closing row of zeros.
 */
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Scene.h"

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPIHelper.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

extern "C" {
#include <lua.h>
}

#include <cfloat>
#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
using Helper = AIScriptAPIHelper;

// A colour byte read back as 0..1: the byte times the float nearest 1/255, so that 255
// reads back as exactly 1.
constexpr float kSceneByteToUnit = 1.0f / 255.0f;

// The scene behind the handle at a stack index. The cast itself checks nothing; it relies on
// asking GetHandle for the scene kind. The answer can be null, so callers test it before they
// touch the scene.
Scene* SceneAt(lua_State* L, int index)
{
    return static_cast<Scene*>(Helper::GetHandle(L, index, AIStack::kHandleKindScene));
}

// The object counterpart of SceneAt, with the same rule: the kind asked for must match the type
// cast to, and null has to be tested by the caller.
Object* SceneObjectAt(lua_State* L, int index)
{
    return static_cast<Object*>(Helper::GetHandle(L, index, AIStack::kHandleKindObject));
}

// Tells by one bit of the ID whether the object was made at run time. Tagging, destroying and
// combining refuse objects without that bit, so scripts cannot alter the scene's other objects
// through those rows.
bool IsRuntimeObject(const Object* object)
{
    return (object->GetID() & Game::kRuntimeObjectIDFlag) != 0;
}

// The game can be null, so each caller tests the answer before using it. It is looked up afresh on
// each call and not kept between calls.
Game* SceneCurrentGame()
{
    return Kernel::GetInstance()->GetCurrentGame();
}

// Returns the count PushHandle reports, so rows can return it directly. A null object is passed on
// as it is; getTaggedObject counts on that when there is no scene or no object with the tag.
int PushObjectHandle(lua_State* L, Object* object)
{
    return Helper::PushHandle(L, AIStack::kHandleKindObject, object);
}

// The three colour components at first, first + 1 and first + 2, packed with alpha 255.
GFXColor ReadSceneColor(lua_State* L, int first)
{
    // Red ends up in the top byte and alpha in the lowest. For components 255, 128 and 0 the
    // packed value is 0xFF8000FF. Nothing is masked here, so the packing relies on
    // ReadColorComponent answering 0 to 255; a larger value would spill into the neighbouring
    // component.
    const uint32_t red = Helper::ReadColorComponent(L, first);
    const uint32_t green = Helper::ReadColorComponent(L, first + 1);
    const uint32_t blue = Helper::ReadColorComponent(L, first + 2);
    return GFXColor(red << 24 | green << 16 | blue << 8 | 0xFFu);
}

// Undoes the packing of ReadSceneColor and leaves alpha out, so scripts get three values. For
// 0x80FF00FF it pushes about 0.502 (128 / 255), then 1 and 0. Rows that need the alpha byte, such
// as the ocean's surface factor, read it themselves.
int PushSceneColor(lua_State* L, GFXColor color)
{
    const uint32_t rgba = color.GetRGBA();
    Helper::PushNumber(L, float(rgba >> 24) * kSceneByteToUnit);
    Helper::PushNumber(L, float((rgba >> 16) & 0xFF) * kSceneByteToUnit);
    Helper::PushNumber(L, float((rgba >> 8) & 0xFF) * kSceneByteToUnit);
    return 3;
}

// Returns 3, the number of values pushed, so that rows can return it directly or add it to what
// they pushed before.
int PushSceneVector(lua_State* L, const Vector3& v)
{
    Helper::PushNumber(L, v.x);
    Helper::PushNumber(L, v.y);
    Helper::PushNumber(L, v.z);
    return 3;
}

// Fills the numeric results when there is nothing to report, so that a script assigning several
// variables gets numbers and not nil. The count returned is the one passed in.
int PushZeros(lua_State* L, int count)
{
    for (int i = 0; i < count; ++i)
        Helper::PushNumber(L, 0.0f);
    return count;
}

// Rows that store or read one value of the scene or of its ocean settings.
template <typename Owner> Owner* OwnerOf(Scene* scene);
// With Owner as Scene, the float rows work on the scene itself. The general template is declared
// but has no body, so a member pointer of any other class than the two specialised here does not
// build into a program.
template <> Scene* OwnerOf<Scene>(Scene* scene)
{
    return scene;
}
// Reaches the settings without asking whether an ocean exists. Float rows that go through here,
// such as the wave amplitude, can therefore be called before createOcean, whereas rows built on
// LiveOceanAt do nothing until there is an ocean.
template <> SceneOcean* OwnerOf<SceneOcean>(Scene* scene)
{
    return &scene->GetOcean();
}

// Owner is deduced from the member pointer: &Scene::SetFogDensity picks the scene,
// &SceneOcean::SetWavesAmplitude its ocean settings. The value is passed on as read, so any limit
// on its range is up to the setter.
template <typename Owner> int SetSceneFloat(lua_State* L, void (Owner::*setter)(float))
{
    if (Scene* scene = SceneAt(L, 1))
        (OwnerOf<Owner>(scene)->*setter)(Helper::ReadFloat(L, 2));
    return 0;
}

// Reads through the same Owner choice as SetSceneFloat. The last parameter is the answer when the
// handle gives no scene: 0 unless the row passes something else, as the two shadow distance rows
// do with FLT_MAX.
template <typename Owner> int GetSceneFloat(lua_State* L, float (Owner::*getter)() const, float unknown = 0.0f)
{
    Scene* scene = SceneAt(L, 1);
    return Helper::PushNumber(L, scene ? (OwnerOf<Owner>(scene)->*getter)() : unknown);
}

// The colour takes arguments 2 to 4, one after the scene handle. ReadSceneColor sets alpha to 255,
// so a colour set from here is always stored with full alpha, whatever alpha it had before.
int SetSceneColor(lua_State* L, void (Scene::*setter)(GFXColor))
{
    if (Scene* scene = SceneAt(L, 1))
        (scene->*setter)(ReadSceneColor(L, 2));
    return 0;
}

// Without a scene the answer is black, three zeros, so the script still receives three numbers and
// cannot tell that case from a scene whose colour really is black.
int GetSceneColor(lua_State* L, GFXColor (Scene::*getter)() const)
{
    const Scene* scene = SceneAt(L, 1);
    return PushSceneColor(L, scene ? (scene->*getter)() : GFXColor(0));
}

// A post effect of four clamping setters: the factor (argument 5) first, then red,
// green and blue (arguments 2 to 4).
struct ScenePostEffect
{
    // Members are filled by position in the three tables below: the four setters from master to
    // blue, then the four getters in the same order. All setters share one type, as do all
    // getters, so swapping two of them would still compile and quietly exchange channels.
    void (Scene::*pSetMaster)(float);
    void (Scene::*pSetRed)(float);
    void (Scene::*pSetGreen)(float);
    void (Scene::*pSetBlue)(float);
    float (Scene::*pGetMaster)() const;
    float (Scene::*pGetRed)() const;
    float (Scene::*pGetGreen)() const;
    float (Scene::*pGetBlue)() const;
};

// One table for each effect lets a single pair of functions serve them all. Adding another effect
// of this shape takes a table like this one and two short rows that pass it on.
constexpr ScenePostEffect kSceneLevels = {&Scene::SetLevelsMaster, &Scene::SetLevelsRed,   &Scene::SetLevelsGreen,
                                          &Scene::SetLevelsBlue,   &Scene::GetLevelsMaster, &Scene::GetLevelsRed,
                                          &Scene::GetLevelsGreen,  &Scene::GetLevelsBlue};
constexpr ScenePostEffect kSceneSaturation = {
    &Scene::SetSaturationMaster, &Scene::SetSaturationRed, &Scene::SetSaturationGreen, &Scene::SetSaturationBlue,
    &Scene::GetSaturationMaster, &Scene::GetSaturationRed, &Scene::GetSaturationGreen, &Scene::GetSaturationBlue};
constexpr ScenePostEffect kSceneMonochrome = {
    &Scene::SetMonochromeMaster, &Scene::SetMonochromeRed, &Scene::SetMonochromeGreen, &Scene::SetMonochromeBlue,
    &Scene::GetMonochromeMaster, &Scene::GetMonochromeRed, &Scene::GetMonochromeGreen, &Scene::GetMonochromeBlue};

// Returns no values to the script. Arguments are handed over unchecked, as the range is left to
// the setters. Note that scripts give the factor last, as argument 5, although it is applied
// first.
int SetScenePostEffect(lua_State* L, const ScenePostEffect& effect)
{
    Scene* scene = SceneAt(L, 1);
    if (!scene)
        return 0;
    (scene->*effect.pSetMaster)(Helper::ReadFloat(L, 5));
    (scene->*effect.pSetRed)(Helper::ReadFloat(L, 2));
    (scene->*effect.pSetGreen)(Helper::ReadFloat(L, 3));
    (scene->*effect.pSetBlue)(Helper::ReadFloat(L, 4));
    return 0;
}

// Answers in the order in which scripts give the values: red, green, blue, factor. What a getter
// row returns can therefore be passed straight back to the matching setter row.
int GetScenePostEffect(lua_State* L, const ScenePostEffect& effect)
{
    const Scene* scene = SceneAt(L, 1);
    // Four zeros match the four values of the normal path, so a script that unpacks the result
    // never sees a nil among them.
    if (!scene)
        return PushZeros(L, 4);
    Helper::PushNumber(L, (scene->*effect.pGetRed)());
    Helper::PushNumber(L, (scene->*effect.pGetGreen)());
    Helper::PushNumber(L, (scene->*effect.pGetBlue)());
    // PushNumber counts the one value it pushes; the 3 adds the colour components pushed above,
    // which makes 4.
    return Helper::PushNumber(L, (scene->*effect.pGetMaster)()) + 3;
}

// The texture of a script's name (namespace-qualified), or none for an empty name or a
// name no texture has; the fetch's own reference goes with the object.
class SceneTextureArgument
{
public:
    // An empty name is turned into null for the fetch. The initialiser of oFetched reads sName,
    // which works because members are initialised in the order they are declared, and sName is
    // declared first.
    SceneTextureArgument(lua_State* L, int index)
        : sName(Helper::ReadString(L, index)), oFetched(Resource::kTypeTexture, sName[0] ? sName : nullptr)
    {
    }
    // Separates "no name given" from "name not found", since Get answers null for both. Only
    // setBackgroundTexture needs the difference.
    bool IsEmpty() const { return sName[0] == '\0'; }
    // The pointer is borrowed from oFetched, so use it while this object is alive. Callers keep
    // the object in a local variable or in the same expression as the scene call.
    GFXTexture* Get() const { return static_cast<GFXTexture*>(oFetched.Get()); }

private:
    // Must stay above oFetched, whose initialiser reads it; with the two swapped, the fetch would
    // test a pointer not yet set.
    const char* sName;
    Helper::FetchedResource oFetched;
};

// ---------------------------------------------------------------------------------
// Users, objects, tags and runtime objects

int AIScriptAPI_Scene_getName(lua_State* L)
{
    const Scene* scene = SceneAt(L, 1);
    const char* name = scene ? scene->GetName().GetBuffer() : nullptr;
    // The string's buffer can be null, as can the scene; both cases give the script an empty
    // string and not nil.
    return Helper::PushString(L, name ? name : "");
}

// The engine's players are what scripts call users. This count is the upper bound, not included,
// for the index of getUserAt.
int AIScriptAPI_Scene_getUserCount(lua_State* L)
{
    const Scene* scene = SceneAt(L, 1);
    return Helper::PushUnsigned(L, scene ? scene->GetPlayerCount() : 0);
}

// The scene only knows which players belong to it, so the index is first turned into the scene's
// entry and the game then finds the player for it. That is why this row needs both a scene and a
// game.
int AIScriptAPI_Scene_getUserAt(lua_State* L)
{
    const Scene* scene = SceneAt(L, 1);
    const uint32_t index = Helper::ReadUnsigned(L, 2);
    const Game* game = SceneCurrentGame();
    // The index has to be tested before GetPlayerAt is called below. With 3 users, 0 to 2 are
    // accepted and 3 answers nil, as does a missing scene or game.
    if (!scene || !game || index >= scene->GetPlayerCount())
        return Helper::PushNil(L);
    return Helper::PushHandle(L, AIStack::kHandleKindUser, game->GetPlayer(scene->GetPlayerAt(index)));
}

// An event to every user of the scene: the message manager hands it, at its next
// flush, to the named user AI of the current user while that user is in the scene.
int AIScriptAPI_Scene_sendEventToAllUsers(lua_State* L)
{
    Scene* scene = SceneAt(L, 1);
    const char* model = Helper::ReadStringOrNull(L, 2);
    Game* game = SceneCurrentGame();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    // Without a scene, a model name or a message manager the event is dropped and the script gets
    // no answer about it. Reading the name with ReadStringOrNull is what makes a missing name show
    // up here as null.
    if (!scene || !model || !messages)
        return 0;
    // Arguments from 3 on are the event name and whatever the script sends with it. They are
    // gathered before the message is sent, and nothing is sent when gathering them fails.
    if (Helper::PushEventArguments(L, 3, "", false, false))
        messages->SendAIMessage(scene, model, MessageManager::kAIMessageTypeSceneEvent);
    return 0;
}

// Counts tags and not objects, so an object that carries two tags adds two.
int AIScriptAPI_Scene_getTaggedObjectCount(lua_State* L)
{
    const Scene* scene = SceneAt(L, 1);
    return Helper::PushUnsigned(L, scene ? scene->GetObjectTagCount() : 0);
}

// Goes from index to tag and from tag to object. The same index in getTaggedObjectTagAt gives the
// tag of this object, as long as no tag is added or removed between the two calls.
int AIScriptAPI_Scene_getTaggedObjectAt(lua_State* L)
{
    const Scene* scene = SceneAt(L, 1);
    const uint32_t index = Helper::ReadUnsigned(L, 2);
    if (!scene || index >= scene->GetObjectTagCount())
        return Helper::PushNil(L);
    return PushObjectHandle(L, scene->GetTaggedObject(scene->GetObjectTagAt(index)));
}

// Shares its index range with getTaggedObjectAt. An index outside it answers nil, while a tag
// whose buffer is null answers an empty string, so a script can tell the two apart.
int AIScriptAPI_Scene_getTaggedObjectTagAt(lua_State* L)
{
    const Scene* scene = SceneAt(L, 1);
    const uint32_t index = Helper::ReadUnsigned(L, 2);
    if (!scene || index >= scene->GetObjectTagCount())
        return Helper::PushNil(L);
    const char* tag = scene->GetObjectTagAt(index).GetBuffer();
    return Helper::PushString(L, tag ? tag : "");
}

// A lookup by name, with the tag text wrapped in a String for the scene. With no scene the null
// object goes to PushObjectHandle just as an unknown tag does.
int AIScriptAPI_Scene_getTaggedObject(lua_State* L)
{
    const Scene* scene = SceneAt(L, 1);
    return PushObjectHandle(L, scene ? scene->GetTaggedObject(String(Helper::ReadString(L, 2))) : nullptr);
}

int AIScriptAPI_Scene_getObjectTag(lua_State* L)
{
    const Scene* scene = SceneAt(L, 1);
    const Object* object = SceneObjectAt(L, 2);
    // An object that belongs to another scene answers an empty string, and so does an object
    // without a tag. GetObjectTag gives a pointer that can be null, hence the second test before
    // the buffer is read.
    const String* tag = scene && object && object->GetScene() == scene ? scene->GetObjectTag(object) : nullptr;
    return Helper::PushString(L, tag && tag->GetBuffer() ? tag->GetBuffer() : "");
}

// Answers true when the tag was set or removed, false when it was refused. An object that is not a
// runtime object, or that is in another scene than the one given, is refused before the tag is
// looked at.
int AIScriptAPI_Scene_setRuntimeObjectTag(lua_State* L)
{
    Scene* scene = SceneAt(L, 1);
    const Object* object = SceneObjectAt(L, 2);
    if (!scene || !object || !IsRuntimeObject(object) || object->GetScene() != scene)
        return Helper::PushBoolean(L, false);
    const String tag(Helper::ReadString(L, 3));
    if (tag.IsEmpty())
    {
        // The tag is copied before the call so that the name passed in does not refer to the very
        // string that the removal may destroy.
        if (const String* current = scene->GetObjectTag(object))
            scene->RemoveObjectTag(String(*current));
        // Removing succeeds even when the object had no tag, since the outcome the script asked
        // for already holds.
        return Helper::PushBoolean(L, true);
    }
    // Tested here: the scene would warn about a tag in use, which scripts are told by
    // the answer alone.
    if (scene->GetTaggedObject(tag))
        return Helper::PushBoolean(L, false);
    // Setting a tag does not take away one the object already has; a script that wants to rename
    // sends an empty tag first and then the new one. Giving the object a tag it already carries is
    // refused above, because that tag is then in use by the object itself.
    return Helper::PushBoolean(L, scene->AddObjectTag(tag, object->GetID()));
}

// Creates the object through the game, which keeps it in its table, and then adds it to the scene.
// The script gets a handle only when both steps worked; any failure on the way answers nil.
int AIScriptAPI_Scene_createRuntimeObject(lua_State* L)
{
    Scene* scene = SceneAt(L, 1);
    Game* game = SceneCurrentGame();
    if (!scene || !game)
        return Helper::PushNil(L);
    // An empty model name chooses an object without a model. A name that is not empty but matches
    // no model is treated as a failure and does not fall back to the empty object.
    const char* modelName = Helper::ReadString(L, 2);
    Object* object = nullptr;
    if (modelName[0] == '\0')
    {
        // No ID is chosen here: the constant is passed in place of one, as in the branch with a
        // model. The visible flag is then added to the flags the object already has, which this
        // branch does by hand and the branch with a model does not.
        object = game->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        if (object)
            object->SetFlags(object->GetFlags() | Object::kFlagVisible);
    }
    else
    {
        ObjectModelFactory* models = Kernel::GetInstance()->GetObjectModelFactory();
        // Scripts give the short name, and the factory is asked for the qualified one. A missing
        // factory ends up as a null model and answers nil below.
        ObjectModel* model = models ? models->GetObjectModel(Helper::GetQualifiedName(modelName)) : nullptr;
        if (!model)
            return Helper::PushNil(L);
        object = game->CreateRuntimeObject(model, Game::kNextRuntimeObjectID);
        // Gives back the reference that GetObjectModel handed out. It is dropped whether or not
        // the object was created, and only after the creation, so the model stays alive while the
        // game uses it.
        model->Release();
    }
    if (!object)
        return Helper::PushNil(L);
    // An object that could not join the scene is of no use to the script: it goes at
    // once rather than staying in the game's table out of every scene.
    if (!scene->AddObject(object) && object->GetScene() != scene)
    {
        // The first flag is false here, unlike in destroyRuntimeObject, because no script holds a
        // handle to this object yet. Being refused by AddObject is not enough to get here: an
        // object that is already in this scene still counts as joined.
        game->DestroyRuntimeObject(object->GetID(), false, true);
        return Helper::PushNil(L);
    }
    return PushObjectHandle(L, object);
}

// Works in three steps: the tag is removed, the object is taken out of its parent's group, and the
// game is told to destroy it. The object pointer is used in all of them, so the destruction has to
// come last.
int AIScriptAPI_Scene_destroyRuntimeObject(lua_State* L)
{
    Scene* scene = SceneAt(L, 1);
    Object* object = SceneObjectAt(L, 2);
    Game* game = SceneCurrentGame();
    // The row answers nothing, so a script is not told when a call is ignored, for instance
    // because the object was not created at run time.
    if (!scene || !object || !game || !IsRuntimeObject(object))
        return 0;
    // Taking the tag away here frees its name at once, while the object itself stays until the end
    // of the frame. A script can therefore give the same tag to a replacement in the same frame,
    // which setRuntimeObjectTag would otherwise refuse. The String copy serves the same purpose as
    // in that row.
    if (const String* tag = scene->GetObjectTag(object))
        scene->RemoveObjectTag(String(*tag));
    // Both the flag and the pointer have to say that there is a parent. An object at the top level
    // skips this block and goes straight to its destruction.
    Object* parent = object->GetParent();
    if ((object->GetFlags() & Object::kFlagHasParent) && parent)
    {
        // Detaching may drop the parent's last reference but this one.
        parent->AddRef();
        // The parent may have no group attributes, in which case there is no list to remove the
        // object from.
        if (ObjectGroupAttributes* group = parent->GetGroupAttributes())
        {
            group->RemoveSubObject(object, false);
            // A parent that has lost its last child stops being a group. With two children the
            // count falls to 1 and the group stays; with one it falls to 0 and the group
            // attributes are destroyed. The group pointer must not be used after that.
            if (group->GetSubObjectCount() == 0)
                parent->DestroyAttributes(Object::kTypeGroup);
        }
        // Pairs with the AddRef above. The parent may cease to exist here, so nothing below may
        // touch it.
        parent->Release();
    }
    // Passes the ID and not the pointer, because the game finds its runtime objects by ID.
    game->DestroyRuntimeObject(object->GetID(), true, true);
    return 0;
}

// The merged object is a new one with an ID of its own, and it joins the scene by the same rules
// as in createRuntimeObject. This row does not itself destroy the group it was given.
int AIScriptAPI_Scene_combineRuntimeObjectsGroup(lua_State* L)
{
    Scene* scene = SceneAt(L, 1);
    Object* group = SceneObjectAt(L, 2);
    Game* game = SceneCurrentGame();
    if (!scene || !group || !game || !IsRuntimeObject(group))
        return Helper::PushNil(L);
    Object* combined = game->CombineRuntimeObjectGroup(group, Game::kNextRuntimeObjectID);
    if (!combined)
        return Helper::PushNil(L);
    // As with a newly created object, a refusal by AddObject only counts when the object is not in
    // this scene afterwards. Otherwise the merged object is destroyed at once, so that it does not
    // stay in the game without a scene.
    if (!scene->AddObject(combined) && combined->GetScene() != scene)
    {
        game->DestroyRuntimeObject(combined->GetID(), false, true);
        return Helper::PushNil(L);
    }
    return PushObjectHandle(L, combined);
}

int AIScriptAPI_Scene_getObjectCount(lua_State* L)
{
    const Scene* scene = SceneAt(L, 1);
    return Helper::PushUnsigned(L, scene ? scene->GetObjectCount() : 0);
}

// Valid indexes run from 0 up to, but not including, getObjectCount. A script that creates or
// destroys objects while it walks the list should expect indexes to shift.
int AIScriptAPI_Scene_getObjectAt(lua_State* L)
{
    const Scene* scene = SceneAt(L, 1);
    const uint32_t index = Helper::ReadUnsigned(L, 2);
    if (!scene || index >= scene->GetObjectCount())
        return Helper::PushNil(L);
    return PushObjectHandle(L, scene->GetObjectAt(index));
}

// ---------------------------------------------------------------------------------
// Background, sky box, lighting, fog and post effects

int AIScriptAPI_Scene_setBackgroundColor(lua_State* L)
{
    return SetSceneColor(L, &Scene::SetBackgroundColor);
}

int AIScriptAPI_Scene_getBackgroundColor(lua_State* L)
{
    return GetSceneColor(L, &Scene::GetBackgroundColor);
}

// A name no texture has keeps the current texture.
int AIScriptAPI_Scene_setBackgroundTexture(lua_State* L)
{
    Scene* scene = SceneAt(L, 1);
    if (!scene)
        return 0;
    // Kept in a local variable so that the fetched reference lasts until after the scene has been
    // given the texture.
    const SceneTextureArgument texture(L, 2);
    // Three cases: an empty name removes the texture, a found texture replaces it, and a name that
    // is not found changes nothing. The sky box and foam rows have no such third case and pass on
    // the null.
    if (texture.IsEmpty())
        scene->SetBackgroundTexture(nullptr);
    else if (texture.Get())
        scene->SetBackgroundTexture(texture.Get());
    return 0;
}

// Offset and scale are set by separate rows, so changing one leaves the other as it was. Both take
// U as argument 2 and V as argument 3.
int AIScriptAPI_Scene_setBackgroundTextureUVOffset(lua_State* L)
{
    if (Scene* scene = SceneAt(L, 1))
        scene->SetBackgroundTextureUVOffset(Vector2(Helper::ReadFloat(L, 2), Helper::ReadFloat(L, 3)));
    return 0;
}

int AIScriptAPI_Scene_setBackgroundTextureUVScale(lua_State* L)
{
    if (Scene* scene = SceneAt(L, 1))
        scene->SetBackgroundTextureUVScale(Vector2(Helper::ReadFloat(L, 2), Helper::ReadFloat(L, 3)));
    return 0;
}

// Keeps the low 8 bits of a whole number, so values outside 0 to 255 wrap and are not clamped: 256
// becomes 0, 257 becomes 1 and -1 becomes 255. Modes, sky box faces, surface IDs and sensor IDs
// are all read this way.
uint8_t ReadSceneByte(lua_State* L, int index)
{
    return static_cast<uint8_t>(static_cast<uint32_t>(Helper::ReadSigned(L, index)) & 0xFFu);
}

// U and V are set one by one, so the texture can repeat along one axis and clamp along the other.
// The bytes are the kAddressingMode constants from the end of this code, passed on without
// translation or a range test.
int AIScriptAPI_Scene_setBackgroundTextureAddressingMode(lua_State* L)
{
    if (Scene* scene = SceneAt(L, 1))
    {
        scene->SetBackgroundTextureWrapU(ReadSceneByte(L, 2));
        scene->SetBackgroundTextureWrapV(ReadSceneByte(L, 3));
    }
    return 0;
}

// The kFilteringMode constants reach the scene unchanged, so their values have to agree with what
// the scene expects.
int AIScriptAPI_Scene_setBackgroundTextureFilteringMode(lua_State* L)
{
    if (Scene* scene = SceneAt(L, 1))
        scene->SetBackgroundTextureFilteringMode(ReadSceneByte(L, 2));
    return 0;
}

int AIScriptAPI_Scene_setSkyBoxColor(lua_State* L)
{
    return SetSceneColor(L, &Scene::SetSkyBoxColor);
}

int AIScriptAPI_Scene_getSkyBoxColor(lua_State* L)
{
    return GetSceneColor(L, &Scene::GetSkyBoxColor);
}

// A name no texture has clears the face.
int AIScriptAPI_Scene_setSkyBoxFaceMap(lua_State* L)
{
    Scene* scene = SceneAt(L, 1);
    if (!scene)
        return 0;
    const SceneTextureArgument texture(L, 3);
    // The script's faces: front, right, back, left, top, bottom.
    static constexpr Scene::SkyBoxFace kScriptFaces[] = {Scene::kSkyBoxNegativeZ, Scene::kSkyBoxPositiveX,
                                                         Scene::kSkyBoxPositiveZ, Scene::kSkyBoxNegativeX,
                                                         Scene::kSkyBoxPositiveY, Scene::kSkyBoxNegativeY};
    // The face is an index into the table above, in the order of the kSkyBoxFace constants. For
    // kSkyBoxFaceTop, which is 4, the scene's face is kSkyBoxPositiveY. A face of 6 or more is
    // ignored; since the number is cut to a byte first, 256 would count as 0, the front.
    const uint8_t face = ReadSceneByte(L, 2);
    if (face < sizeof(kScriptFaces) / sizeof(kScriptFaces[0]))
        scene->SetSkyBoxTexture(kScriptFaces[face], texture.Get());
    return 0;
}

int AIScriptAPI_Scene_setAmbientColor(lua_State* L)
{
    return SetSceneColor(L, &Scene::SetAmbientColor);
}

int AIScriptAPI_Scene_getAmbientColor(lua_State* L)
{
    return GetSceneColor(L, &Scene::GetAmbientColor);
}

int AIScriptAPI_Scene_setShadowAmbientColor(lua_State* L)
{
    return SetSceneColor(L, &Scene::SetShadowAmbientColor);
}

int AIScriptAPI_Scene_getShadowAmbientColor(lua_State* L)
{
    return GetSceneColor(L, &Scene::GetShadowAmbientColor);
}

// The usual pair of float rows: the setter ignores a missing scene, and the getter answers 0 for
// it. The rows below follow this pattern unless noted.
int AIScriptAPI_Scene_setFogDensity(lua_State* L)
{
    return SetSceneFloat(L, &Scene::SetFogDensity);
}

int AIScriptAPI_Scene_getFogDensity(lua_State* L)
{
    return GetSceneFloat(L, &Scene::GetFogDensity);
}

int AIScriptAPI_Scene_setFogColor(lua_State* L)
{
    return SetSceneColor(L, &Scene::SetFogColor);
}

int AIScriptAPI_Scene_getFogColor(lua_State* L)
{
    return GetSceneColor(L, &Scene::GetFogColor);
}

// The table passed here is the only thing that sets the levels, saturation and monochrome rows
// apart. Both rows of a pair must pass the same table, or a script would read back another effect
// than the one it set.
int AIScriptAPI_Scene_setColorLevels(lua_State* L)
{
    return SetScenePostEffect(L, kSceneLevels);
}

int AIScriptAPI_Scene_getColorLevels(lua_State* L)
{
    return GetScenePostEffect(L, kSceneLevels);
}

int AIScriptAPI_Scene_setColorSaturation(lua_State* L)
{
    return SetScenePostEffect(L, kSceneSaturation);
}

int AIScriptAPI_Scene_getColorSaturation(lua_State* L)
{
    return GetScenePostEffect(L, kSceneSaturation);
}

// Contrast is a single value with no separate red, green and blue, so it uses the plain float
// helper and not the table of four used by levels and saturation.
int AIScriptAPI_Scene_setColorContrast(lua_State* L)
{
    return SetSceneFloat(L, &Scene::SetContrastMaster);
}

int AIScriptAPI_Scene_getColorContrast(lua_State* L)
{
    return GetSceneFloat(L, &Scene::GetContrastMaster);
}

int AIScriptAPI_Scene_setMonochromeFilter(lua_State* L)
{
    return SetScenePostEffect(L, kSceneMonochrome);
}

int AIScriptAPI_Scene_getMonochromeFilter(lua_State* L)
{
    return GetScenePostEffect(L, kSceneMonochrome);
}

// What scripts call bloom intensity is set through the scene's SetBloomExposure and read through
// GetBloomIntensity. The two names belong to the same script value.
int AIScriptAPI_Scene_setBloomIntensity(lua_State* L)
{
    return SetSceneFloat(L, &Scene::SetBloomExposure);
}

int AIScriptAPI_Scene_getBloomIntensity(lua_State* L)
{
    return GetSceneFloat(L, &Scene::GetBloomIntensity);
}

int AIScriptAPI_Scene_setBloomThreshold(lua_State* L)
{
    return SetSceneFloat(L, &Scene::SetBloomThreshold);
}

int AIScriptAPI_Scene_getBloomThreshold(lua_State* L)
{
    return GetSceneFloat(L, &Scene::GetBloomThreshold);
}

int AIScriptAPI_Scene_setBloomColoring(lua_State* L)
{
    return SetSceneFloat(L, &Scene::SetBloomColoring);
}

int AIScriptAPI_Scene_getBloomColoring(lua_State* L)
{
    return GetSceneFloat(L, &Scene::GetBloomColoring);
}

int AIScriptAPI_Scene_setBloomMotionBlurFactor(lua_State* L)
{
    return SetSceneFloat(L, &Scene::SetBloomMotionBlur);
}

int AIScriptAPI_Scene_getBloomMotionBlurFactor(lua_State* L)
{
    return GetSceneFloat(L, &Scene::GetBloomMotionBlur);
}

int AIScriptAPI_Scene_setPerPixelLightingMinScreenSize(lua_State* L)
{
    return SetSceneFloat(L, &Scene::SetPerPixelLightingMinScreenSize);
}

int AIScriptAPI_Scene_getPerPixelLightingMinScreenSize(lua_State* L)
{
    return GetSceneFloat(L, &Scene::GetPerPixelLightingMinScreenSize);
}

int AIScriptAPI_Scene_setNormalMappingMinScreenSize(lua_State* L)
{
    return SetSceneFloat(L, &Scene::SetNormalMappingMinScreenSize);
}

int AIScriptAPI_Scene_getNormalMappingMinScreenSize(lua_State* L)
{
    return GetSceneFloat(L, &Scene::GetNormalMappingMinScreenSize);
}

int AIScriptAPI_Scene_setNormalMappingFadeScreenSize(lua_State* L)
{
    return SetSceneFloat(L, &Scene::SetNormalMappingFadeScreenSize);
}

int AIScriptAPI_Scene_getNormalMappingFadeScreenSize(lua_State* L)
{
    return GetSceneFloat(L, &Scene::GetNormalMappingFadeScreenSize);
}

int AIScriptAPI_Scene_setSpecularLightingMinScreenSize(lua_State* L)
{
    return SetSceneFloat(L, &Scene::SetSpecularLightingMinScreenSize);
}

int AIScriptAPI_Scene_getSpecularLightingMinScreenSize(lua_State* L)
{
    return GetSceneFloat(L, &Scene::GetSpecularLightingMinScreenSize);
}

int AIScriptAPI_Scene_setSpecularLightingFadeScreenSize(lua_State* L)
{
    return SetSceneFloat(L, &Scene::SetSpecularLightingFadeScreenSize);
}

int AIScriptAPI_Scene_getSpecularLightingFadeScreenSize(lua_State* L)
{
    return GetSceneFloat(L, &Scene::GetSpecularLightingFadeScreenSize);
}

int AIScriptAPI_Scene_setDynamicShadowsFadeDistance(lua_State* L)
{
    return SetSceneFloat(L, &Scene::SetDynamicShadowsFadeDistance);
}

// Without a scene the answer is FLT_MAX and not 0: as a distance it reads as "no limit", where 0
// would say that shadows fade out right at the viewer.
int AIScriptAPI_Scene_getDynamicShadowsFadeDistance(lua_State* L)
{
    return GetSceneFloat(L, &Scene::GetDynamicShadowsFadeDistance, FLT_MAX);
}

int AIScriptAPI_Scene_setDynamicShadowsMaxDistance(lua_State* L)
{
    return SetSceneFloat(L, &Scene::SetDynamicShadowsMaxDistance);
}

// Uses FLT_MAX for the same reason as the fade distance, which also keeps the two answers equal
// when there is no scene.
int AIScriptAPI_Scene_getDynamicShadowsMaxDistance(lua_State* L)
{
    return GetSceneFloat(L, &Scene::GetDynamicShadowsMaxDistance, FLT_MAX);
}

// ---------------------------------------------------------------------------------
// Ocean

// The ocean of the scene handle at index while there is one, else null.
SceneOcean* LiveOceanAt(lua_State* L, int index)
{
    // The gate for rows that need water to exist: surface colour, its factor and distance, and the
    // height and normal queries. The scene's ocean settings are there in any case, so the test is
    // on HasOcean and not on a pointer.
    Scene* scene = SceneAt(L, index);
    return scene && scene->GetOcean().HasOcean() ? &scene->GetOcean() : nullptr;
}

// Keeps the low 16 bits, in the manner of ReadSceneByte: 65536 becomes 0, 70000 becomes 4464 and
// -1 becomes 65535.
uint16_t ReadSceneLow16(lua_State* L, int index)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(Helper::ReadSigned(L, index)) & 0xFFFFu);
}

// All three sizes are read as whole numbers from 0 to 65535. The last two become floats only
// afterwards, so a fraction in the unit size or the tiling does not survive. Whether the grid size
// is usable is not tested here; the script learns it from CreateOcean's answer.
int AIScriptAPI_Scene_createOcean(lua_State* L)
{
    Scene* scene = SceneAt(L, 1);
    if (!scene)
        return Helper::PushBoolean(L, false);
    return Helper::PushBoolean(L, scene->CreateOcean(ReadSceneLow16(L, 2), float(ReadSceneLow16(L, 3)),
                                                     float(ReadSceneLow16(L, 4))));
}

int AIScriptAPI_Scene_destroyOcean(lua_State* L)
{
    if (Scene* scene = SceneAt(L, 1))
        scene->DestroyOcean(false);
    return 0;
}

// Goes to the ocean settings and not to the scene, because the member pointer belongs to
// SceneOcean. No live ocean is needed, so a script may set the waves up before it creates the
// water.
int AIScriptAPI_Scene_setOceanWavesAmplitude(lua_State* L)
{
    return SetSceneFloat(L, &SceneOcean::SetWavesAmplitude);
}

int AIScriptAPI_Scene_getOceanWavesAmplitude(lua_State* L)
{
    return GetSceneFloat(L, &SceneOcean::GetWavesAmplitude);
}

int AIScriptAPI_Scene_setOceanWavesMeanHeight(lua_State* L)
{
    return SetSceneFloat(L, &SceneOcean::SetMeanHeight);
}

int AIScriptAPI_Scene_getOceanWavesMeanHeight(lua_State* L)
{
    return GetSceneFloat(L, &SceneOcean::GetMeanHeight);
}

int AIScriptAPI_Scene_setOceanWavesFrequency(lua_State* L)
{
    return SetSceneFloat(L, &SceneOcean::SetWavesFrequency);
}

int AIScriptAPI_Scene_getOceanWavesFrequency(lua_State* L)
{
    return GetSceneFloat(L, &SceneOcean::GetWavesFrequency);
}

int AIScriptAPI_Scene_setOceanUnderwaterFogDensity(lua_State* L)
{
    return SetSceneFloat(L, &SceneOcean::SetOceanUnderwaterFogDensity);
}

int AIScriptAPI_Scene_getOceanUnderwaterFogDensity(lua_State* L)
{
    return GetSceneFloat(L, &SceneOcean::GetOceanUnderwaterFogDensity);
}

// Written out because the colour helper only takes members of Scene. Like the float settings, it
// works without a live ocean, and the colour is stored with alpha 255.
int AIScriptAPI_Scene_setOceanUnderwaterFogColor(lua_State* L)
{
    if (Scene* scene = SceneAt(L, 1))
        scene->GetOcean().SetOceanUnderwaterFogColor(ReadSceneColor(L, 2));
    return 0;
}

int AIScriptAPI_Scene_getOceanUnderwaterFogColor(lua_State* L)
{
    const Scene* scene = SceneAt(L, 1);
    return PushSceneColor(L, scene ? scene->GetOcean().GetOceanUnderwaterFogColor() : GFXColor(0));
}

// The surface colour and its factor share the reflection colour: red, green and blue
// are the colour, alpha the factor.
int AIScriptAPI_Scene_setOceanSurfaceColor(lua_State* L)
{
    if (SceneOcean* ocean = LiveOceanAt(L, 1))
    {
        // The factor sits in the alpha byte, so it is read first and merged back under the new
        // colour. With 0x11223380 stored, setting red gives 0xFF000080: the factor 0x80 survives.
        // Passing on the colour as read would reset the factor to 255.
        const uint32_t alpha = ocean->GetOceanSurfaceColor().GetRGBA() & 0xFFu;
        ocean->SetOceanReflectionColor(GFXColor((ReadSceneColor(L, 2).GetRGBA() & ~0xFFu) | alpha));
    }
    return 0;
}

// Only the colour is pushed; the factor in the alpha byte has its own getter. Without a live ocean
// the answer is black.
int AIScriptAPI_Scene_getOceanSurfaceColor(lua_State* L)
{
    const SceneOcean* ocean = LiveOceanAt(L, 1);
    return PushSceneColor(L, ocean ? ocean->GetOceanSurfaceColor() : GFXColor(0));
}

int AIScriptAPI_Scene_setOceanSurfaceColorFactor(lua_State* L)
{
    SceneOcean* ocean = LiveOceanAt(L, 1);
    if (!ocean)
        return 0;
    const float factor = Helper::ReadFloat(L, 2);
    // Clamps to 0..1 before converting, since turning a negative or too large float into an
    // unsigned integer is undefined in C++. A NaN fails both tests and leaves 0. The product is
    // cut, not rounded: 0.5 gives 127.5, stored as 127, which reads back as about 0.498.
    uint32_t alpha = 0;
    if (factor >= 1.0f)
        alpha = 255;
    else if (factor > 0.0f)
        alpha = static_cast<uint32_t>(factor * 255.0f);
    // The mirror of setOceanSurfaceColor: here red, green and blue are kept and only the alpha
    // byte is replaced. The two rows can therefore be called in either order.
    ocean->SetOceanReflectionColor(GFXColor((ocean->GetOceanSurfaceColor().GetRGBA() & ~0xFFu) | alpha));
    return 0;
}

int AIScriptAPI_Scene_getOceanSurfaceColorFactor(lua_State* L)
{
    const SceneOcean* ocean = LiveOceanAt(L, 1);
    // No live ocean counts as a factor of 0, meaning that no surface colour shows.
    const uint32_t alpha = ocean ? ocean->GetOceanSurfaceColor().GetRGBA() & 0xFFu : 0;
    return Helper::PushNumber(L, float(alpha) * kSceneByteToUnit);
}

int AIScriptAPI_Scene_setOceanSurfaceColorMaxDistance(lua_State* L)
{
    if (SceneOcean* ocean = LiveOceanAt(L, 1))
        ocean->SetSurfaceColorMaxDistance(Helper::ReadFloat(L, 2));
    return 0;
}

int AIScriptAPI_Scene_getOceanSurfaceColorMaxDistance(lua_State* L)
{
    const SceneOcean* ocean = LiveOceanAt(L, 1);
    return Helper::PushNumber(L, ocean ? ocean->GetSurfaceColorMaxDistance() : 0.0f);
}

// The point is given as two horizontal coordinates, arguments 2 and 3. Without an ocean the answer
// is 0, which is also a possible water height, so a script cannot tell the two apart from this
// value alone.
int AIScriptAPI_Scene_getOceanHeight(lua_State* L)
{
    const SceneOcean* ocean = LiveOceanAt(L, 1);
    return Helper::PushNumber(
        L, ocean ? ocean->GetOceanHeightAtPoint(Helper::ReadFloat(L, 2), Helper::ReadFloat(L, 3)) : 0.0f);
}

// Without an ocean the normal points straight up, so scripts that align objects to the water get a
// usable direction and not a zero vector.
int AIScriptAPI_Scene_getOceanNormal(lua_State* L)
{
    const SceneOcean* ocean = LiveOceanAt(L, 1);
    return PushSceneVector(L, ocean ? ocean->GetOceanNormalAtPoint(Helper::ReadFloat(L, 2), Helper::ReadFloat(L, 3))
                                    : Vector3(0.0f, 1.0f, 0.0f));
}

// An empty name, or one no texture has, removes the foam map.
int AIScriptAPI_Scene_setOceanFoamMap(lua_State* L)
{
    // The temporary texture argument lives until the end of the whole statement, so its reference
    // is still held while the ocean takes the texture. This row needs a scene but no live ocean.
    if (Scene* scene = SceneAt(L, 1))
        scene->GetOcean().SetOceanFoamMap(SceneTextureArgument(L, 2).Get());
    return 0;
}

int AIScriptAPI_Scene_setOceanFoamMapTiling(lua_State* L)
{
    return SetSceneFloat(L, &SceneOcean::SetOceanFoamMapTiling);
}

int AIScriptAPI_Scene_getOceanFoamMapTiling(lua_State* L)
{
    return GetSceneFloat(L, &SceneOcean::GetOceanFoamMapTiling);
}

int AIScriptAPI_Scene_setOceanNormalMapTiling(lua_State* L)
{
    return SetSceneFloat(L, &SceneOcean::SetOceanNormalMapTiling);
}

int AIScriptAPI_Scene_getOceanNormalMapTiling(lua_State* L)
{
    return GetSceneFloat(L, &SceneOcean::GetOceanNormalMapTiling);
}

int AIScriptAPI_Scene_setOceanReflectionNoiseScale(lua_State* L)
{
    return SetSceneFloat(L, &SceneOcean::SetReflectionNoiseScale);
}

int AIScriptAPI_Scene_getOceanReflectionNoiseScale(lua_State* L)
{
    return GetSceneFloat(L, &SceneOcean::GetReflectionNoiseScale);
}

int AIScriptAPI_Scene_setOceanRefractionNoiseScale(lua_State* L)
{
    return SetSceneFloat(L, &SceneOcean::SetRefractionNoiseScale);
}

int AIScriptAPI_Scene_getOceanRefractionNoiseScale(lua_State* L)
{
    return GetSceneFloat(L, &SceneOcean::GetRefractionNoiseScale);
}

int AIScriptAPI_Scene_setOceanFresnelPower(lua_State* L)
{
    return SetSceneFloat(L, &SceneOcean::SetFresnelPower);
}

int AIScriptAPI_Scene_getOceanFresnelPower(lua_State* L)
{
    return GetSceneFloat(L, &SceneOcean::GetFresnelPower);
}

int AIScriptAPI_Scene_setOceanFresnelBias(lua_State* L)
{
    return SetSceneFloat(L, &SceneOcean::SetFresnelBias);
}

int AIScriptAPI_Scene_getOceanFresnelBias(lua_State* L)
{
    return GetSceneFloat(L, &SceneOcean::GetFresnelBias);
}

// The script's reflector bias is the ocean's reflector offset; only the names differ, and the
// value is passed through unchanged.
int AIScriptAPI_Scene_setOceanReflectorBias(lua_State* L)
{
    return SetSceneFloat(L, &SceneOcean::SetOceanReflectorOffset);
}

int AIScriptAPI_Scene_getOceanReflectorBias(lua_State* L)
{
    return GetSceneFloat(L, &SceneOcean::GetOceanReflectorOffset);
}

// ---------------------------------------------------------------------------------
// Ray queries

// The ray of arguments 2 to 8: the segment from P to P + D x length, D as given.
struct SceneRayArguments
{
    // Runs from the origin to the origin plus direction times length. The direction is not
    // normalised, so its own length stretches the segment: (0, 0, 2) with length 10 gives a
    // segment of 20 units.
    Ray3 oSegment;
    // The length as the script gave it, which equals the segment's length only for a unit
    // direction. The sensor and terrain rows compare hit distances with this number.
    float fLength = 0.0f;
};

// Reads by fixed positions, so a row that uses it must have the scene as argument 1 and the ray in
// arguments 2 to 8; extra filters start at 9. A negative length is not refused and turns the
// segment round.
SceneRayArguments ReadSceneRay(lua_State* L)
{
    const Vector3 origin(Helper::ReadFloat(L, 2), Helper::ReadFloat(L, 3), Helper::ReadFloat(L, 4));
    const Vector3 direction(Helper::ReadFloat(L, 5), Helper::ReadFloat(L, 6), Helper::ReadFloat(L, 7));
    SceneRayArguments ray;
    ray.fLength = Helper::ReadFloat(L, 8);
    ray.oSegment = Ray3(origin, origin + direction * ray.fLength);
    return ray;
}

// Null either when the handle gives no scene or when the scene has no dynamics manager. The
// callers treat both alike: a ray misses, a setter does nothing and a getter answers its default.
SceneDynamicsManager* SceneDynamicsAt(lua_State* L, int index)
{
    const Scene* scene = SceneAt(L, index);
    return scene ? scene->GetDynamicsManager() : nullptr;
}

// A collider hit (rows 84 to 87 and 120).
struct SceneColliderHit
{
    // The members start as "no hit" and are meant to be read only after a search has answered
    // true.
    Object* pObject = nullptr;
    Vector3 vPoint;
    Vector3 vNormal;
    float fDistance = 0.0f;
    // Filled only by the search over all surfaces. A search for one given ID leaves it at 0, which
    // is why those rows do not push it.
    uint8_t iSurfaceID = 0;
};

// The nearest hit among the colliders, only on surfaces of surfaceID when given.
bool LaunchSceneColliderRay(lua_State* L, const uint8_t* surfaceID, SceneColliderHit& hit)
{
    const SceneRayArguments ray = ReadSceneRay(L);
    SceneDynamicsManager* dynamics = SceneDynamicsAt(L, 1);
    if (!dynamics)
        return false;
    // The filter is a pointer because every byte value, 0 included, can be a surface ID; null is
    // the only way left to say "any surface".
    if (surfaceID)
        return dynamics->LaunchRayOnObjectStaticGeomWithSurfaceID(ray.oSegment, hit.pObject, hit.vPoint, hit.vNormal,
                                                                  hit.fDistance, *surfaceID);
    return dynamics->LaunchRayOnObjectStaticGeom(ray.oSegment, hit.pObject, hit.vPoint, hit.vNormal, hit.fDistance,
                                                 hit.iSurfaceID);
}

// The answer of a missed ray: nil, then zeros.
int PushSceneMiss(lua_State* L, int zeros)
{
    // The number of zeros has to equal the numbers that the same row pushes after the object on a
    // hit, so that scripts always receive the same count. getFirstHitCollider has a distance and a
    // surface ID, hence 2; its Ex row adds a point and a normal, hence 8.
    Helper::PushNil(L);
    return PushZeros(L, zeros) + 1;
}

// Adds up what each push reports, so the result stays right for any mix of the two flags. With
// both set it is 1 + 1 + 1 + 3 + 3 = 9 values, in the order the function table announces: object,
// distance, surface ID, point, normal.
int PushSceneColliderHit(lua_State* L, const SceneColliderHit& hit, bool withSurfaceID, bool withPoint)
{
    int pushed = PushObjectHandle(L, hit.pObject);
    pushed += Helper::PushNumber(L, hit.fDistance);
    if (withSurfaceID)
        pushed += Helper::PushUnsigned(L, hit.iSurfaceID);
    if (withPoint)
    {
        pushed += PushSceneVector(L, hit.vPoint);
        pushed += PushSceneVector(L, hit.vNormal);
    }
    return pushed;
}

// The four collider rows run the same search and differ in two ways: whether a surface ID filters
// the hits, and whether the point and normal are reported.
int AIScriptAPI_Scene_getFirstHitCollider(lua_State* L)
{
    SceneColliderHit hit;
    if (!LaunchSceneColliderRay(L, nullptr, hit))
        return PushSceneMiss(L, 2);
    return PushSceneColliderHit(L, hit, true, false);
}

int AIScriptAPI_Scene_getFirstHitColliderEx(lua_State* L)
{
    SceneColliderHit hit;
    if (!LaunchSceneColliderRay(L, nullptr, hit))
        return PushSceneMiss(L, 8);
    return PushSceneColliderHit(L, hit, true, true);
}

int AIScriptAPI_Scene_getFirstHitColliderWithID(lua_State* L)
{
    SceneColliderHit hit;
    // Kept in a local variable because the search takes the address of the ID. Argument 9 is the
    // first one after the ray.
    const uint8_t surfaceID = ReadSceneByte(L, 9);
    if (!LaunchSceneColliderRay(L, &surfaceID, hit))
        return PushSceneMiss(L, 1);
    return PushSceneColliderHit(L, hit, false, false);
}

int AIScriptAPI_Scene_getFirstHitColliderWithIDEx(lua_State* L)
{
    SceneColliderHit hit;
    const uint8_t surfaceID = ReadSceneByte(L, 9);
    // The surface ID is left out of the answer, as the script already knows it. That leaves a
    // distance, a point and a normal, so a miss has 7 zeros.
    if (!LaunchSceneColliderRay(L, &surfaceID, hit))
        return PushSceneMiss(L, 7);
    return PushSceneColliderHit(L, hit, false, true);
}

// The sensor test answers the squared distance; a hit beyond the ray's length misses.
struct SceneSensorHit
{
    Object* pObject = nullptr;
    // Holds the plain distance, after the square root has been taken, and not the squared one that
    // the scene answers.
    float fDistance = 0.0f;
    // The search for a single ID does not fill this in, so it stays 0 there and that row leaves it
    // out.
    uint8_t iSensorID = 0;
};

// Which of the scene's sensor searches a row asks.
enum class SceneSensorSearch
{
    // Takes every sensor; the bounds passed along with it are not looked at.
    kAny,
    kWithID,
    kWithIDInRange,
};

// The scene's sensor search over the ray of the arguments; lowest and highest bound the
// sensor IDs that count (kWithID: lowest alone).
bool LaunchSceneSensorRay(lua_State* L, SceneSensorSearch search, uint8_t lowest, uint8_t highest,
                          SceneSensorHit& hit)
{
    const SceneRayArguments ray = ReadSceneRay(L);
    const Scene* scene = SceneAt(L, 1);
    if (!scene)
        return false;
    // The scene answers the square of the distance, so it goes into a variable of its own and
    // never reaches the hit unconverted.
    float squared = 0.0f;
    bool found = false;
    switch (search)
    {
    case SceneSensorSearch::kAny:
        found = scene->GetFirstHitSensorObject(ray.oSegment, hit.pObject, squared, hit.iSensorID);
        break;
    case SceneSensorSearch::kWithID:
        found = scene->GetFirstHitSensorObjectWithID(ray.oSegment, hit.pObject, squared, lowest);
        break;
    case SceneSensorSearch::kWithIDInRange:
        found = scene->GetFirstHitSensorObjectWithIDInRange(ray.oSegment, hit.pObject, squared, hit.iSensorID, lowest,
                                                             highest);
        break;
    }
    if (!found)
        return false;
    // A squared distance of 25 is reported as 5. The root is also needed for the test below, which
    // compares with a plain length.
    hit.fDistance = std::sqrt(squared);
    // A hit has to name an object and lie within the length given. With direction (0, 0, 2) and
    // length 10 the segment reaches 20 units, but a sensor at 15 is still a miss because 15 is
    // more than 10. On a miss the hit may be partly filled, so callers must not use it.
    return hit.pObject && !(hit.fDistance > ray.fLength);
}

// Pushes 3 values with the sensor ID and 2 without. The matching misses push nil with 2 zeros or
// with 1, so the counts agree.
int PushSceneSensorHit(lua_State* L, const SceneSensorHit& hit, bool withSensorID)
{
    PushObjectHandle(L, hit.pObject);
    Helper::PushNumber(L, hit.fDistance);
    return withSensorID ? Helper::PushUnsigned(L, hit.iSensorID) + 2 : 2;
}

// The range 0 to 0xFF covers every sensor ID, but the kind of search chosen here does not use it.
int AIScriptAPI_Scene_getFirstHitSensor(lua_State* L)
{
    SceneSensorHit hit;
    if (!LaunchSceneSensorRay(L, SceneSensorSearch::kAny, 0, 0xFF, hit))
        return PushSceneMiss(L, 2);
    return PushSceneSensorHit(L, hit, true);
}

// The ID is passed as both bounds, though this search only uses the lowest. As it is read as a
// byte, 257 looks for sensor 1.
int AIScriptAPI_Scene_getFirstHitSensorWithID(lua_State* L)
{
    const uint8_t sensorID = ReadSceneByte(L, 9);
    SceneSensorHit hit;
    if (!LaunchSceneSensorRay(L, SceneSensorSearch::kWithID, sensorID, sensorID, hit))
        return PushSceneMiss(L, 1);
    return PushSceneSensorHit(L, hit, false);
}

// Arguments 9 and 10 are the lowest and highest ID. They are handed on as given, without a test
// here that the first is not above the second. The ID found is reported, since several IDs can
// match.
int AIScriptAPI_Scene_getFirstHitSensorWithIDInRange(lua_State* L)
{
    SceneSensorHit hit;
    if (!LaunchSceneSensorRay(L, SceneSensorSearch::kWithIDInRange, ReadSceneByte(L, 9), ReadSceneByte(L, 10), hit))
        return PushSceneMiss(L, 2);
    return PushSceneSensorHit(L, hit, true);
}

// The first answer is a chunk number and not a handle. Chunk 0 is a valid answer, so a miss is
// told by nil in that place.
int AIScriptAPI_Scene_getFirstHitTerrainChunk(lua_State* L)
{
    const SceneRayArguments ray = ReadSceneRay(L);
    SceneDynamicsManager* dynamics = SceneDynamicsAt(L, 1);
    uint32_t chunk = 0;
    Vector3 point;
    Vector3 normal;
    float distance = 0.0f;
    uint8_t surfaceID = 0;
    // The order of the tests matters: the launch must not run without a manager, and the distance
    // is only filled in by the launch. Unlike the sensor search, this one is compared without a
    // square root.
    if (!dynamics || !dynamics->LaunchRayOnTerrainStaticGeom(ray.oSegment, chunk, point, normal, distance, surfaceID) ||
        distance > ray.fLength)
        return PushSceneMiss(L, 2);
    Helper::PushUnsigned(L, chunk);
    Helper::PushNumber(L, distance);
    return Helper::PushUnsigned(L, surfaceID) + 2;
}

// Uses the same collider search as getFirstHitCollider but answers in another form: a boolean
// first, then point, normal and distance. The object and the surface ID are not reported.
int AIScriptAPI_Scene_launchRay(lua_State* L)
{
    SceneColliderHit hit;
    if (!LaunchSceneColliderRay(L, nullptr, hit))
        {
        // Takes false where the other rows have nil, then 7 zeros for point, normal and distance:
        // 8 values, just as on a hit.
        Helper::PushBoolean(L, false);
        return PushZeros(L, 7) + 1;
    }
    Helper::PushBoolean(L, true);
    PushSceneVector(L, hit.vPoint);
    PushSceneVector(L, hit.vNormal);
    return Helper::PushNumber(L, hit.fDistance) + 7;
}

// ---------------------------------------------------------------------------------
// Terrain and vegetation

Terrain* SceneTerrainAt(lua_State* L, int index)
{
    // A scene may have no terrain, so null has two causes here and callers treat them alike.
    const Scene* scene = SceneAt(L, index);
    return scene ? scene->GetTerrain() : nullptr;
}

// The vegetation layer of the index at argument 2, or null.
TerrainVegetationLayer* SceneVegetationLayerAt(lua_State* L)
{
    // Argument 1 is the scene and argument 2 the layer. An index at or past the layer count gives
    // null before the terrain is asked for the layer, so rows using this helper ignore a wrong
    // index without an error.
    Terrain* terrain = SceneTerrainAt(L, 1);
    const uint32_t index = Helper::ReadUnsigned(L, 2);
    return terrain && index < terrain->GetVegetationLayerCount() ? terrain->GetVegetationLayerAt(index) : nullptr;
}

// Answers nil where there is no terrain or the terrain has no height at the point. 0 would be a
// valid height, so it cannot stand for "none"; scripts have to test for nil before doing
// arithmetic.
int AIScriptAPI_Scene_getTerrainHeight(lua_State* L)
{
    const Terrain* terrain = SceneTerrainAt(L, 1);
    float height = 0.0f;
    if (!terrain || !terrain->GetHeight(Helper::ReadFloat(L, 2), Helper::ReadFloat(L, 3), height))
        return Helper::PushNil(L);
    return Helper::PushNumber(L, height);
}

int AIScriptAPI_Scene_getTerrainNormal(lua_State* L)
{
    const Terrain* terrain = SceneTerrainAt(L, 1);
    // Up where the terrain answers nothing: GetNormal leaves the vector as it is.
    Vector3 normal(0.0f, 1.0f, 0.0f);
    // The test on the terrain only guards the call: without one the vector keeps its upward start
    // value, so the row always pushes three numbers.
    if (terrain)
        terrain->GetNormal(Helper::ReadFloat(L, 2), Helper::ReadFloat(L, 3), normal);
    return PushSceneVector(L, normal);
}

// The -1 lies outside the 0 to 1 range of loading progress, so a script can tell a scene without
// terrain from a terrain that has not begun to load.
int AIScriptAPI_Scene_getTerrainStatus(lua_State* L)
{
    const Terrain* terrain = SceneTerrainAt(L, 1);
    return Helper::PushNumber(L, terrain ? terrain->GetLoadingProgress() : -1.0f);
}

int AIScriptAPI_Scene_setTerrainTextureFilteringMode(lua_State* L)
{
    if (Terrain* terrain = SceneTerrainAt(L, 1))
        terrain->SetTextureFilteringMode(ReadSceneByte(L, 2));
    return 0;
}

int AIScriptAPI_Scene_setTerrainLODSwitchThreshold(lua_State* L)
{
    if (Terrain* terrain = SceneTerrainAt(L, 1))
        terrain->SetNodeScreenSizeThreshold(Helper::ReadFloat(L, 2));
    return 0;
}

int AIScriptAPI_Scene_setTerrainVegetationLayerMaxVisibleInstances(lua_State* L)
{
    if (TerrainVegetationLayer* layer = SceneVegetationLayerAt(L))
        layer->SetMaxVisibleInstances(Helper::ReadUnsigned(L, 3));
    return 0;
}

// The script says visible, while the layer stores hidden, so the boolean is turned round.
int AIScriptAPI_Scene_setTerrainVegetationLayerVisible(lua_State* L)
{
    if (TerrainVegetationLayer* layer = SceneVegetationLayerAt(L))
        layer->SetHidden(!Helper::ReadBoolean(L, 3));
    return 0;
}

// The filtering mode is set through the terrain by index and not on the layer object. That is why
// the row repeats the range test and does not use SceneVegetationLayerAt.
int AIScriptAPI_Scene_setTerrainVegetationLayerTextureFilteringMode(lua_State* L)
{
    Terrain* terrain = SceneTerrainAt(L, 1);
    const uint32_t index = Helper::ReadUnsigned(L, 2);
    if (terrain && index < terrain->GetVegetationLayerCount())
        terrain->SetVegetationLayerGrassTextureFilteringModeAt(index, ReadSceneByte(L, 3));
    return 0;
}

int AIScriptAPI_Scene_getTerrainVegetationLayerCount(lua_State* L)
{
    const Terrain* terrain = SceneTerrainAt(L, 1);
    return Helper::PushUnsigned(L, terrain ? terrain->GetVegetationLayerCount() : 0);
}

// ---------------------------------------------------------------------------------
// Physics stepping and pause

int AIScriptAPI_Scene_setDynamicsTimeStep(lua_State* L)
{
    if (SceneDynamicsManager* dynamics = SceneDynamicsAt(L, 1))
        dynamics->SetFixedTimeStep(Helper::ReadFloat(L, 2));
    return 0;
}

int AIScriptAPI_Scene_getDynamicsTimeStep(lua_State* L)
{
    const SceneDynamicsManager* dynamics = SceneDynamicsAt(L, 1);
    // Without a physics manager the row answers the manager's own default and not 0, so a script
    // that divides by the time step does not divide by zero on a scene without physics.
    return Helper::PushNumber(L, dynamics ? dynamics->GetFixedTimeStep() : SceneDynamicsManager::kDefaultFixedTimeStep);
}

// The number is passed on as read; nothing in this row limits it to the range that the function
// table mentions.
int AIScriptAPI_Scene_setDynamicsIterationsPerStep(lua_State* L)
{
    if (SceneDynamicsManager* dynamics = SceneDynamicsAt(L, 1))
        dynamics->SetIterationsPerStep(Helper::ReadUnsigned(L, 2));
    return 0;
}

int AIScriptAPI_Scene_getDynamicsIterationsPerStep(lua_State* L)
{
    const SceneDynamicsManager* dynamics = SceneDynamicsAt(L, 1);
    // Follows getDynamicsTimeStep in answering the manager's default when there is none.
    return Helper::PushUnsigned(L, dynamics ? dynamics->GetIterationsPerStep()
                                            : SceneDynamicsManager::kDefaultIterationsPerStep);
}

int AIScriptAPI_Scene_setPaused(lua_State* L)
{
    if (Scene* scene = SceneAt(L, 1))
        scene->SetPaused(Helper::ReadBoolean(L, 2));
    return 0;
}
} // namespace

// Stands outside the unnamed namespace so that other code can refer to it. The functions above are
// private to this code and reach the engine through the function table.
AIScriptAPI_Scene oAIScriptAPI_Scene;

// Each table ends with a row of zeros.
const ScriptAPIPackage::FunctionDesc AIScriptAPI_Scene::_aTheFunctions[] = {
    {"getName", AIScriptAPI_Scene_getName, "sName", "hScene", "The scene's name", 0},
    {"getUserCount", AIScriptAPI_Scene_getUserCount, "nCount", "hScene", "The number of users in the scene", 0},
    {"getUserAt", AIScriptAPI_Scene_getUserAt, "hUser", "hScene, nIndex",
     "A user of the scene, counted from 0 in ascending ID order", 0},
    {"sendEventToAllUsers", AIScriptAPI_Scene_sendEventToAllUsers, "", "hScene, sAIModel, sEvent, ...",
     "Sends an event to the named user AI of every user in the scene", 0},
    {"getTaggedObjectCount", AIScriptAPI_Scene_getTaggedObjectCount, "nCount", "hScene",
     "The number of tags of the scene", 0},
    {"getTaggedObjectAt", AIScriptAPI_Scene_getTaggedObjectAt, "hObject", "hScene, nIndex",
     "The object of a tag, counted from 0, shorter tags first", 0},
    {"getTaggedObjectTagAt", AIScriptAPI_Scene_getTaggedObjectTagAt, "sTag", "hScene, nIndex",
     "A tag, counted from 0, shorter tags first", 0},
    {"getTaggedObject", AIScriptAPI_Scene_getTaggedObject, "hObject", "hScene, sTag",
     "The object that carries the tag", 0},
    {"getObjectTag", AIScriptAPI_Scene_getObjectTag, "sTag", "hScene, hObject",
     "The first tag of an object of the scene", 0},
    {"setRuntimeObjectTag", AIScriptAPI_Scene_setRuntimeObjectTag, "bOK", "hScene, hObject, sTag",
     "Tags a runtime object, or removes its first tag with an empty tag", 0},
    {"createRuntimeObject", AIScriptAPI_Scene_createRuntimeObject, "hObject", "hScene, sModel",
     "Creates a runtime object from a model, or an empty one without a model", 0},
    {"destroyRuntimeObject", AIScriptAPI_Scene_destroyRuntimeObject, "", "hScene, hObject",
     "Destroys a runtime object and its children at the end of the frame", 0},
    {"combineRuntimeObjectsGroup", AIScriptAPI_Scene_combineRuntimeObjectsGroup, "hObject", "hScene, hGroupObject",
     "Merges the shapes of a group of runtime objects into a new runtime object", 0},
    {"setBackgroundColor", AIScriptAPI_Scene_setBackgroundColor, "", "hScene, r, g, b",
     "Sets the background colour, each component from 0 to 1", 0},
    {"getBackgroundColor", AIScriptAPI_Scene_getBackgroundColor, "r, g, b", "hScene",
     "The background colour, each component from 0 to 1", 0},
    {"setBackgroundTexture", AIScriptAPI_Scene_setBackgroundTexture, "", "hScene, sTexture",
     "Sets the background texture; an empty name removes it", 0},
    {"setBackgroundTextureUVOffset", AIScriptAPI_Scene_setBackgroundTextureUVOffset, "", "hScene, nOffsetU, nOffsetV",
     "Sets the offset of the background texture's coordinates", 0},
    {"setBackgroundTextureUVScale", AIScriptAPI_Scene_setBackgroundTextureUVScale, "", "hScene, nScaleU, nScaleV",
     "Sets the scale of the background texture's coordinates", 0},
    {"setBackgroundTextureAddressingMode", AIScriptAPI_Scene_setBackgroundTextureAddressingMode, "",
     "hScene, kAddressingModeU, kAddressingModeV",
     "Sets how the background texture wraps along U and V", 0},
    {"setBackgroundTextureFilteringMode", AIScriptAPI_Scene_setBackgroundTextureFilteringMode, "",
     "hScene, kFilteringMode",
     "Sets how the background texture is filtered", 0},
    {"setSkyBoxColor", AIScriptAPI_Scene_setSkyBoxColor, "", "hScene, r, g, b",
     "Sets the sky box colour, each component from 0 to 1", 0},
    {"getSkyBoxColor", AIScriptAPI_Scene_getSkyBoxColor, "r, g, b", "hScene",
     "The sky box colour, each component from 0 to 1", 0},
    {"setSkyBoxFaceMap", AIScriptAPI_Scene_setSkyBoxFaceMap, "", "hScene, kFace, sMapName",
     "Sets the texture of one face of the sky box; an empty name removes it", 0},
    {"setAmbientColor", AIScriptAPI_Scene_setAmbientColor, "", "hScene, r, g, b",
     "Sets the ambient colour, each component from 0 to 1", 0},
    {"getAmbientColor", AIScriptAPI_Scene_getAmbientColor, "r, g, b", "hScene",
     "The ambient colour, each component from 0 to 1", 0},
    {"setShadowAmbientColor", AIScriptAPI_Scene_setShadowAmbientColor, "", "hScene, r, g, b",
     "Sets the ambient colour of shadows, each component from 0 to 1", 0},
    {"getShadowAmbientColor", AIScriptAPI_Scene_getShadowAmbientColor, "r, g, b", "hScene",
     "The ambient colour of shadows, each component from 0 to 1", 0},
    {"setFogDensity", AIScriptAPI_Scene_setFogDensity, "", "hScene, nDensity", "Sets the fog density", 0},
    {"getFogDensity", AIScriptAPI_Scene_getFogDensity, "nDensity", "hScene", "The fog density", 0},
    {"setFogColor", AIScriptAPI_Scene_setFogColor, "", "hScene, r, g, b",
     "Sets the fog colour, each component from 0 to 1", 0},
    {"getFogColor", AIScriptAPI_Scene_getFogColor, "r, g, b", "hScene",
     "The fog colour, each component from 0 to 1", 0},
    {"createOcean", AIScriptAPI_Scene_createOcean, "bOK", "hScene, nGridSize, nUnitSize, nWavesTiling",
     "Creates the ocean over a grid whose size is a power of two", 0},
    {"destroyOcean", AIScriptAPI_Scene_destroyOcean, "", "hScene", "Removes the ocean and its foam map", 0},
    {"setOceanWavesAmplitude", AIScriptAPI_Scene_setOceanWavesAmplitude, "", "hScene, nAmplitude",
     "Sets the amplitude of the waves", 0},
    {"getOceanWavesAmplitude", AIScriptAPI_Scene_getOceanWavesAmplitude, "nAmplitude", "hScene",
     "The amplitude of the waves", 0},
    {"setOceanWavesMeanHeight", AIScriptAPI_Scene_setOceanWavesMeanHeight, "", "hScene, nHeight",
     "Sets the mean height of the water", 0},
    {"getOceanWavesMeanHeight", AIScriptAPI_Scene_getOceanWavesMeanHeight, "nHeight", "hScene",
     "The mean height of the water", 0},
    {"setOceanWavesFrequency", AIScriptAPI_Scene_setOceanWavesFrequency, "", "hScene, nFrequency",
     "Sets the frequency of the waves", 0},
    {"getOceanWavesFrequency", AIScriptAPI_Scene_getOceanWavesFrequency, "nFrequency", "hScene",
     "The frequency of the waves", 0},
    {"setOceanUnderwaterFogDensity", AIScriptAPI_Scene_setOceanUnderwaterFogDensity, "", "hScene, nDensity",
     "Sets the fog density under water", 0},
    {"getOceanUnderwaterFogDensity", AIScriptAPI_Scene_getOceanUnderwaterFogDensity, "nDensity", "hScene",
     "The fog density under water", 0},
    {"setOceanUnderwaterFogColor", AIScriptAPI_Scene_setOceanUnderwaterFogColor, "", "hScene, r, g, b",
     "Sets the fog colour under water, each component from 0 to 1", 0},
    {"getOceanUnderwaterFogColor", AIScriptAPI_Scene_getOceanUnderwaterFogColor, "r, g, b", "hScene",
     "The fog colour under water, each component from 0 to 1", 0},
    {"setOceanSurfaceColor", AIScriptAPI_Scene_setOceanSurfaceColor, "", "hScene, r, g, b",
     "Sets the colour of the water's surface, each component from 0 to 1", 0},
    {"getOceanSurfaceColor", AIScriptAPI_Scene_getOceanSurfaceColor, "r, g, b", "hScene",
     "The colour of the water's surface, each component from 0 to 1", 0},
    {"setOceanSurfaceColorFactor", AIScriptAPI_Scene_setOceanSurfaceColorFactor, "", "hScene, nFactor",
     "Sets how much the surface colour shows, from 0 to 1", 0},
    {"getOceanSurfaceColorFactor", AIScriptAPI_Scene_getOceanSurfaceColorFactor, "nFactor", "hScene",
     "How much the surface colour shows, from 0 to 1", 0},
    {"setOceanSurfaceColorMaxDistance", AIScriptAPI_Scene_setOceanSurfaceColorMaxDistance, "", "hScene, nDistance",
     "Sets the distance up to which the surface colour shows", 0},
    {"getOceanSurfaceColorMaxDistance", AIScriptAPI_Scene_getOceanSurfaceColorMaxDistance, "nDistance", "hScene",
     "The distance up to which the surface colour shows", 0},
    {"getOceanHeight", AIScriptAPI_Scene_getOceanHeight, "nHeight", "hScene, x, z",
     "The height of the water at a point", 0},
    {"getOceanNormal", AIScriptAPI_Scene_getOceanNormal, "i, j, k", "hScene, x, z",
     "The normal of the water's surface at a point", 0},
    {"setOceanFoamMap", AIScriptAPI_Scene_setOceanFoamMap, "", "hScene, sMapName",
     "Sets the foam texture; an empty name removes it", 0},
    {"setOceanFoamMapTiling", AIScriptAPI_Scene_setOceanFoamMapTiling, "", "hScene, nValue",
     "Sets the tiling of the foam texture", 0},
    {"getOceanFoamMapTiling", AIScriptAPI_Scene_getOceanFoamMapTiling, "nValue", "hScene",
     "The tiling of the foam texture", 0},
    {"setOceanNormalMapTiling", AIScriptAPI_Scene_setOceanNormalMapTiling, "", "hScene, nValue",
     "Sets the tiling of the water's normal map", 0},
    {"getOceanNormalMapTiling", AIScriptAPI_Scene_getOceanNormalMapTiling, "nValue", "hScene",
     "The tiling of the water's normal map", 0},
    {"setOceanReflectionNoiseScale", AIScriptAPI_Scene_setOceanReflectionNoiseScale, "", "hScene, nScale",
     "Sets how much the waves disturb reflections", 0},
    {"getOceanReflectionNoiseScale", AIScriptAPI_Scene_getOceanReflectionNoiseScale, "nScale", "hScene",
     "How much the waves disturb reflections", 0},
    {"setOceanRefractionNoiseScale", AIScriptAPI_Scene_setOceanRefractionNoiseScale, "", "hScene, nScale",
     "Sets how much the waves disturb refractions", 0},
    {"getOceanRefractionNoiseScale", AIScriptAPI_Scene_getOceanRefractionNoiseScale, "nScale", "hScene",
     "How much the waves disturb refractions", 0},
    {"setOceanFresnelPower", AIScriptAPI_Scene_setOceanFresnelPower, "", "hScene, nPower",
     "Sets the power of the water's Fresnel term", 0},
    {"getOceanFresnelPower", AIScriptAPI_Scene_getOceanFresnelPower, "nPower", "hScene",
     "The power of the water's Fresnel term", 0},
    {"setOceanFresnelBias", AIScriptAPI_Scene_setOceanFresnelBias, "", "hScene, nBias",
     "Sets the bias of the water's Fresnel term", 0},
    {"getOceanFresnelBias", AIScriptAPI_Scene_getOceanFresnelBias, "nBias", "hScene",
     "The bias of the water's Fresnel term", 0},
    {"setOceanReflectorBias", AIScriptAPI_Scene_setOceanReflectorBias, "", "hScene, nBias",
     "Sets the height offset of the water's reflection plane", 0},
    {"getOceanReflectorBias", AIScriptAPI_Scene_getOceanReflectorBias, "nBias", "hScene",
     "The height offset of the water's reflection plane", 0},
    {"setColorLevels", AIScriptAPI_Scene_setColorLevels, "", "hScene, r, g, b, nFactor",
     "Sets the colour levels, red, green and blue from 0 to 2 and the factor from 0 to 1", 0},
    {"getColorLevels", AIScriptAPI_Scene_getColorLevels, "r, g, b, nFactor", "hScene",
     "The colour levels and their factor", 0},
    {"setColorSaturation", AIScriptAPI_Scene_setColorSaturation, "", "hScene, r, g, b, nFactor",
     "Sets the colour saturation, each value from 0 to 1", 0},
    {"getColorSaturation", AIScriptAPI_Scene_getColorSaturation, "r, g, b, nFactor", "hScene",
     "The colour saturation and its factor", 0},
    {"setColorContrast", AIScriptAPI_Scene_setColorContrast, "", "hScene, nContrast",
     "Sets the contrast, from -1 to 100", 0},
    {"getColorContrast", AIScriptAPI_Scene_getColorContrast, "nContrast", "hScene", "The contrast", 0},
    {"setMonochromeFilter", AIScriptAPI_Scene_setMonochromeFilter, "", "hScene, r, g, b, nFactor",
     "Sets the monochrome filter's colour and factor, each from 0 to 1", 0},
    {"getMonochromeFilter", AIScriptAPI_Scene_getMonochromeFilter, "r, g, b, nFactor", "hScene",
     "The monochrome filter's colour and factor", 0},
    {"setBloomIntensity", AIScriptAPI_Scene_setBloomIntensity, "", "hScene, nIntensity",
     "Sets the bloom intensity, from 0 to 3", 0},
    {"getBloomIntensity", AIScriptAPI_Scene_getBloomIntensity, "nIntensity", "hScene", "The bloom intensity", 0},
    {"setBloomThreshold", AIScriptAPI_Scene_setBloomThreshold, "", "hScene, nThreshold",
     "Sets the brightness above which bloom shows, from 0 to 1", 0},
    {"getBloomThreshold", AIScriptAPI_Scene_getBloomThreshold, "nThreshold", "hScene",
     "The brightness above which bloom shows", 0},
    {"setBloomColoring", AIScriptAPI_Scene_setBloomColoring, "", "hScene, nColoring",
     "Sets how much bloom keeps its colour, from 0 to 1", 0},
    {"getBloomColoring", AIScriptAPI_Scene_getBloomColoring, "nColoring", "hScene",
     "How much bloom keeps its colour", 0},
    {"setBloomMotionBlurFactor", AIScriptAPI_Scene_setBloomMotionBlurFactor, "", "hScene, nFactor",
     "Sets the motion blur of bloom, from 0 to 1", 0},
    {"getBloomMotionBlurFactor", AIScriptAPI_Scene_getBloomMotionBlurFactor, "nFactor", "hScene",
     "The motion blur of bloom", 0},
    {"getObjectCount", AIScriptAPI_Scene_getObjectCount, "nCount", "hScene", "The number of objects of the scene", 0},
    {"getObjectAt", AIScriptAPI_Scene_getObjectAt, "hObject", "hScene, nIndex",
     "An object of the scene, counted from 0 in ascending ID order", 0},
    {"getFirstHitCollider", AIScriptAPI_Scene_getFirstHitCollider, "hHitObject, nHitDist, nHitSurfaceID",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The nearest collider a ray hits, the distance and the surface ID", 0},
    {"getFirstHitColliderEx", AIScriptAPI_Scene_getFirstHitColliderEx,
     "hHitObject, nHitDist, nHitSurfaceID, x, y, z, i, j, k",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The nearest collider a ray hits, with the hit point and normal", 0},
    {"getFirstHitColliderWithID", AIScriptAPI_Scene_getFirstHitColliderWithID, "hHitObject, nHitDist",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSurfaceID",
     "The nearest collider surface of an ID a ray hits, and the distance", 0},
    {"getFirstHitColliderWithIDEx", AIScriptAPI_Scene_getFirstHitColliderWithIDEx,
     "hHitObject, nHitDist, x, y, z, i, j, k",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSurfaceID",
     "The nearest collider surface of an ID a ray hits, with the hit point and normal", 0},
    {"getFirstHitSensor", AIScriptAPI_Scene_getFirstHitSensor, "hHitObject, nHitDist, nHitSensorID",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The nearest sensor a ray hits within its length, the distance and the sensor ID", 0},
    {"getFirstHitSensorWithID", AIScriptAPI_Scene_getFirstHitSensorWithID, "hHitObject, nHitDist",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSensorID",
     "The nearest sensor of an ID a ray hits within its length, and the distance", 0},
    {"getFirstHitSensorWithIDInRange", AIScriptAPI_Scene_getFirstHitSensorWithIDInRange,
     "hHitObject, nHitDist, nHitSensorID",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nMinSensorID, nMaxSensorID",
     "The nearest sensor with an ID in the range a ray hits within its length", 0},
    {"getFirstHitTerrainChunk", AIScriptAPI_Scene_getFirstHitTerrainChunk, "nHitChunk, nHitDist, nHitSurfaceID",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "The nearest terrain chunk a ray hits within its length, the distance and the surface ID", 0},
    {"getTerrainHeight", AIScriptAPI_Scene_getTerrainHeight, "nHeight", "hScene, x, z",
     "The height of the terrain at a point", 0},
    {"getTerrainNormal", AIScriptAPI_Scene_getTerrainNormal, "i, j, k", "hScene, x, z",
     "The normal of the terrain at a point", 0},
    {"getTerrainStatus", AIScriptAPI_Scene_getTerrainStatus, "nStatus", "hScene",
     "How far the terrain has loaded, from 0 to 1; -1 without terrain", 0},
    {"setTerrainTextureFilteringMode", AIScriptAPI_Scene_setTerrainTextureFilteringMode, "", "hScene, kFilteringMode",
     "Sets how the terrain's textures are filtered", 0},
    {"setTerrainLODSwitchThreshold", AIScriptAPI_Scene_setTerrainLODSwitchThreshold, "", "hScene, nThreshold",
     "Sets the screen size at which the terrain shows more detail", 0},
    {"setTerrainVegetationLayerMaxVisibleInstances", AIScriptAPI_Scene_setTerrainVegetationLayerMaxVisibleInstances, "",
     "hScene, nLayer, nCount",
     "Sets the most plants of a vegetation layer shown at once", 0},
    {"setTerrainVegetationLayerVisible", AIScriptAPI_Scene_setTerrainVegetationLayerVisible, "",
     "hScene, nLayer, bVisible",
     "Shows or hides a vegetation layer", 0},
    {"setTerrainVegetationLayerTextureFilteringMode", AIScriptAPI_Scene_setTerrainVegetationLayerTextureFilteringMode,
     "",
     "hScene, nLayer, kFilteringMode",
     "Sets how the grass textures of a vegetation layer are filtered", 0},
    {"getTerrainVegetationLayerCount", AIScriptAPI_Scene_getTerrainVegetationLayerCount, "nCount", "hScene",
     "The number of vegetation layers of the terrain", 0},
    {"setDynamicsTimeStep", AIScriptAPI_Scene_setDynamicsTimeStep, "", "hScene, nTimeStep",
     "Sets the fixed time step of the physics, in seconds", 0},
    {"getDynamicsTimeStep", AIScriptAPI_Scene_getDynamicsTimeStep, "nTimeStep", "hScene",
     "The fixed time step of the physics, in seconds", 0},
    {"setDynamicsIterationsPerStep", AIScriptAPI_Scene_setDynamicsIterationsPerStep, "", "hScene, nIterations",
     "Sets the solver iterations of a physics step, from 1 to 100", 0},
    {"getDynamicsIterationsPerStep", AIScriptAPI_Scene_getDynamicsIterationsPerStep, "nIterations", "hScene",
     "The solver iterations of a physics step", 0},
    {"setPaused", AIScriptAPI_Scene_setPaused, "", "hScene, bPaused",
     "Pauses the scene, but for its sound, or resumes it", 0},
    {"setPerPixelLightingMinScreenSize", AIScriptAPI_Scene_setPerPixelLightingMinScreenSize, "", "hScene, nSize",
     "Sets the screen size below which objects are not lit per pixel", 0},
    {"getPerPixelLightingMinScreenSize", AIScriptAPI_Scene_getPerPixelLightingMinScreenSize, "nSize", "hScene",
     "The screen size below which objects are not lit per pixel", 0},
    {"setNormalMappingMinScreenSize", AIScriptAPI_Scene_setNormalMappingMinScreenSize, "", "hScene, nSize",
     "Sets the screen size below which normal maps are not used", 0},
    {"getNormalMappingMinScreenSize", AIScriptAPI_Scene_getNormalMappingMinScreenSize, "nSize", "hScene",
     "The screen size below which normal maps are not used", 0},
    {"setNormalMappingFadeScreenSize", AIScriptAPI_Scene_setNormalMappingFadeScreenSize, "", "hScene, nSize",
     "Sets the screen size below which normal maps fade out", 0},
    {"getNormalMappingFadeScreenSize", AIScriptAPI_Scene_getNormalMappingFadeScreenSize, "nSize", "hScene",
     "The screen size below which normal maps fade out", 0},
    {"setSpecularLightingMinScreenSize", AIScriptAPI_Scene_setSpecularLightingMinScreenSize, "", "hScene, nSize",
     "Sets the screen size below which specular lighting is not used", 0},
    {"getSpecularLightingMinScreenSize", AIScriptAPI_Scene_getSpecularLightingMinScreenSize, "nSize", "hScene",
     "The screen size below which specular lighting is not used", 0},
    {"setSpecularLightingFadeScreenSize", AIScriptAPI_Scene_setSpecularLightingFadeScreenSize, "", "hScene, nSize",
     "Sets the screen size below which specular lighting fades out", 0},
    {"getSpecularLightingFadeScreenSize", AIScriptAPI_Scene_getSpecularLightingFadeScreenSize, "nSize", "hScene",
     "The screen size below which specular lighting fades out", 0},
    {"setDynamicShadowsFadeDistance", AIScriptAPI_Scene_setDynamicShadowsFadeDistance, "", "hScene, nDistance",
     "Sets the distance from which dynamic shadows fade out", 0},
    {"getDynamicShadowsFadeDistance", AIScriptAPI_Scene_getDynamicShadowsFadeDistance, "nDistance", "hScene",
     "The distance from which dynamic shadows fade out", 0},
    {"setDynamicShadowsMaxDistance", AIScriptAPI_Scene_setDynamicShadowsMaxDistance, "", "hScene, nDistance",
     "Sets the distance beyond which there are no dynamic shadows", 0},
    {"getDynamicShadowsMaxDistance", AIScriptAPI_Scene_getDynamicShadowsMaxDistance, "nDistance", "hScene",
     "The distance beyond which there are no dynamic shadows", 0},
    {"launchRay", AIScriptAPI_Scene_launchRay, "true, x, y, z, i, j, k, nHitDist",
     "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength",
     "", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// The values are a contract between scripts and the rows above. The addressing and filtering modes
// are passed to the engine as they are, and the sky box faces index the face table in
// setSkyBoxFaceMap, so a renumbered or reordered face has to be changed in both places.
const ScriptAPIPackage::ConstantDesc AIScriptAPI_Scene::_aTheConstants[] = {
    {"kAddressingModeClamp", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kAddressingModeRepeat", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kFilteringModeNearest", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kFilteringModeBilinear", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kFilteringModeTrilinear", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kSkyBoxFaceFront", kConstantTypeNumber, 0.0f, nullptr, 0},
    {"kSkyBoxFaceRight", kConstantTypeNumber, 1.0f, nullptr, 0},
    {"kSkyBoxFaceBack", kConstantTypeNumber, 2.0f, nullptr, 0},
    {"kSkyBoxFaceLeft", kConstantTypeNumber, 3.0f, nullptr, 0},
    {"kSkyBoxFaceTop", kConstantTypeNumber, 4.0f, nullptr, 0},
    {"kSkyBoxFaceBottom", kConstantTypeNumber, 5.0f, nullptr, 0},
    {nullptr, 0, 0.0f, nullptr, 0},
};

// Takes the size from the array itself, so a new row is counted without further edits. The 1 taken
// off is the closing row of zeros; without that row the last real function would be left out of
// the count.
uint32_t AIScriptAPI_Scene::GetFunctionsCount() const
{
    return sizeof(_aTheFunctions) / sizeof(_aTheFunctions[0]) - 1;
}

// The same reckoning for the constants: 12 rows with the closing one, so 11. It has to stay below
// the table, because sizeof needs the array's full length, which its initialiser provides.
uint32_t AIScriptAPI_Scene::GetConstantsCount() const
{
    return sizeof(_aTheConstants) / sizeof(_aTheConstants[0]) - 1;
}

} // namespace Quarrion::EngineCore
