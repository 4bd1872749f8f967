// The scene package: its rows and constants, the neutral answers of every row, and the
// scene's population as scripts see it: users, objects, tags, runtime objects made,
// destroyed and combined, and events to every user of the scene.
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Resource/PakFixture.h"
#include "ScenePackageRows.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::LogLines;

// Calls the scene rows from Lua and compares their answers with the C++ state of the scene and the
// game. The first tests walk the package's tables, so a row added there is also called with bad
// scenes; the later ones play short scenarios with users, tags, events and runtime objects.
// Scripts reach the scene through the global s and objects through globals that the test or an
// earlier script has set. After starting a user or running a frame, a test makes the scene handle
// again before using s. Objects leave the scene and events arrive only when a frame runs, so
// checks stand on both sides of it.
TEST_F(ScenePackage, TableIsTheOneScriptsAreDocumentedWith)
{
    ExpectPackageRows(oAIScriptAPI_Scene, kScenePackageRows, std::size(kScenePackageRows), true,
                      [this](const std::string& expression) { return Eval(expression); });
    // Listed in the order of the package's own table, because names are compared by position.
    // Values are text, as Eval returns them.
    const struct
    {
        const char* sName;
        const char* sValue;
    } constants[] = {
        {"kAddressingModeClamp", "1"},   {"kAddressingModeRepeat", "0"}, {"kFilteringModeNearest", "0"},
        {"kFilteringModeBilinear", "1"}, {"kFilteringModeTrilinear", "2"}, {"kSkyBoxFaceFront", "0"},
        {"kSkyBoxFaceRight", "1"},       {"kSkyBoxFaceBack", "2"},         {"kSkyBoxFaceLeft", "3"},
        {"kSkyBoxFaceTop", "4"},         {"kSkyBoxFaceBottom", "5"},
    };
    // Fatal on purpose: the loop below indexes the package by this list's length.
    ASSERT_EQ(oAIScriptAPI_Scene.GetConstantsCount(), std::size(constants));
    for (uint32_t i = 0; i < std::size(constants); ++i)
    {
        EXPECT_STREQ(oAIScriptAPI_Scene.GetConstantAt(i)->pName, constants[i].sName) << i;
        // Reads the constant through Lua, which proves that scripts see it and not just that the
        // table has it.
        EXPECT_EQ(Eval(std::string("scene.") + constants[i].sName), constants[i].sValue) << constants[i].sName;
    }
}

// The answer of a row whose scene names nothing: 0 for numbers, false for booleans, nil
// for handles and strings, but for the rows that answer otherwise.
std::string NeutralAnswer(const ScriptPackageRow& row)
{
    // These are looked up first and win over the answer derived from the result names.
    // 3.4028234663853e+38 is the largest float, and 0.0083333337679505 is the float nearest 1/120.
    const struct
    {
        const char* sName;
        const char* sAnswer;
    } exceptions[] = {
        {"getName", ""},
        {"getObjectTag", ""},
        {"getDynamicShadowsFadeDistance", "3.4028234663853e+38"},
        {"getDynamicShadowsMaxDistance", "3.4028234663853e+38"},
        {"getDynamicsTimeStep", "0.0083333337679505"},
        {"getDynamicsIterationsPerStep", "10"},
        {"getTerrainStatus", "-1"},
        {"getTerrainHeight", "nil"},
        {"getFirstHitTerrainChunk", "nil 0 0"},
        {"getTerrainNormal", "0 1 0"},
        {"getOceanNormal", "0 1 0"},
        // Its results text names the hit as "true"; a miss answers false.
        {"launchRay", "false 0 0 0 0 0 0 0"},
    };
    for (const auto& exception : exceptions)
        if (std::strcmp(row.sName, exception.sName) == 0)
            return exception.sAnswer;
    // Builds one word per result from the row's result names. For "hObject, x" the first name has
    // a capital after its h and gives nil, the second is a single letter and gives 0, so the
    // answer is "nil 0". A row without results gives an empty answer.
    std::string answer;
    const std::string results = row.sResults;
    for (size_t start = 0; start < results.size();)
    {
        // Finds the end of the current name. The last name has no separator after it and runs to
        // the end of the text.
        size_t end = results.find(", ", start);
        if (end == std::string::npos)
            end = results.size();
        // A type prefix stands before a capital; plain lower-case names are numbers.
        const bool prefixed = end - start > 1 && std::isupper(static_cast<unsigned char>(results[start + 1]));
        // Any prefix other than b, h and s falls through to "0" below, just like a name without a
        // prefix.
        const char first = prefixed ? results[start] : 'n';
        answer += answer.empty() ? "" : " ";
        answer += first == 'b' ? "false" : (first == 'h' || first == 's') ? "nil" : "0";
        // Skips the two characters of ", ". After the last name this lands beyond the end and
        // stops the loop.
        start = end + 2;
    }
    return answer;
}

// Every row given a scene argument that names no scene (nothing, a number, a text, a
// table, a handle of another kind, a handle with no record) answers neutrally, and the
// scene it could have reached is untouched.
TEST_F(ScenePackage, EveryRowAnswersNeutrallyWithoutAScene)
{
    // A valid runtime object in the scene goes along as second argument, so only the bad scene
    // argument can keep a row from acting on it.
    Object* runtime = NewObject();
    ASSERT_TRUE(pArena->AddObject(runtime));
    SetHandle("runtime", AIStack::kHandleKindObject, runtime);
    // A handle to the real scene but recorded as an object: a row that looked only at the pointer
    // would accept it.
    SetHandle("wrongKind", AIStack::kHandleKindObject, pArena);
    // A light userdata made from a bare number, which no handle was ever registered for.
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    // Taken before the calls, so the checks at the end can tell whether any row changed the scene
    // or the game.
    const uint32_t objects = pArena->GetObjectCount();
    const uint32_t runtimeObjects = pGame->GetRuntimeObjectCount();
    const uint32_t background = pArena->GetBackgroundColor().GetRGBA();
    for (const ScriptPackageRow& row : kScenePackageRows)
        for (const char* value : {"nil", "1", "'text'", "{ }", "wrongKind", "noRecord"})
        {
            // One argument list serves every row: an object, a model name, an event name and
            // numbers. Lua lets a call pass more arguments than a function uses.
            const std::string call = std::string("scene.") + row.sName + " ( " + value +
                                     ", runtime, 'Model', 'onEvent', 1, 2, 3, 4, 5, 6 )";
            EXPECT_EQ(Values(call), NeutralAnswer(row)) << call;
        }
    // And with no arguments at all.
    for (const ScriptPackageRow& row : kScenePackageRows)
        EXPECT_EQ(Values(std::string("scene.") + row.sName + " ( )"), NeutralAnswer(row)) << row.sName;
    // A neutral answer alone would not show a side effect. These checks would catch rows that
    // made, tagged or destroyed something, paused the scene, made an ocean or changed the solver's
    // iterations.
    EXPECT_EQ(pArena->GetObjectCount(), objects);
    EXPECT_EQ(pGame->GetRuntimeObjectCount(), runtimeObjects);
    EXPECT_EQ(pArena->GetObjectTagCount(), 0u);
    EXPECT_EQ(pArena->GetBackgroundColor().GetRGBA(), background);
    EXPECT_FALSE(pArena->IsPaused());
    EXPECT_FALSE(pArena->GetOcean().HasOcean());
    EXPECT_EQ(pManager->GetIterationsPerStep(), 10u);
    // Destruction is queued until the frame ends, so the object count alone would miss a request
    // to destroy the runtime object.
    EXPECT_EQ(pGame->GetRuntimeObjectsToDestroy().GetCount(), 0u);
}

// Rows that take an object answer neutrally for an object argument that names none.
TEST_F(ScenePackage, ObjectRowsAnswerNeutrallyWithoutAnObject)
{
    // Here the scene argument is right and the object is wrong: the last value is a real scene
    // handle where an object belongs.
    SetHandle("sceneAsObject", AIStack::kHandleKindScene, pArena);
    for (const char* value : {"nil", "1", "sceneAsObject"})
    {
        // A std::string is needed so that the + below joins text; two plain C strings cannot be
        // added.
        const std::string object = value;
        // The answer is an empty text, not nil, and Values shows it as "".
        EXPECT_EQ(Values("scene.getObjectTag ( s, " + object + " )"), "") << value;
        EXPECT_EQ(Values("scene.setRuntimeObjectTag ( s, " + object + ", 'T' )"), "false") << value;
        EXPECT_EQ(Values("scene.destroyRuntimeObject ( s, " + object + " )"), "") << value;
        EXPECT_EQ(Values("scene.combineRuntimeObjectsGroup ( s, " + object + " )"), "nil") << value;
    }
    EXPECT_EQ(pArena->GetObjectTagCount(), 0u);
}

TEST_F(ScenePackage, NameUsersAndTheirOrder)
{
    EXPECT_EQ(Values("scene.getName ( s )"), "Arena");
    EXPECT_EQ(Values("scene.getUserCount ( s ), scene.getUserAt ( s, 0 )"), "0 nil");
    GamePlayer* me = StartUser();
    ASSERT_NE(me, nullptr);
    MakeSceneHandle();
    // Users are listed by ascending ID; one whom the game does not know gives nil.
    ASSERT_TRUE(pArena->AddPlayer(me->GetID()));
    // The scene takes an ID without asking the game for a player, which gives a listed user that
    // cannot be found.
    ASSERT_TRUE(pArena->AddPlayer(0xFFFFFFF0u));
    // Guards the expected order: the known user must come at index 0 and the unknown one at 1.
    ASSERT_LT(me->GetID(), 0xFFFFFFF0u);
    const std::string id = std::to_string(me->GetID());
    // Index 1 is within the count but its user is unknown, and index 2 is past the end; both give
    // nil. Index -1 still answers a user, which can only be the known one at index 0.
    const struct
    {
        const char* sExpression;
        std::string sAnswer;
    } answers[] = {
        {"scene.getUserCount ( s )", "2"},
        {"user.getID ( scene.getUserAt ( s, 0 ) )", id},
        {"scene.getUserAt ( s, 1 )", "nil"},
        {"scene.getUserAt ( s, 2 )", "nil"},
        {"scene.getUserAt ( s, -1 ) ~= nil", "true"},
    };
    for (const auto& answer : answers)
        EXPECT_EQ(Values(answer.sExpression), answer.sAnswer) << answer.sExpression;
    pArena->RemovePlayer(0xFFFFFFF0u);
    // With one user left the count is 1, and index 1 is just past the end.
    EXPECT_EQ(Values("scene.getUserAt ( s, scene.getUserCount ( s ) )"), "nil");
}

TEST_F(ScenePackage, RuntimeObjectsAreMadeFromModelsOrEmpty)
{
    ObjectModelFactory* models = oKernel.GetObjectModelFactory();
    ObjectModel* hidden = models->CreateObjectModel(Object::kTypeLight);
    ASSERT_NE(hidden, nullptr);
    hidden->SetName(String("Lamp"));
    Object* defaults = hidden->GetDefaultObject();
    ASSERT_NE(defaults, nullptr);
    // Objects made without a model are visible, so a hidden default is what shows that the model's
    // flags were really taken over.
    defaults->SetFlags(defaults->GetFlags() & ~uint32_t(Object::kFlagVisible));

    // No model: an object without attributes, visible.
    ASSERT_EQ(Run("o = scene.createRuntimeObject ( s, '' ) result = 1"), "1");
    Object* empty = ObjectOf("o");
    ASSERT_NE(empty, nullptr);
    // Type 0 means that no attribute bit is set.
    EXPECT_EQ(empty->GetType(), 0u);
    EXPECT_TRUE(empty->GetFlags() & Object::kFlagVisible);
    // The top bit of the ID marks a runtime object.
    EXPECT_TRUE(empty->GetID() & 0x80000000u);
    EXPECT_EQ(empty->GetScene(), pArena);
    EXPECT_EQ(pArena->GetObject(empty->GetID()), empty);

    // A model: its settings, visibility included; two in a row get consecutive IDs.
    ASSERT_EQ(Run("a = scene.createRuntimeObject ( s, 'Lamp' ) b = scene.createRuntimeObject ( s, 'Lamp' ) "
                  "result = 1"),
              "1");
    Object* a = ObjectOf("a");
    Object* b = ObjectOf("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetType(), uint32_t(Object::kTypeLight));
    EXPECT_FALSE(a->GetFlags() & Object::kFlagVisible);
    EXPECT_EQ(a->GetModel(), hidden);
    EXPECT_TRUE(a->GetID() & 0x80000000u);
    // Consecutive IDs hold only because nothing else makes an object between the two calls in this
    // script.
    EXPECT_EQ(b->GetID(), a->GetID() + 1);
    EXPECT_EQ(b->GetScene(), pArena);
    // The model keeps only the references of its factory and its objects.
    const uint32_t references = hidden->GetRefCount();
    Run("scene.createRuntimeObject ( s, 'Lamp' )");
    EXPECT_EQ(hidden->GetRefCount(), references + 1);

    // A model that does not exist: nil, nothing made, the factory's warning.
    const uint32_t objects = pArena->GetObjectCount();
    const uint32_t runtime = pGame->GetRuntimeObjectCount();
    {
        LogLines log;
        EXPECT_EQ(Values("scene.createRuntimeObject ( s, 'Nowhere' )"), "nil");
        // The warning is expected exactly once; the braces limit the log capture to this one call.
        EXPECT_EQ(log.Count('w', 0, "Cannot load object model 'Nowhere'"), 1u);
    }
    EXPECT_EQ(pArena->GetObjectCount(), objects);
    EXPECT_EQ(pGame->GetRuntimeObjectCount(), runtime);
    // Gives back the reference from CreateObjectModel.
    hidden->Release();
}

TEST_F(ScenePackage, ObjectsAreListedLoadedOnesFirst)
{
    // Added before the loaded objects but expected last, so the order cannot come from the order
    // of adding.
    Object* runtime = NewObject();
    ASSERT_TRUE(pArena->AddObject(runtime));
    Object* loaded = Place("loaded", Vector3());
    Object* second = Place("second", Vector3());
    // Loaded objects are expected by ascending ID, which makes this order a precondition of the
    // answers below.
    ASSERT_LT(loaded->GetID(), second->GetID());
    SetHandle("runtime", AIStack::kHandleKindObject, runtime);
    EXPECT_EQ(Values("scene.getObjectCount ( s )"), "3");
    EXPECT_EQ(Values("object.isEqualTo ( scene.getObjectAt ( s, 0 ), loaded ), "
                     "object.isEqualTo ( scene.getObjectAt ( s, 1 ), second ), "
                     "object.isEqualTo ( scene.getObjectAt ( s, 2 ), runtime ), scene.getObjectAt ( s, 3 )"),
              "true true true nil");
}

// Tagging, step by step: each statement, then the answer of an expression.
TEST_F(ScenePackage, TagsFollowTheirScript)
{
    ASSERT_EQ(Run("a = scene.createRuntimeObject ( s, '' ) b = scene.createRuntimeObject ( s, '' ) "
                  "c = scene.createRuntimeObject ( s, '' ) result = 1"),
              "1");
    Place("loaded", Vector3());
    // A second scene provides a runtime object that is valid but does not belong to s.
    Scene* other = new Scene();
    Object* stranger = NewObject();
    ASSERT_TRUE(other->AddObject(stranger));
    SetHandle("stranger", AIStack::kHandleKindObject, stranger);
    // The steps build on each other. Tag 'T' goes to a, so b is refused, and so is a when it asks
    // for 'T' again. With 't2' as well, a holds two tags: the count is 2 because it counts tags,
    // and getObjectTag answers 'T'. Each untagging takes away one tag, so '' removes 'T' and
    // leaves 't2', and a later nil removes that. An answer starting with a space begins with an
    // empty text, as in " nil".
    const struct
    {
        const char* sStatement;
        const char* sExpression;
        const char* sAnswer;
    } steps[] = {
        {"", "scene.setRuntimeObjectTag ( s, a, 'T' ), scene.setRuntimeObjectTag ( s, b, 'T' )", "true false"},
        {"", "object.isEqualTo ( scene.getTaggedObject ( s, 'T' ), a )", "true"},
        {"", "scene.setRuntimeObjectTag ( s, a, 'T' )", "false"},
        {"", "scene.setRuntimeObjectTag ( s, a, 't2' ), scene.getObjectTag ( s, a )", "true T"},
        {"", "object.isEqualTo ( scene.getTaggedObject ( s, 't2' ), a ), scene.getTaggedObjectCount ( s )",
         "true 2"},
        {"", "scene.getObjectTag ( s, b ), scene.getTaggedObject ( s, 'none' )", " nil"},
        {"", "scene.setRuntimeObjectTag ( s, a, '' )", "true"},
        {"", "scene.getTaggedObject ( s, 'T' ), object.isEqualTo ( scene.getTaggedObject ( s, 't2' ), a )",
         "nil true"},
        // Untagging what has no tag succeeds; nil is the empty tag.
        {"", "scene.setRuntimeObjectTag ( s, b, nil ), scene.getTaggedObjectCount ( s )", "true 1"},
        {"", "scene.setRuntimeObjectTag ( s, a, nil ), scene.getTaggedObjectCount ( s )", "true 0"},
        // Only runtime objects of this scene.
        {"", "scene.setRuntimeObjectTag ( s, loaded, 'L' ), scene.setRuntimeObjectTag ( s, stranger, 'L' )",
         "false false"},
        {"", "scene.getObjectTag ( s, stranger ), scene.getTaggedObjectCount ( s )", " 0"},
        // Shorter tags first, then byte order.
        {"scene.setRuntimeObjectTag ( s, a, 'b' ) scene.setRuntimeObjectTag ( s, b, 'aa' ) "
         "scene.setRuntimeObjectTag ( s, c, 'a' )",
         "scene.getTaggedObjectTagAt ( s, 0 ), scene.getTaggedObjectTagAt ( s, 1 ), "
         "scene.getTaggedObjectTagAt ( s, 2 ), scene.getTaggedObjectTagAt ( s, 3 )",
         "a b aa nil"},
        {"", "object.isEqualTo ( scene.getTaggedObjectAt ( s, 0 ), c ), "
             "object.isEqualTo ( scene.getTaggedObjectAt ( s, 2 ), b ), scene.getTaggedObjectAt ( s, 3 )",
         "true true nil"},
    };
    {
        LogLines log;
        for (const auto& step : steps)
        {
            if (step.sStatement[0] != '\0')
                Do(step.sStatement);
            EXPECT_EQ(Values(step.sExpression), step.sAnswer) << step.sStatement << " / " << step.sExpression;
        }
        // A tag in use is told by the answer alone.
        EXPECT_EQ(log.CountLevel('w'), 0u);
    }
    // An empty tag reads as "".
    ASSERT_TRUE(pArena->AddObjectTag(String(""), ObjectOf("c")->GetID()));
    EXPECT_EQ(Values("scene.getTaggedObjectTagAt ( s, 0 ), type ( scene.getTaggedObjectTagAt ( s, 0 ) )"),
              " string");
    pArena->RemoveObjectTag(String(""));
    // The other scene was made by this test, so its object is taken out and the scene released
    // here.
    other->RemoveObject(stranger, true);
    other->Release();
}

// Follows one destruction across a frame: the tag goes at once, while the object stays findable
// until RunOneFrame has finished.
TEST_F(ScenePackage, DestroyedObjectsLoseTheirTagAtOnceAndLeaveAtTheFrameEnd)
{
    ASSERT_NE(StartUser(), nullptr);
    MakeSceneHandle();
    ASSERT_EQ(Run("a = scene.createRuntimeObject ( s, '' ) result = scene.setRuntimeObjectTag ( s, a, 'A' )"),
              "true");
    Object* a = ObjectOf("a");
    ASSERT_NE(a, nullptr);
    const uint32_t id = a->GetID();
    // Counted before the loaded object is placed. The later count + 1 therefore means that a is
    // still present along with the loaded one.
    const uint32_t count = pArena->GetObjectCount();
    // A loaded object is not destroyed.
    Object* loaded = Place("loaded", Vector3());
    Do("scene.destroyRuntimeObject ( s, loaded )");
    Do("scene.destroyRuntimeObject ( s, a )");
    EXPECT_EQ(Values("scene.getTaggedObject ( s, 'A' ), scene.getTaggedObjectCount ( s )"), "nil 0");
    EXPECT_EQ(pArena->GetObjectCount(), count + 1);
    EXPECT_EQ(pArena->GetObject(id), a);
    ASSERT_TRUE(pGame->RunOneFrame());
    EXPECT_EQ(pArena->GetObject(id), nullptr);
    // The loaded object outlives the frame too, so the earlier request was really ignored and not
    // merely delayed.
    EXPECT_EQ(pArena->GetObject(loaded->GetID()), loaded);
    // The game must forget the ID as well, not only the scene.
    EXPECT_EQ(pGame->GetObject(id, 0), nullptr);
}

TEST_F(ScenePackage, DestroyingTheLastChildRemovesTheParentsGroup)
{
    Object* parent = NewObject();
    Object* first = NewObject();
    Object* second = NewObject();
    ASSERT_TRUE(parent->CreateAttributes(Object::kTypeGroup));
    ASSERT_TRUE(parent->GetGroupAttributes()->AddSubObject(first, true));
    ASSERT_TRUE(parent->GetGroupAttributes()->AddSubObject(second, true));
    // Only the parent is added to the scene; the children are reached through its group.
    ASSERT_TRUE(pArena->AddObject(parent));
    SetHandle("first", AIStack::kHandleKindObject, first);
    SetHandle("second", AIStack::kHandleKindObject, second);
    Do("scene.destroyRuntimeObject ( s, first )");
    // The group is fetched again after each destruction, as the second one removes it and a kept
    // pointer would dangle.
    ASSERT_NE(parent->GetGroupAttributes(), nullptr);
    EXPECT_EQ(parent->GetGroupAttributes()->GetSubObjectCount(), 1u);
    // The child leaves its parent at once. Reading it is still possible because no frame has run
    // since it was destroyed.
    EXPECT_EQ(first->GetParent(), nullptr);
    Do("scene.destroyRuntimeObject ( s, second )");
    EXPECT_EQ(parent->GetGroupAttributes(), nullptr);
    // The type bit has to go together with the attributes, or the parent would still claim to be a
    // group.
    EXPECT_FALSE(parent->GetType() & Object::kTypeGroup);
}

TEST_F(ScenePackage, EventsReachTheCurrentUserWhileItIsInTheScene)
{
    GamePlayer* me = StartUser();
    ASSERT_NE(me, nullptr);
    AIModel* receiver = NewFactoryModel("Receiver");
    // Appends to the global rather than overwriting it, so an event delivered twice would show up
    // as a second pair of brackets.
    AddHandler(receiver, "onPing",
               "local a, b, c, d = ... _G.heard = ( _G.heard or '' ) .. '[' .. tostring ( a ) .. ',' .. "
               "tostring ( b ) .. ',' .. tostring ( c ) .. ',' .. tostring ( d ) .. ']'");
    ASSERT_TRUE(me->GetAIController()->AddAIInstance(receiver));
    pGame->SetCurrentPlayerScene(pArena);
    // Making the scene current is what puts the user into it; without this the event below would
    // have no receiver.
    ASSERT_TRUE(pArena->HasPlayer(me->GetID()));
    MakeSceneHandle();
    {
        LogLines log;
        // A table cannot travel with an event. It draws one warning, and the handler finds nil as
        // its fourth value while the three before it arrive intact.
        EXPECT_EQ(Values("scene.sendEventToAllUsers ( s, 'Receiver', 'onPing', 1, true, 'x', { }, nil )"), "");
        EXPECT_EQ(log.Count('w', 5, "Unsupported argument : please contact support (because it should be)"), 1u);
    }
    // Sending only queues the event, so nothing has been heard before the frame runs.
    EXPECT_EQ(Eval("_G.heard"), "nil");
    SceneFrame();
    EXPECT_EQ(Eval("_G.heard"), "[1,true,x,nil]");

    // Out of the scene, the user hears nothing.
    Run("_G.heard = nil");
    MakeSceneHandle();
    // The user is taken out of the scene but still exists in the game, so silence shows that the
    // scene's user list decides who hears the event.
    pArena->RemovePlayer(me->GetID());
    Do("scene.sendEventToAllUsers ( s, 'Receiver', 'onPing', 2 )");
    SceneFrame();
    EXPECT_EQ(Eval("_G.heard"), "nil");
    pGame->SetCurrentPlayerScene(nullptr);
}

TEST_F(ScenePackage, GroupsOfRuntimeShapesCombineIntoANewObject)
{
    std::vector<GFXMesh*> meshes;
    // Makes a runtime object with its own unit box. The mesh is also remembered, because the test
    // keeps the reference from new and releases it at the very end.
    auto shape = [&](const Vector3& position) {
        auto* mesh = new GFXMesh();
        meshes.push_back(mesh);
        EXPECT_TRUE(GFXMeshGenerator::GetInstance()->GenerateBox(mesh->CreateSubset(), Vector3(1, 1, 1), Vector3()));
        Object* object = NewObject();
        object->CreateAttributes(Object::kTypeShape);
        EXPECT_TRUE(object->GetShapeAttributes()->CreateMeshInstance(mesh));
        // Set relative to the parent, so the position becomes an offset within the group.
        object->GetTransform().SetTranslation(position, Transform::kParentSpace);
        return object;
    };
    Object* group = NewObject();
    ASSERT_TRUE(group->CreateAttributes(Object::kTypeGroup));
    Object* left = shape(Vector3(-2, 0, 0));
    Object* right = shape(Vector3(2, 0, 0));
    ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(left, true));
    ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(right, true));
    ASSERT_TRUE(pArena->AddObject(group));
    SetHandle("group", AIStack::kHandleKindObject, group);
    // Asked for before the call, to show that the combined object takes the next free runtime ID.
    const uint32_t next = pGame->GetNextValidRuntimeObjectID();
    ASSERT_EQ(Run("merged = scene.combineRuntimeObjectsGroup ( s, group ) result = 1"), "1");
    Object* merged = ObjectOf("merged");
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetID(), next);
    EXPECT_EQ(merged->GetScene(), pArena);
    ASSERT_NE(merged->GetShapeAttributes(), nullptr);
    // Both boxes, one beside the other, in one mesh.
    const Box& box = merged->GetShapeAttributes()->GetMeshInstance()->GetMesh()->GetBoundingBox();
    EXPECT_NEAR(box.min.x, -2.5f, 1e-4f);
    EXPECT_NEAR(box.max.x, 2.5f, 1e-4f);
    // The group stays as it was.
    EXPECT_EQ(group->GetGroupAttributes()->GetSubObjectCount(), 2u);

    // A member with an AI controller, or a group that is not a runtime object: nil.
    ASSERT_TRUE(left->CreateAIController());
    // Counted before the loaded object is placed, so the + 1 at the end is that object and neither
    // refused call added one.
    const uint32_t objects = pArena->GetObjectCount();
    EXPECT_EQ(Values("scene.combineRuntimeObjectsGroup ( s, group )"), "nil");
    Object* loaded = Place("loaded", Vector3());
    ASSERT_TRUE(loaded->CreateAttributes(Object::kTypeGroup));
    EXPECT_EQ(Values("scene.combineRuntimeObjectsGroup ( s, loaded )"), "nil");
    EXPECT_EQ(pArena->GetObjectCount(), objects + 1);
    pArena->RemoveObject(merged, true);
    pArena->RemoveObject(group, true);
    // Runtime objects go before the meshes below are released, since the shapes hold instances of
    // them.
    pGame->DestroyAllRuntimeObjects();
    for (GFXMesh* mesh : meshes)
        mesh->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
