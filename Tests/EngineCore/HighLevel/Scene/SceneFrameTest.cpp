/*
 * Runs small scenes for single frames and checks which objects become active, which sensors touch
 * and which Lua handlers run as a result. The activation tests place objects around a camera at
 * the origin, call RunOneFrame and compare IsActive and the recorded handler calls. The geometry
 * tests call the touching and sorting functions directly, without a frame. The event tests run a
 * loaded scene inside a game and read the sensor calls that reached Lua, ending with a comparison
 * against a brute-force walk that relies on the same touching function. Recorded calls pile up
 * until a test clears them, so each check depends on where the last clear was.
 */
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Game/MessageTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneSensorTests.h"
#include "SceneTestSupport.h"

#include <cstdlib>
#include <random>
#include <set>
#include <tuple>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// ---------------------------------------------------------------------------------
// Activation

// A scene of a started kernel with a current game, in whose Lua state the objects'
// AI handlers run: objects watched by the model "Watcher" record their "onActivate"
// and "onDeactivate" calls.
class SceneFrame : public SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // The model first: the game's Lua state gets the recorder's package.
        pWatcher = NewAIModel("Watcher", {"onActivate", "onDeactivate"});
        // GetGame looks the game up by this name, so the empty game file has to be there first.
        ASSERT_TRUE(ProvideEmptyGameFile("Frames"));
        pGame = oKernel.GetGameFactory()->GetGame(String("Frames"));
        ASSERT_NE(pGame, nullptr);
        oKernel.SetCurrentGame(pGame);
    }
    // Undoes SetUp in reverse: the kernel drops the current game before the game is released, and
    // the base fixture goes last. The null checks matter because a failed ASSERT in SetUp leaves
    // it early, with either pointer possibly still null.
    void TearDown() override
    {
        oKernel.SetCurrentGame(nullptr);
        if (pGame)
            pGame->Release();
        if (pWatcher)
            pWatcher->Release();
        SceneFixture::TearDown();
    }
    // Gives the object an instance of "Watcher", initialised as after its first frame.
    void Watch(Object* object)
    {
        // A failed ASSERT returns from Watch only, not from the calling test; the test goes on
        // with its failure recorded.
        ASSERT_TRUE(object->CreateAIController());
        AIInstance* instance = object->GetAIController()->AddAIInstance(pWatcher);
        ASSERT_NE(instance, nullptr);
        instance->Initialize();
        // Drops whatever initialising recorded. The recorder is shared, so this also drops calls
        // of objects watched earlier: watch all objects first, then run the frame under test.
        oCalls.aCalls.clear();
    }
    // The activation handlers that ran, each with the ID of its object.
    std::vector<std::string> Handlers() const
    {
        // Builds texts such as "onActivate 7" in the order the calls were made. The object ID is
        // read through the recorded instance, so the instances must still exist when this is
        // called.
        std::vector<std::string> handlers;
        for (const AICallRecorder::Call& call : oCalls.aCalls)
            handlers.push_back(call.sName + " " + std::to_string(call.pInstance->GetObject()->GetID()));
        return handlers;
    }
    // A camera at the origin looking down -Z, made the active camera.
    Object* MakeCamera()
    {
        Object* camera = Create(Object::kTypeCamera);
        // Gives the camera its frustum before a test or a frame asks for it.
        camera->GetCameraAttributes()->ComputeMatrices(0.75f, 0);
        pScene->SetActiveCamera(camera);
        return camera;
    }
    // The flags are added to those the object already has. The default distance of 100 keeps an
    // object 10 away in range, so tests that don't care about distance can leave it out. Update
    // comes last, once flags, distance and position are all set.
    Object* Place(const Vector3& position, uint32_t flags, float activationDistance = 100.0f)
    {
        Object* object = Create();
        object->SetFlags(object->GetFlags() | flags);
        object->SetActivationDistance(activationDistance);
        object->GetTransform().SetTranslation(position, Transform::kParentSpace);
        object->Update(true);
        return object;
    }

    AICallRecorder oCalls{&oRecorder};
    // The reference from GetGame, given back in TearDown; null if SetUp stopped before it.
    Game* pGame = nullptr;
    AIModel* pWatcher = nullptr;
};

TEST_F(SceneFrame, ActivationFollowsDistanceAndFrustumFlags)
{
    Object* camera = MakeCamera();
    // A reference, not a copy: the checks after the frame use the frustum as it is then.
    const Frustum& frustum = camera->GetCameraAttributes()->GetFrustum();
    struct Row
    {
        Vector3 vPosition;
        uint32_t iFlags;
        float fDistance;
    };
    // The order is fixed, as the checks at the end pick objects by row index, counted from 0. Rows
    // 1 and 2 straddle the limit: at distance 10, a limit of 10.0 is out and 10.5 is in. Row 0 has
    // a limit of 1 but no flag, so the limit is ignored. Row 8 carries only the clipping flag,
    // which must not affect activation.
    const Row rows[] = {
        {Vector3(0, 0, -10), 0, 1.0f},
        {Vector3(0, 0, -10), Object::kFlagDistanceActivation, 10.0f},
        {Vector3(0, 0, -10), Object::kFlagDistanceActivation, 10.5f},
        {Vector3(0, 0, -10), Object::kFlagFrustumActivation, 1.0f},
        {Vector3(0, 0, 10), Object::kFlagFrustumActivation, 100.0f},
        {Vector3(0, 0, -10), Object::kFlagFrustumActivation | Object::kFlagDistanceActivation, 5.0f},
        {Vector3(0, 0, -10), Object::kFlagFrustumActivation | Object::kFlagDistanceActivation, 50.0f},
        {Vector3(0, 0, 10), Object::kFlagFrustumActivation | Object::kFlagDistanceActivation, 50.0f},
        {Vector3(0, 0, 500), Object::kFlagDistanceClipping, 1.0f},
    };
    std::vector<Object*> objects;
    for (const Row& row : rows)
        objects.push_back(Place(row.vPosition, row.iFlags, row.fDistance));
    pScene->RunOneFrame(0.016f);
    for (size_t i = 0; i < objects.size(); ++i)
    {
        const Row& row = rows[i];
        const Object* object = objects[i];
        // The camera stands at the origin, so the length of the sphere's centre is its distance to
        // the camera.
        const float distance = (object->GetBoundingSphere().center - Vector3()).GetLength();
        bool inside = !(row.iFlags & Object::kFlagFrustumActivation) || object->IsInFrustum(frustum);
        // A missing flag counts as a passed test, and with both flags both tests must pass. Row 5
        // is in the frustum but 10 < 5 fails, so it is inactive; row 7 has 10 < 50 but lies behind
        // the camera, so it is inactive too.
        bool expected = (row.iFlags & Object::kFlagDistanceActivation) ? inside && distance < row.fDistance : inside;
        EXPECT_EQ(object->IsActive(), expected) << i;
    }
    // The rows differ where it matters.
    EXPECT_FALSE(objects[1]->IsActive());
    // These fixed results don't use the formula above, so a frustum test that gave one answer for
    // everything would still fail here.
    EXPECT_TRUE(objects[2]->IsActive());
    EXPECT_TRUE(objects[3]->IsActive());
    EXPECT_FALSE(objects[4]->IsActive());
    EXPECT_FALSE(objects[5]->IsActive());
    EXPECT_TRUE(objects[6]->IsActive());
}

TEST_F(SceneFrame, TransitionsRunTheActivationHandlersOnce)
{
    MakeCamera();
    Object* object = Place(Vector3(0, 0, -10), Object::kFlagDistanceActivation, 5.0f);
    // At distance 2 with a limit of 5 this object stays active throughout. It is watched too, so a
    // handler call for an object that did not change state would show up in the lists below.
    Object* near = Place(Vector3(0, 0, -2), Object::kFlagDistanceActivation, 5.0f);
    Watch(object);
    Watch(near);
    const std::string id = std::to_string(object->GetID());
    pScene->RunOneFrame(0.016f);
    EXPECT_EQ(Handlers(), (std::vector<std::string>{"onDeactivate " + id}));
    pScene->RunOneFrame(0.016f);
    // The object is still out of range, but nothing changed in this frame, so the list keeps its
    // single entry.
    EXPECT_EQ(Handlers().size(), 1u);
    // The distance of 10 is now below the limit, so the next frame brings the object back. The
    // list was not cleared and therefore shows both transitions in order.
    object->SetActivationDistance(20.0f);
    pScene->RunOneFrame(0.016f);
    EXPECT_EQ(Handlers(), (std::vector<std::string>{"onDeactivate " + id, "onActivate " + id}));
    EXPECT_TRUE(object->IsActive());
    pScene->DeactivateAllObjects();
    EXPECT_FALSE(object->IsActive());
}

TEST_F(SceneFrame, AnInstanceNotYetInitialisedIsInitialisedByItsActivation)
{
    MakeCamera();
    Object* object = Place(Vector3(0, 0, -10), Object::kFlagDistanceActivation, 5.0f);
    // This frame runs before there is an AI controller, so the object becomes inactive without any
    // handler to call.
    pScene->RunOneFrame(0.016f);
    ASSERT_FALSE(object->IsActive());
    ASSERT_TRUE(object->CreateAIController());
    // Added directly and not through Watch, which would initialise the instance at once.
    AIInstance* instance = object->GetAIController()->AddAIInstance(pWatcher);
    // Leaving the range before its first frame: nothing runs for an instance that never
    // started; entering it starts the instance, "onActivate" included.
    object->OnDeactivate();
    EXPECT_TRUE(oCalls.aCalls.empty());
    object->SetActivationDistance(20.0f);
    pScene->RunOneFrame(0.016f);
    EXPECT_TRUE(instance->IsInitialized());
    EXPECT_EQ(Handlers(), (std::vector<std::string>{"onActivate " + std::to_string(object->GetID())}));
}

TEST_F(SceneFrame, WithoutCameraEveryObjectRunsWithoutActivationHooks)
{
    // At distance 1000 with a limit of 1 this object would be out of range of a camera at the
    // origin; it runs only because no camera is active.
    Object* object = Place(Vector3(0, 0, -1000), Object::kFlagDistanceActivation, 1.0f);
    Object* sensor = Create(Object::kTypeSensor);
    Object* doomed = Create(Object::kTypeSensor);
    // Queued for destruction, so the frame must neither activate this sensor nor put it in the
    // sensor list.
    doomed->SetStatus(Object::kStatusDestructionQueued);
    Watch(object);
    // Scene-wide deactivation tells the object's AI.
    pScene->DeactivateAllObjects();
    EXPECT_EQ(Handlers(), (std::vector<std::string>{"onDeactivate " + std::to_string(object->GetID())}));
    // Forgets the deactivation just checked, so that the empty list after the frame proves the
    // object became active without an "onActivate" call.
    oCalls.aCalls.clear();
    pScene->RunOneFrame(0.016f);
    EXPECT_TRUE(object->IsActive());
    EXPECT_TRUE(Handlers().empty());
    // ASSERT, because the next line indexes the list and needs an entry to be there.
    ASSERT_EQ(pScene->GetSensorList().GetCount(), 1u);
    EXPECT_EQ(pScene->GetSensorList()[0], sensor);
    EXPECT_FALSE(doomed->IsActive());
}

TEST_F(SceneFrame, PausedSceneRunsNoObject)
{
    Object* object = Place(Vector3(0, 0, -10), 0);
    Create(Object::kTypeSensor);
    // Puts the objects into the inactive state first; otherwise an object left active from its
    // creation could not be told from one the paused frame had activated.
    pScene->DeactivateAllObjects();
    pScene->SetPaused(true);
    pScene->RunOneFrame(0.016f);
    EXPECT_FALSE(object->IsActive());
    EXPECT_EQ(pScene->GetSensorList().GetCount(), 0u);
    pScene->SetPaused(false);
    pScene->RunOneFrame(0.016f);
    EXPECT_TRUE(object->IsActive());
}

TEST_F(SceneFrame, SettingACameraCompletesDistanceFades)
{
    Object* near = Place(Vector3(0, 0, -10), Object::kFlagDistanceClipping);
    near->CreateAttributes(Object::kTypeShape);
    near->SetClippingDistances(50.0f, 60.0f);
    EXPECT_EQ(near->GetClippingOpacity(), 0.0f);
    Object* camera = Create(Object::kTypeCamera);
    pScene->SetActiveCamera(camera);
    // No frame has run since the camera was set, so the opacity goes from 0 to 1 within
    // SetActiveCamera itself. The object is 10 away, well inside the clipping distances of 50 and
    // 60.
    EXPECT_EQ(near->GetClippingOpacity(), 1.0f);
    // One reference from creation and one held by the scene for its active camera. Setting the
    // same camera again must not add another, and setting null gives the scene's reference back.
    EXPECT_EQ(camera->GetRefCount(), 2u);
    pScene->SetActiveCamera(camera);
    EXPECT_EQ(camera->GetRefCount(), 2u);
    pScene->SetActiveCamera(nullptr);
    EXPECT_EQ(camera->GetRefCount(), 1u);
}

// ---------------------------------------------------------------------------------
// Sensor geometry

class SceneSensorGeometry : public SceneFixture
{
protected:
    // The meaning of first depends on the shape: a corner of the box, with second as the opposite
    // corner, or the centre of the sphere. A box ignores radius and a sphere ignores second. The
    // values are local to the object, so position shifts them.
    Object* Sensor(const Vector3& position, uint8_t shape, const Vector3& first, const Vector3& second, float radius)
    {
        Object* object = Create(Object::kTypeSensor);
        object->GetTransform().SetTranslation(position, Transform::kParentSpace);
        ObjectSensorAttributes* sensors = object->GetSensorAttributes();
        uint32_t index = 0;
        sensors->CreateSensor(index);
        sensors->SetSensorShapeTypeAt(index, shape);
        if (shape == ObjectSensorAttributes::kShapeTypeBox)
            sensors->SetSensorLocalBoxAt(index, Box(first, second));
        else
            sensors->SetSensorLocalSphereAt(index, Sphere(first, radius));
        object->Update(true);
        return object;
    }
};

TEST_F(SceneSensorGeometry, TouchingFollowsTheShapeRules)
{
    const uint8_t sphere = ObjectSensorAttributes::kShapeTypeSphere;
    const uint8_t box = ObjectSensorAttributes::kShapeTypeBox;
    const Vector3 zero;
    // Spheres of radius 1 exactly 2 apart do not touch; a hair closer they do.
    Object* a = Sensor(Vector3(0, 0, 0), sphere, zero, zero, 1.0f);
    // The centres are 2 apart and the radii add up to 2, so the sphere test must be strict. With c
    // the distance is 1.99, just below the sum.
    Object* b = Sensor(Vector3(2, 0, 0), sphere, zero, zero, 1.0f);
    Object* c = Sensor(Vector3(1.99f, 0, 0), sphere, zero, zero, 1.0f);
    EXPECT_FALSE(SceneSensorTests::AreSensorsTouching(*a, 0, *b, 0));
    EXPECT_TRUE(SceneSensorTests::AreSensorsTouching(*a, 0, *c, 0));
    // A sphere touching a box face exactly touches, whichever holds the sphere.
    Object* d = Sensor(Vector3(3, 0, 0), box, Vector3(-1, -1, -1), Vector3(1, 1, 1), 0.0f);
    // The box spans 2 to 4 along X and sphere a ends at 1, which leaves a gap of 1. Sphere e below
    // ends at exactly 2, on the face, and counts as touching, unlike two spheres that just meet.
    EXPECT_TRUE(SceneSensorTests::AreSensorsTouching(*a, 0, *d, 0) == false);
    Object* e = Sensor(Vector3(1, 0, 0), sphere, zero, zero, 1.0f);
    EXPECT_TRUE(SceneSensorTests::AreSensorsTouching(*e, 0, *d, 0));
    EXPECT_TRUE(SceneSensorTests::AreSensorsTouching(*d, 0, *e, 0));
    // A box turned 45 degrees about Y reaches sqrt(2) along X.
    Object* turned = Sensor(Vector3(0, 0, 0), box, Vector3(-1, -1, -1), Vector3(1, 1, 1), 0.0f);
    turned->GetTransform().SetRotation(Quaternion().SetAxisAngle(Vector3(0, 1, 0), 0.78539816f), Transform::kParentSpace);
    turned->Update(true);
    // The sphere reaches down to 1.3, inside the turned corner at about 1.414 but outside the face
    // at 1 of an unturned box, so ignoring the rotation would fail here. Moved to 2.5 it reaches
    // only 1.5 and misses the corner.
    Object* probe = Sensor(Vector3(2.3f, 0, 0), sphere, zero, zero, 1.0f);
    EXPECT_TRUE(SceneSensorTests::AreSensorsTouching(*probe, 0, *turned, 0));
    probe->GetTransform().SetTranslation(Vector3(2.5f, 0, 0), Transform::kParentSpace);
    probe->Update(true);
    EXPECT_FALSE(SceneSensorTests::AreSensorsTouching(*probe, 0, *turned, 0));
    // Boxes against boxes, and a sensor of shape type 0 touches nothing.
    Object* f = Sensor(Vector3(2.9f, 0, 0), box, Vector3(-1, -1, -1), Vector3(1, 1, 1), 0.0f);
    // Box f spans 1.9 to 3.9 along X: it overlaps d, which spans 2 to 4, and stays clear of the
    // turned box, which ends at about 1.414.
    EXPECT_TRUE(SceneSensorTests::AreSensorsTouching(*d, 0, *f, 0));
    EXPECT_FALSE(SceneSensorTests::AreSensorsTouching(*turned, 0, *f, 0));
    // Sensors a and c touched above and have not moved, so only the shape type can change the
    // answer.
    a->GetSensorAttributes()->SetSensorShapeTypeAt(0, 0);
    EXPECT_FALSE(SceneSensorTests::AreSensorsTouching(*a, 0, *c, 0));
}

TEST_F(SceneSensorGeometry, SortOrdersByNearestPointAndEqualKeysCompareEqual)
{
    const Vector3 zero;
    Object* far = Sensor(Vector3(10, 0, 0), ObjectSensorAttributes::kShapeTypeSphere, zero, zero, 1.0f);
    Object* near = Sensor(Vector3(0, 5, 0), ObjectSensorAttributes::kShapeTypeSphere, zero, zero, 1.0f);
    Object* twin = Sensor(Vector3(0, 0, -10), ObjectSensorAttributes::kShapeTypeSphere, zero, zero, 1.0f);
    // The function takes pointers to the object pointers, as a sort over an array of Object*
    // passes them. With radius 1 the nearest points lie 4 from the origin for near and 9 for both
    // far and twin, though in different directions.
    EXPECT_EQ(SensorObject_SortFunc(&near, &far), -1);
    EXPECT_EQ(SensorObject_SortFunc(&far, &near), 1);
    EXPECT_EQ(SensorObject_SortFunc(&far, &twin), 0);
    EXPECT_EQ(SensorObject_SortFunc(&far, &far), 0);
}

// ---------------------------------------------------------------------------------
// Sensor events through real scripts

// A running game (MessageFixture) whose referenced scene "Arena" is loaded, with
// objects whose AI model "Sensing" handles onSensorCollision in Lua.
class SceneSensorEvents : public MessageFixture
{
protected:
    void SetUp() override
    {
        MessageFixture::SetUp();
        pArena = ReferenceEmptyScene(pGame, oFolder, "Arena");
        ASSERT_NE(pArena, nullptr);
        ASSERT_TRUE(pArena->Load());
        pSensing = NewModel("Sensing", {"onSensorCollision"});
        // Handles no sensor event, so an object carrying this model as well tests that the event
        // still reaches the model that does.
        pDeaf = NewModel("Deaf", {"onTick"});
    }

    // The first model added has no onSensorCollision and the second one has, so delivery must not
    // stop at the first instance. The id is what the handlers receive, shown as "number:3" for 3.
    Object* Sensor(const Vector3& position, float radius, uint8_t id, bool withAI)
    {
        Object* object = pArena->CreateObject(Object::kTypeSensor);
        object->GetTransform().SetTranslation(position, Transform::kParentSpace);
        uint32_t index = 0;
        object->GetSensorAttributes()->CreateSensor(index);
        object->GetSensorAttributes()->SetSensorIDAt(index, id);
        object->GetSensorAttributes()->SetSensorLocalSphereAt(index, Sphere(Vector3(), radius));
        if (withAI)
        {
            // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a
            // value.
            EXPECT_TRUE(object->CreateAIController());
            object->GetAIController()->AddAIInstance(pDeaf);
            object->GetAIController()->AddAIInstance(pSensing);
        }
        object->Update(true);
        return object;
    }
    // Must give the same text the recorder writes for an object argument, since the tests compare
    // the two as strings.
    std::string ObjectText(const Object* object) const
    {
        return "object:" + std::to_string(pArena->GetID()) + "/" + std::to_string(object->GetID());
    }
    // The onSensorCollision calls of the frame: receiver, then the three arguments.
    std::vector<std::vector<std::string>> SensorCalls() const
    {
        std::vector<std::vector<std::string>> calls;
        for (const AICallRecorder::Call& call : oCalls.aCalls)
        {
            // Other handlers are recorded in the same list, so they are left out here.
            if (call.sName != "onSensorCollision")
                continue;
            std::vector<std::string> row{ObjectText(call.pInstance->GetObject())};
            row.insert(row.end(), call.aArguments.begin(), call.aArguments.end());
            calls.push_back(row);
        }
        return calls;
    }

    Quarrion::Tests::TemporaryFolder oFolder;
    Scene* pArena = nullptr;
    AIModel* pSensing = nullptr;
    AIModel* pDeaf = nullptr;
};

TEST_F(SceneSensorEvents, OverlappingSensorsCallTheHandlerEveryFrameWhileTouching)
{
    Object* hero = Sensor(Vector3(0, 0, 0), 1.0f, 3, true);
    // The centres are 1.5 apart and the radii add up to 2, so the two overlap. The crate has no
    // AI: it can be reported to the hero but receives nothing itself.
    Object* crate = Sensor(Vector3(1.5f, 0, 0), 1.0f, 9, false);
    for (int frame = 0; frame < 2; ++frame)
    {
        // Cleared in each pass, so the second frame must produce its own call and can't pass on
        // the first one's.
        oCalls.aCalls.clear();
        pArena->RunOneFrame(0.016f);
        // The scene's frame comes first and the game's frame after it; the calls are read only
        // once both have run.
        Frame();
        EXPECT_EQ(SensorCalls(), (std::vector<std::vector<std::string>>{
                                     {ObjectText(hero), "number:3", ObjectText(crate), "number:9"}}))
            << frame;
    }
    // Both with AI: each hears of the other.
    ASSERT_TRUE(crate->CreateAIController());
    crate->GetAIController()->AddAIInstance(pSensing);
    oCalls.aCalls.clear();
    pArena->RunOneFrame(0.016f);
    Frame();
    std::vector<std::vector<std::string>> calls = SensorCalls();
    // Which of the two objects hears first is not part of the rule, so the calls are compared as a
    // set.
    std::set<std::vector<std::string>> heard(calls.begin(), calls.end());
    EXPECT_EQ(heard, (std::set<std::vector<std::string>>{
                         {ObjectText(hero), "number:3", ObjectText(crate), "number:9"},
                         {ObjectText(crate), "number:9", ObjectText(hero), "number:3"}}));
    // Apart, nothing.
    crate->GetTransform().SetTranslation(Vector3(5, 0, 0), Transform::kParentSpace);
    // The centres are now 5 apart, beyond the radii's sum of 2.
    crate->Update(true);
    oCalls.aCalls.clear();
    pArena->RunOneFrame(0.016f);
    Frame();
    EXPECT_TRUE(SensorCalls().empty());
}

// All four sensors lie well within reach of one another, so distance excludes none of them. The
// first two have no AI to call; the other two have it, but their own sensors are switched off or
// of another type.
TEST_F(SceneSensorEvents, SensorsWithoutAIOrInactiveOrOfAnotherTypeAreNeverTested)
{
    Sensor(Vector3(0, 0, 0), 1.0f, 1, false);
    Sensor(Vector3(0.5f, 0, 0), 1.0f, 2, false);
    Object* inactive = Sensor(Vector3(0, 0.5f, 0), 1.0f, 3, true);
    inactive->GetSensorAttributes()->SetSensorActiveAt(0, false);
    Object* other = Sensor(Vector3(0, 0, 0.5f), 1.0f, 4, true);
    other->GetSensorAttributes()->SetSensorTypeAt(0, 1);
    pArena->RunOneFrame(0.016f);
    Frame();
    EXPECT_TRUE(SensorCalls().empty());
}

// The pass with its sort and early cut-off finds exactly the touching pairs an
// exhaustive walk over every pair finds, on random scenes.
TEST_F(SceneSensorEvents, PassMatchesAnExhaustiveWalkOnRandomScenes)
{
    // The fixed seed makes the scenes repeat from run to run of the same build, so a failing round
    // can be reproduced.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> coordinate(-12.0f, 12.0f);
    std::uniform_real_distribution<float> size(0.2f, 2.5f);
    for (int round = 0; round < 6; ++round)
    {
        // Empties the scene before each round. Removing an object shortens the list, so the loop
        // takes index 0 until nothing is left. Object pointers from the previous round must not be
        // used after this.
        pArena->RemoveAllTemporaryObjects();
        while (pArena->GetObjectCount() > 0)
            pArena->RemoveObject(pArena->GetObjectAt(0), true);
        std::vector<Object*> objects;
        for (int i = 0; i < 24; ++i)
        {
            // The height is scaled down to between -3 and 3, which packs the objects closer so
            // that enough of them touch. About two in three get an AI; the rest can only be
            // reported to others.
            Object* object = Sensor(Vector3(coordinate(random), coordinate(random) * 0.25f, coordinate(random)),
                                    size(random), static_cast<uint8_t>(i), random() % 3 != 0);
            ObjectSensorAttributes* sensors = object->GetSensorAttributes();
            if (random() % 2)
            {
                uint32_t index = 0;
                sensors->CreateSensor(index);
                // IDs from 100 to 123 stay apart from the first sensors' 0 to 23, so an expected
                // row shows which of an object's sensors touched.
                sensors->SetSensorIDAt(index, static_cast<uint8_t>(100 + i));
                sensors->SetSensorShapeTypeAt(index, ObjectSensorAttributes::kShapeTypeBox);
                float h = size(random);
                // The top is lower than the bottom is deep, so the box is not centred on its
                // object: with h = 2 it spans -2 to 1 in Y, with its centre at -0.5. Code that
                // took the object's position for the box centre would give different pairs.
                sensors->SetSensorLocalBoxAt(index, Box(Vector3(-h, -h, -h), Vector3(h, h * 0.5f, h)));
                object->GetTransform().SetRotation(Quaternion().SetAxisAngle(Vector3(0, 1, 0), coordinate(random)),
                                                   Transform::kParentSpace);
            }
            // Switches off the first sensor only; a second one, if present, still takes part, so
            // the choice must be made per sensor and not per object.
            if (random() % 7 == 0)
                sensors->SetSensorActiveAt(0, false);
            object->Update(true);
            objects.push_back(object);
        }
        // A multiset ignores the order of the calls but counts repeats, so a pair reported twice
        // or missed once makes the comparison fail.
        std::multiset<std::vector<std::string>> expected;
        for (size_t i = 0; i < objects.size(); ++i)
            for (size_t j = 0; j < objects.size(); ++j)
            {
                const Object& a = *objects[i];
                const Object& b = *objects[j];
                // Only the receiver a needs an AI. Both (i, j) and (j, i) are visited, so two
                // touching objects with AI give a row for each direction.
                if (i == j || !(a.GetFlags() & Object::kFlagHasAIController))
                    continue;
                for (uint32_t s = 0; s < a.GetSensorAttributes()->GetSensorCount(); ++s)
                    for (uint32_t u = 0; u < b.GetSensorAttributes()->GetSensorCount(); ++u)
                        if (SceneSensorTests::TakesPart(a.GetSensorAttributes()->GetSensorAt(s)) &&
                            SceneSensorTests::TakesPart(b.GetSensorAttributes()->GetSensorAt(u)) &&
                            SceneSensorTests::AreSensorsTouching(a, s, b, u))
                            expected.insert({ObjectText(&a),
                                             "number:" + std::to_string(a.GetSensorAttributes()->GetSensorAt(s).iID),
                                             ObjectText(&b),
                                             "number:" + std::to_string(b.GetSensorAttributes()->GetSensorAt(u).iID)});
            }
        oCalls.aCalls.clear();
        pArena->RunOneFrame(0.016f);
        Frame();
        std::vector<std::vector<std::string>> calls = SensorCalls();
        EXPECT_EQ(std::multiset<std::vector<std::string>>(calls.begin(), calls.end()), expected) << round;
        // Guards against a round in which nothing touches, where two empty lists would match and
        // prove nothing.
        EXPECT_FALSE(expected.empty()) << round;
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
