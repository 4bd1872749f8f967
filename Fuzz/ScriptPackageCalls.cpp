// Calls rows of the script packages with argument lists made from the input, on a
// small scene: whatever the values (nil, booleans, numbers, strings, tables, functions,
// handles of every kind, light userdata naming no record), a row answers without a Lua
// error and without touching memory it does not own. The input is a series of calls:
//     [package byte] [row byte] [argument count byte] then per argument [kind byte]
//     and, for numbers and strings, the bytes that make the value (a float's four, a
//     double's eight, big-endian, or a byte choosing one of the extreme numbers).
// The scene: a group with a child (a camera, sfx and projector with animation and
// navigation controllers), a light, and an object whose AI model "Fuzz/Mover" has
// number, string, table and object variables; "Fuzz/Helper" can be added. Each package
// whose rows are built joins kPackages. The current user's HUD holds a container with a
// label, an action and a timer tagged "Mover", a list, a progress bar and a slider, and
// a second local user's HUD a button.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scripting/AIStack.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Animation.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Application.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Cache.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Camera.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Debug.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Dynamics.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Group.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HashTable.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Light.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Log.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Math.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Navigation.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Network.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Projector.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Sensor.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Server.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Session.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Sfx.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_String.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_System.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Table.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_User.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_XML.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Fuzz/Support/FuzzGame.h"
// The shape rows' scene.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
// The pixelmap, sound, music and microphone rows' things.
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Microphone.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Music.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_PixelMap.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Sound.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"
// The hud rows' trees.
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_HUDSupport.h"
// The input rows.
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Input.h"

extern "C" {
#include <lua.h>
}

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Quarrion::EngineCore;

namespace
{
const ScriptAPIPackage* const kPackages[] = {&oAIScriptAPI_Object, &oAIScriptAPI_Group, &oAIScriptAPI_Light,
                                             &oAIScriptAPI_AI, &oAIScriptAPI_Table, &oAIScriptAPI_HashTable,
                                             &oAIScriptAPI_Math,
                                             // Services: string, xml, cache, debug, log.
                                             &oAIScriptAPI_String, &oAIScriptAPI_XML, &oAIScriptAPI_Cache,
                                             &oAIScriptAPI_Debug, &oAIScriptAPI_Log,
                                             // System, network, server, session.
                                             &oAIScriptAPI_System, &oAIScriptAPI_Network, &oAIScriptAPI_Server,
                                             &oAIScriptAPI_Session,
                                             // Scene controllers and attributes: navigation, animation,
                                             // camera, sfx, projector.
                                             &oAIScriptAPI_Navigation, &oAIScriptAPI_Animation, &oAIScriptAPI_Camera,
                                             &oAIScriptAPI_Sfx, &oAIScriptAPI_Projector,
                                             // Application and users.
                                             &oAIScriptAPI_Application, &oAIScriptAPI_User,
                                             // Bodies, joints and sensors: dynamics, sensor.
                                             &oAIScriptAPI_Dynamics, &oAIScriptAPI_Sensor,
                                             // Shapes: a mesh instance with a skeleton on the light.
                                             &oAIScriptAPI_Shape,
                                             // Scenes: a fresh empty scene for every input.
                                             &oAIScriptAPI_Scene,
                                             // Pixel map, sounds: a map without a device (so without
                                             // pixels), a bank on the group's sound controller, a
                                             // scene with two musics.
                                             &oAIScriptAPI_PixelMap, &oAIScriptAPI_Sound, &oAIScriptAPI_Music,
                                             &oAIScriptAPI_Microphone,
                                             // HUD: two users' trees, rebuilt for every input.
                                             &oAIScriptAPI_HUD,
                                             // Input: the kernel's device, without a window.
                                             &oAIScriptAPI_Input};

constexpr uint32_t kMaxArguments = 10;
constexpr uint32_t kObjectCount = 4;

Game* pGame = nullptr;
// The storage behind the table and hashtable handles, emptied for every input.
AIVariable oFuzzTable;
AIVariable oFuzzMap;
AIModel* pMover = nullptr;
AIModel* pHelper = nullptr;
GFXMesh* pShapeBody = nullptr;
GFXPixelMap* pCanvas = nullptr;
SoundBank* pSoundBank = nullptr;
Scene* pStage = nullptr;
GamePlayer* pSecondUser = nullptr;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

AIModel* NewModel(const char* name)
{
    AIModel* model = nullptr;
    AIModel::Create(&model);
    model->SetName(String(name));
    Kernel::GetInstance()->GetResourceFactory()->AddPersistantResource(model);
    return model;
}

bool IsLuaStringRow(const char* name)
{
    for (const char* own : {"format", "lower", "upper", "len", "sub", "char", "rep", "byte", "dump", "find", "gfind",
                            "gsub"})
        if (std::strcmp(name, own) == 0)
            return true;
    return false;
}

// Reads the input a byte at a time; zeros past its end.
struct Reader
{
    const uint8_t* pData;
    size_t iSize;
    size_t iAt = 0;

    bool AtEnd() const { return iAt >= iSize; }
    uint8_t Byte() { return iAt < iSize ? pData[iAt++] : 0; }
};

// A number made of the next sizeof(Number) bytes, the first the most significant.
template <typename Number, typename Bits>
Number ReadBigEndian(Reader& reader)
{
    static_assert(sizeof(Number) == sizeof(Bits));
    Bits bits = 0;
    for (size_t i = 0; i < sizeof(Bits); ++i)
        bits = Bits(bits << 8 | reader.Byte());
    Number value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Numbers at the edges of what the rows convert: far past float, past the integers a
// double holds exactly, past u32 and below s32.
constexpr double kExtremeNumbers[] = {1e300, -1e300, 9007199254740992.0, -9007199254740992.0, 4294967296.0,
                                      -2147483649.0};

// Pushes one argument chosen by the input.
void PushArgument(lua_State* L, Reader& reader, const uint32_t* handles, uint32_t handleCount)
{
    switch (reader.Byte() % 12)
    {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, reader.Byte() & 1); break;
    case 2: lua_pushnumber(L, ReadBigEndian<float, uint32_t>(reader)); break;
    case 3: lua_pushnumber(L, static_cast<int8_t>(reader.Byte())); break;
    case 4:
    {
        // Up to 15 bytes of the input.
        std::string text(reader.Byte() % 16u, '\0');
        for (char& c : text)
            c = static_cast<char>(reader.Byte());
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    case 5: lua_pushstring(L, (reader.Byte() & 1) ? "Mover" : "Fuzz/Helper"); break;
    case 6: lua_newtable(L); break;
    case 7: lua_pushcfunction(L, [](lua_State*) { return 0; }); break;
    case 8: lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(handles[reader.Byte() % handleCount]))); break;
    case 9: lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(reader.Byte()) + 1000)); break;
    case 10: lua_pushnumber(L, ReadBigEndian<double, uint64_t>(reader)); break;
    default:
        lua_pushnumber(L, kExtremeNumbers[reader.Byte() % (sizeof(kExtremeNumbers) / sizeof(kExtremeNumbers[0]))]);
        break;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Kernel* kernel = Kernel::GetInstance();
    kernel->Init(Kernel::kModePlayer);
    pGame = Quarrion::Fuzz::GetEmptyGame("Packages");
    Check(pGame != nullptr);
    pGame->Run();
    pMover = NewModel("Fuzz/Mover");
    pHelper = NewModel("Fuzz/Helper");
    AIModel::Variables& variables = pMover->GetVariables();
    for (const char* name : {"speed", "name", "items", "target"})
        variables.AddEmpty(String(name));
    variables.Get(String("speed"))->oValue.SetNumberValue(1.5f);
    variables.Get(String("name"))->oValue.SetStringValue(String("mover"));
    variables.Get(String("items"))->oValue.SetType(AIVariable::kTypeTable);
    variables.Get(String("target"))->oValue.SetType(AIVariable::kTypeObject);
    // The shape rows' mesh: two subsets without buffers and a skeleton Root > Arm.
    ResourceFactory* factory = kernel->GetResourceFactory();
    pShapeBody = static_cast<GFXMesh*>(factory->CreatePersistantResource(Resource::kTypeMesh, String("Fuzz/Body")));
    auto* bones = static_cast<GFXSkeleton*>(factory->CreatePersistantResource(Resource::kTypeSkeleton, String("Fuzz/Bones")));
    Check(pShapeBody && bones && pShapeBody->CreateSubset() && pShapeBody->CreateSubset());
    bones->AddJoint(String("Root"), Vector3(0, 0, 0), Quaternion(), GFXSkeleton::kNoParent);
    bones->AddJoint(String("Arm"), Vector3(0, 1, 0), Quaternion(), Crc32::Compute("Root"));
    pShapeBody->SetSkeleton(bones);
    // The sound rows' bank (sounds 0 and 3 without samples), the pixel map and a scene
    // listing two musics.
    pSoundBank = static_cast<SoundBank*>(factory->CreatePersistantResource(Resource::kTypeSoundBank, String("Fuzz/Bank")));
    auto* beep = static_cast<SNDSound*>(factory->CreatePersistantResource(Resource::kTypeSound, String("Fuzz/Beep")));
    pCanvas = static_cast<GFXPixelMap*>(factory->CreatePersistantResource(Resource::kTypePixelMap, String("Fuzz/Canvas")));
    pGame->AddReferencedScene(String("Fuzz/Stage"), 0);
    pStage = pGame->GetReferencedScene(Crc32::Compute("Fuzz/Stage"));
    Check(pSoundBank && beep && pCanvas && pStage);
    pSoundBank->SetSound(0, beep);
    pSoundBank->SetSound(3, beep);
    pSoundBank->ComputeSoundIDLimit();
    for (const char* name : {"Fuzz/Song", "Fuzz/Tune"})
        pStage->GetSoundManager()->AddReferencedMusic(
            static_cast<SNDMusic*>(factory->CreatePersistantResource(Resource::kTypeMusic, String(name))));
    pSecondUser = pGame->CreatePlayer(0x80000002u, Game::kNextRuntimeObjectID, Game::kNextRuntimeObjectID);
    Check(pSecondUser && pSecondUser->GetHUDTree());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!pGame)
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > (1u << 16))
        return 0;
    Kernel::GetInstance()->SetCurrentGame(pGame);
    AIStack* stack = pGame->GetAIStack();
    lua_State* L = stack->GetLuaState();
    stack->Reset();

    // A fresh scene for every input.
    pGame->DestroyAllRuntimeObjects();
    Object* objects[kObjectCount] = {};
    for (Object*& object : objects)
    {
        object = pGame->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        Check(object != nullptr);
        object->SetStatus(Object::kStatusActive);
    }
    Check(objects[0]->CreateAttributes(Object::kTypeGroup));
    objects[0]->GetGroupAttributes()->AddSubObject(objects[1], true);
    Check(objects[2]->CreateAttributes(Object::kTypeLight));
    Check(objects[2]->CreateAttributes(Object::kTypeShape) &&
          objects[2]->GetShapeAttributes()->CreateMeshInstance(pShapeBody));
    // The child carries the controllers and attributes that the animation, navigation,
    // camera, sfx and projector rows drive.
    Check(objects[1]->CreateAnimController() && objects[1]->CreateNAVController() &&
          objects[1]->CreateAttributes(Object::kTypeCamera | Object::kTypeSfx | Object::kTypeProjector));
    Check(objects[3]->CreateAIController());
    objects[3]->GetAIController()->AddAIInstance(pMover);
    uint32_t index = 0;
    if (pMover->GetVariableIndex(String("target"), index))
        objects[3]->GetAIController()->GetAIInstanceAt(0)->GetVariableAt(index)->SetObjectValue(objects[1]);

    // The scripts' network choices of the previous input are forgotten.
    *Kernel::GetInstance()->GetNetworkInfos() = Kernel::NetworkInfos();

    // Object handles, and handles of other kinds on the same objects.
    oFuzzTable.SetType(AIVariable::kTypeNil);
    oFuzzTable.SetType(AIVariable::kTypeTable);
    oFuzzMap.SetType(AIVariable::kTypeNil);
    oFuzzMap.SetType(AIVariable::kTypeHashtable);
    constexpr uint32_t kHandleCount = kObjectCount + 20;
    uint32_t handles[kHandleCount];
    for (uint32_t i = 0; i < kObjectCount; ++i)
        handles[i] = stack->CreateTemporaryHandle(AIStack::kHandleKindObject, objects[i]);
    handles[kObjectCount] =
        stack->CreateTemporaryHandle(AIStack::kHandleKindUser, pGame->GetPlayer(pGame->GetCurrentPlayerID()));
    handles[kObjectCount + 1] = stack->CreateTemporaryHandle(AIStack::kHandleKindTable, oFuzzTable.GetTableValue());
    handles[kObjectCount + 2] = stack->CreateTemporaryHandle(AIStack::kHandleKindObject, nullptr);
    handles[kObjectCount + 6] = stack->CreateTemporaryHandle(AIStack::kHandleKindHashTable, oFuzzMap.GetHashTableValue());
    // The sound rows play from the group's bank; the music starts each input silent.
    Check(objects[0]->CreateSoundController());
    objects[0]->GetSoundController()->SetSoundBank(pSoundBank);
    pStage->GetSoundManager()->SetNextMusic(SceneSoundManager::kNoMusic, 0.0f);
    Scene* scene = new Scene();
    scene->SetName(String("Fuzz"));
    handles[kObjectCount + 7] = stack->CreateTemporaryHandle(AIStack::kHandleKindScene, scene);
    handles[kObjectCount + 9] = stack->CreateTemporaryHandle(AIStack::kHandleKindScene, pStage);
    handles[kObjectCount + 8] = stack->CreateTemporaryHandle(AIStack::kHandleKindPixelMap, pCanvas);
    // Services: a document, and handles of its root and an attribute made by the xml
    // rows themselves (the fuzzer removes and replaces them at will).
    static XMLObject sDocument;
    sDocument.CreateFromString("<r a=\"1\"><c>v</c><d/></r>");
    handles[kObjectCount + 3] = stack->CreateTemporaryHandle(AIStack::kHandleKindXML, &sDocument);
    lua_pushcfunction(L, oAIScriptAPI_XML.GetFunctionAt(0)->pFunction);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(handles[kObjectCount + 3])));
    lua_call(L, 1, 1);
    handles[kObjectCount + 4] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_topointer(L, -1)));
    lua_pushcfunction(L, oAIScriptAPI_XML.GetFunctionAt(8)->pFunction);
    lua_insert(L, -2);
    lua_pushnumber(L, 0);
    lua_call(L, 2, 1);
    handles[kObjectCount + 5] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_topointer(L, -1)));
    lua_settop(L, 0);
    // The HUD trees, and handles on their objects made as the hud rows make theirs.
    GamePlayer* user = pGame->GetPlayer(pGame->GetCurrentPlayerID());
    HUDTree* hud = user ? user->GetHUDTree() : nullptr;
    HUDTree* secondHUD = pSecondUser->GetHUDTree();
    Check(hud != nullptr);
    hud->Reset();
    secondHUD->Reset();
    // The HUD sound rows play from the group's bank.
    hud->SetSoundBank(pSoundBank);
    HUDElement* box = hud->CreateElement(HUDElement::kComponentTypeContainer, "Mover");
    HUDElement* label = hud->CreateElement(HUDElement::kComponentTypeLabel, nullptr);
    Check(box && label);
    box->ContainerAddChild(label);
    AIScriptAPI_HUDSupport::PushComponent(L, hud, box);
    AIScriptAPI_HUDSupport::PushComponent(L, hud, label);
    AIScriptAPI_HUDSupport::PushAction(L, hud, hud->CreateAction("Mover"));
    AIScriptAPI_HUDSupport::PushTimer(L, hud, hud->CreateTimer(nullptr));
    AIScriptAPI_HUDSupport::PushComponent(L, secondHUD,
                                          secondHUD->CreateElement(HUDElement::kComponentTypeButton, "Mover"));
    Check(lua_gettop(L) == 5);
    for (int i = 1; i <= 5; ++i)
        handles[kObjectCount + 9 + i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_topointer(L, i)));
    lua_settop(L, 0);
    // The widget rows' list (with an item), progress bar and slider.
    HUDElement* list = hud->CreateElement(HUDElement::kComponentTypeList, nullptr);
    Check(list && list->ListAddItem(String("item"), nullptr) == 0);
    AIScriptAPI_HUDSupport::PushComponent(L, hud, list);
    AIScriptAPI_HUDSupport::PushComponent(L, hud, hud->CreateElement(HUDElement::kComponentTypeProgress, nullptr));
    AIScriptAPI_HUDSupport::PushComponent(L, hud, hud->CreateElement(HUDElement::kComponentTypeSlider, nullptr));
    Check(lua_gettop(L) == 3);
    for (int i = 1; i <= 3; ++i)
        handles[kObjectCount + 14 + i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_topointer(L, i)));
    lua_settop(L, 0);
    // The media rows' movie and pixel-map components.
    AIScriptAPI_HUDSupport::PushComponent(L, hud, hud->CreateElement(HUDElement::kComponentTypeMovie, nullptr));
    AIScriptAPI_HUDSupport::PushComponent(L, hud, hud->CreateElement(HUDElement::kComponentTypePixelMap, nullptr));
    Check(lua_gettop(L) == 2);
    for (int i = 1; i <= 2; ++i)
        handles[kObjectCount + 17 + i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_topointer(L, i)));
    lua_settop(L, 0);

    Reader reader{data, size};
    while (!reader.AtEnd())
    {
        const ScriptAPIPackage* package = kPackages[reader.Byte() % (sizeof(kPackages) / sizeof(kPackages[0]))];
        const ScriptAPIPackage::FunctionDesc* row = package->GetFunctionAt(reader.Byte() % package->GetFunctionsCount());
        const uint32_t count = reader.Byte() % (kMaxArguments + 1);
        lua_settop(L, 0);
        lua_pushcfunction(L, row->pFunction);
        for (uint32_t i = 0; i < count; ++i)
            PushArgument(L, reader, handles, kHandleCount);
        // The rows of Lua's own string library raise its errors; string.rep allocates
        // whatever count it is given, so its count stays small.
        const bool luaStringRow = package == &oAIScriptAPI_String && IsLuaStringRow(row->pName);
        if (luaStringRow && count >= 2 && lua_type(L, 3) == LUA_TNUMBER)
        {
            lua_pushnumber(L, std::fmod(std::fabs(lua_tonumber(L, 3)), 64.0));
            lua_replace(L, 3);
        }
        // Rows never raise an error for bad arguments; ai.set alone raises its two
        // errors (here always "Invalid ai reference": no AI call runs).
        const bool raises = package == &oAIScriptAPI_AI && row->pFunction == oAIScriptAPI_AI.GetFunctionAt(0)->pFunction;
        const bool succeeded = lua_pcall(L, static_cast<int>(count), LUA_MULTRET, 0) == 0;
        Check(luaStringRow || succeeded != raises);
    }
    lua_settop(L, 0);
    hud->RunOneFrame(1.0f / 60.0f);
    pGame->GetMessageManager()->UpdateAIPendingMessages(1.0f);
    pGame->GetMessageManager()->FlushAIMessages();
    stack->Reset();
    scene->Clear();
    scene->Release();
    oFuzzTable.SetType(AIVariable::kTypeNil);
    oFuzzMap.SetType(AIVariable::kTypeNil);
    return 0;
}
