// The scene package's ray queries, physics stepping and pause, on the scene "Arena"
// with a collider floor at height 0 (surface ID 2) over x and z from -50 to 50, sensor
// spheres beside it, and a terrain chunk at x = 100.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "ScenePackageRows.h"
#include "Support/MeshBuilder.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Asks the scene package's functions questions from Lua and compares their answers, joined into
// one string, with expected text. SetUp adds the floor to the loaded arena; tests that need more
// call AddSensor or AddTerrainChunk. The mesh and material belong to the fixture until TearDown,
// while the floor object is left to the scene. Script handles do not outlive calls into AI
// instances, so tests that run frames make theirs again before the next query.
class ScenePackageRays : public ScenePackage
{
protected:
    void SetUp() override
    {
        ScenePackage::SetUp();
        // The fixture holds its own reference to the mesh, and to the material below, until
        // TearDown.
        pFloorMesh = new GFXMesh();
        ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*pFloorMesh, Quarrion::Tests::Quad(-50, -50, 50, 50)));
        pFloorMaterial = new GFXMaterial();
        // This ID comes back as the last value of a floor hit, as in "10 2", and is what the
        // WithID queries filter on.
        pFloorMaterial->SetSurfaceID(2);
        pFloor = oKernel.GetObjectFactory()->CreateObject(Object::kTypeShape | Object::kTypeCollider, 0);
        ASSERT_NE(pFloor, nullptr);
        ASSERT_TRUE(pFloor->GetShapeAttributes()->CreateMeshInstance(pFloorMesh));
        pFloor->GetShapeAttributes()->GetMeshInstance()->SetMaterial(0, pFloorMaterial);
        pFloor->Update(true);
        ASSERT_TRUE(pArena->AddObject(pFloor));
        // Gives up the creation reference. The scene now keeps the floor alive, so pFloor is valid
        // just as long as the floor stays in the arena.
        pFloor->Release();
        // Without static geometry for the floor, each ray would miss and the miss cases would pass
        // for the wrong reason.
        ASSERT_GT(pManager->GetObjectStaticGeomCount(), 0u);
    }
    void TearDown() override
    {
        // The floor uses the mesh and the material, so the scene lets go of it before they are
        // released.
        if (pArena)
            pArena->Clear();
        if (pFloorMaterial)
            pFloorMaterial->Release();
        if (pFloorMesh)
            pFloorMesh->Release();
        ScenePackage::TearDown();
    }
    // A sphere sensor of radius 1 made by the sensor package, with its ID.
    void AddSensor(const char* name, const Vector3& centre, int id)
    {
        // The name becomes a Lua global and is pasted into the chunk below, so it must be a valid
        // Lua identifier.
        Place(name, centre);
        // Lua's assert turns a refused sensor.add into an error, which makes Do fail. The new
        // sensor is the object's first, hence index 0.
        Do(std::string("assert ( sensor.add ( ") + name + ", sensor.kShapeTypeSphere ) ) sensor.setIDAt ( " + name +
           ", 0, " + std::to_string(id) + " )");
    }
    // A terrain chunk over x from 92 to 108 and z from -8 to 8, its object at (100, 0, 0),
    // with 9 x 9 heights 2 units apart that rise by rise at each column along x.
    void AddTerrainChunk(float rise = 0.0f)
    {
        ASSERT_TRUE(pArena->CreateTerrain());
        Terrain* terrain = pArena->GetTerrain();
        // Set before the static geometry is asked for at the end.
        terrain->SetFlags(Terrain::kFlagCollisionGeometry);
        uint32_t index = 0;
        ASSERT_TRUE(terrain->AddChunk(index));
        // A provisional box; its height range is worked out again from the heights further down.
        terrain->SetChunkBoundingBoxAt(index, {{92, -10, -8}, {108, 10, 8}});
        terrain->SetChunkPositionAt(index, Vector3(100, 0, 0));
        TerrainGeometryMap& map = terrain->GetChunkAt(index)->GetGeometryMap();
        // 9 samples make 8 gaps of 2 units, which is the 16 units from 92 to 108.
        ASSERT_TRUE(map.SetSize(9));
        // Cell (i, j) lies at row i along z and column j along x; the normals are the
        // slope's (rise per 2 units along x).
        const Vector3 normal = Vector3(-0.5f * rise, 1.0f, 0.0f).GetNormalized();
        for (uint8_t row = 0; row < 9; ++row)
            for (uint8_t column = 0; column < 9; ++column)
            {
                // Column j lies at x = 92 + 2j. With a rise of 0.5, x = 100 is column 4 and has
                // height 2.
                map.SetHeight(row, column, rise * float(column));
                map.SetNormal(row, column, normal);
            }
        // Must follow the height loop, as the box has to enclose the final heights.
        terrain->UpdateChunkBoundingBoxAt(index);
        // Heights are read through the chunk tree.
        ASSERT_TRUE(terrain->RebuildChunkTree());
        pManager->CreateTerrainStaticGeom(index);
        ASSERT_EQ(pManager->GetTerrainStaticGeomCount(), 1u);
    }

    GFXMesh* pFloorMesh = nullptr;
    GFXMaterial* pFloorMaterial = nullptr;
    Object* pFloor = nullptr;
};

TEST_F(ScenePackageRays, CollidersAnswerAlongTheWholeSegment)
{
    SetHandle("floor", AIStack::kHandleKindObject, pFloor);
    // The arguments after "s" are the ray's origin, direction and length. select ( 2, ... ) drops
    // the object handle, whose text cannot be predicted; separate cases compare the object with
    // isEqualTo. A miss gives nil followed by zeros, so the number of results stays the same. The
    // reported distance is in world units: with the direction doubled it is still 10, not 5.
    const struct
    {
        const char* sCall;
        const char* sAnswer;
    } cases[] = {
        {"object.isEqualTo ( scene.getFirstHitCollider ( s, 0, 10, 0, 0, -1, 0, 100 ), floor )", "true"},
        {"select ( 2, scene.getFirstHitCollider ( s, 0, 10, 0, 0, -1, 0, 100 ) )", "10 2"},
        {"scene.getFirstHitCollider ( s, 0, 10, 0, 0, -1, 0, 5 )", "nil 0 0"},
        // The direction is not normalised: 2 x 5.5 reaches the floor.
        {"select ( 2, scene.getFirstHitCollider ( s, 0, 10, 0, 0, -2, 0, 5.5 ) )", "10 2"},
        {"select ( 2, scene.getFirstHitColliderEx ( s, 3, 10, 4, 0, -1, 0, 100 ) )", "10 2 3 0 4 0 1 0"},
        {"scene.getFirstHitColliderEx ( s, 3, 10, 4, 0, 1, 0, 100 )", "nil 0 0 0 0 0 0 0 0"},
        {"select ( 2, scene.getFirstHitColliderWithID ( s, 0, 10, 0, 0, -1, 0, 100, 2 ) )", "10"},
        // The low 8 bits select the surface ID: 258 is 2.
        {"select ( 2, scene.getFirstHitColliderWithID ( s, 0, 10, 0, 0, -1, 0, 100, 258 ) )", "10"},
        {"scene.getFirstHitColliderWithID ( s, 0, 10, 0, 0, -1, 0, 100, 3 )", "nil 0"},
        {"select ( 2, scene.getFirstHitColliderWithIDEx ( s, 1, 10, 1, 0, -1, 0, 100, 2 ) )", "10 1 0 1 0 1 0"},
        {"scene.getFirstHitColliderWithIDEx ( s, 1, 10, 1, 0, -1, 0, 100, 1 )", "nil 0 0 0 0 0 0 0"},
        {"scene.launchRay ( s, -2, 10, 5, 0, -1, 0, 100 )", "true -2 0 5 0 1 0 10"},
        {"scene.launchRay ( s, -2, 10, 5, 0, -1, 0, 5 )", "false 0 0 0 0 0 0 0"},
        // Rays of no length hit nothing.
        {"scene.getFirstHitCollider ( s, 0, 10, 0, 0, -1, 0, 0 )", "nil 0 0"},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the message names the failing
    // call.
    for (const auto& test : cases)
        EXPECT_EQ(Values(test.sCall), test.sAnswer) << test.sCall;
}

TEST_F(ScenePackageRays, SensorsAnswerDistancesWithinTheRaysLength)
{
    // Both spheres stand beyond the floor's edge at x = 50. From height 10, the top of "near" at 5
    // + 1 = 6 is 4 away, and the top of "deep" at -1 + 1 = 0 is 10 away.
    AddSensor("near", Vector3(60, 5, 0), 3);
    AddSensor("deep", Vector3(80, -1, 0), 4);
    SceneFrame();
    // The frame may have called into AI instances and emptied the handle table, so "s", "near" and
    // "deep" are all made again.
    MakeSceneHandle();
    // Index 0 is the floor added in SetUp; the sensors' objects follow in the order they were
    // placed.
    SetHandle("near", AIStack::kHandleKindObject, pArena->GetObjectAt(1));
    SetHandle("deep", AIStack::kHandleKindObject, pArena->GetObjectAt(2));
    // Unlike colliders, sensors compare the hit distance with the length as given: 10 is beyond
    // 5.5, even though 2 x 5.5 = 11 would reach it. IDs are taken by their low 8 bits, so 259
    // means 3 and a range from 260 to 4 means 4 to 4. A range whose minimum exceeds its maximum,
    // such as 4 to 3, matches nothing.
    const struct
    {
        const char* sCall;
        const char* sAnswer;
    } cases[] = {
        // The sphere of radius 1 centred 5 along: 4, not 16.
        {"select ( 2, scene.getFirstHitSensor ( s, 60, 10, 0, 0, -1, 0, 100 ) )", "4 3"},
        {"object.isEqualTo ( scene.getFirstHitSensor ( s, 60, 10, 0, 0, -1, 0, 100 ), near )", "true"},
        {"scene.getFirstHitSensor ( s, 60, 10, 0, 0, -1, 0, 3 )", "nil 0 0"},
        // A sensor 10 away: found with length 100, a miss beyond a length of 5.5 though
        // the doubled direction reaches it.
        {"select ( 2, scene.getFirstHitSensor ( s, 80, 10, 0, 0, -1, 0, 100 ) )", "10 4"},
        {"scene.getFirstHitSensor ( s, 80, 10, 0, 0, -2, 0, 5.5 )", "nil 0 0"},
        {"scene.getFirstHitSensorWithID ( s, 80, 10, 0, 0, -2, 0, 5.5, 4 )", "nil 0"},
        {"scene.getFirstHitSensorWithIDInRange ( s, 80, 10, 0, 0, -2, 0, 5.5, 0, 255 )", "nil 0 0"},
        {"select ( 2, scene.getFirstHitSensorWithID ( s, 60, 10, 0, 0, -1, 0, 100, 3 ) )", "4"},
        {"select ( 2, scene.getFirstHitSensorWithID ( s, 60, 10, 0, 0, -1, 0, 100, 259 ) )", "4"},
        {"scene.getFirstHitSensorWithID ( s, 60, 10, 0, 0, -1, 0, 100, 4 )", "nil 0"},
        {"select ( 2, scene.getFirstHitSensorWithIDInRange ( s, 60, 10, 0, 0, -1, 0, 100, 3, 3 ) )", "4 3"},
        {"scene.getFirstHitSensorWithIDInRange ( s, 60, 10, 0, 0, -1, 0, 100, 4, 3 )", "nil 0 0"},
        {"scene.getFirstHitSensorWithIDInRange ( s, 60, 10, 0, 0, -1, 0, 100, 4, 4 )", "nil 0 0"},
        {"select ( 2, scene.getFirstHitSensorWithIDInRange ( s, 80, 10, 0, 0, -1, 0, 100, 260, 4 ) )", "10 4"},
        // Colliders are no sensors.
        {"scene.getFirstHitSensor ( s, 0, 10, 0, 0, -1, 0, 100 )", "nil 0 0"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(Values(test.sCall), test.sAnswer) << test.sCall;
}

TEST_F(ScenePackageRays, TerrainChunksAnswerWithinTheRaysLength)
{
    // A scene without terrain answers like a miss.
    EXPECT_EQ(Values("scene.getFirstHitTerrainChunk ( s, 100, 10, 0, 0, -1, 0, 100 )"), "nil 0 0");
    AddTerrainChunk();
    // In "0 10 0" the first 0 is the index of the chunk that was hit; a miss has nil there, so
    // scripts must not treat 0 as no hit. The length limits the distance as it does for sensors.
    const struct
    {
        const char* sCall;
        const char* sAnswer;
    } cases[] = {
        {"scene.getFirstHitTerrainChunk ( s, 100, 10, 0, 0, -1, 0, 100 )", "0 10 0"},
        {"scene.getFirstHitTerrainChunk ( s, 100, 10, 0, 0, -2, 0, 5.5 )", "nil 0 0"},
        {"scene.getFirstHitTerrainChunk ( s, 100, 10, 0, 0, -1, 0, 5 )", "nil 0 0"},
        // The terrain is no collider, and the floor no terrain.
        {"scene.getFirstHitCollider ( s, 100, 10, 0, 0, -1, 0, 100 )", "nil 0 0"},
        {"scene.getFirstHitTerrainChunk ( s, 0, 10, 0, 0, -1, 0, 100 )", "nil 0 0"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(Values(test.sCall), test.sAnswer) << test.sCall;
}

// A slope rising by 0.25 a unit along x: height 2 at x = 100, the normal leaning
// back along -x, and the terrain's ray cast meeting the same surface.
TEST_F(ScenePackageRays, TerrainQueriesFollowItsHeightField)
{
    // In a Lua list, every call but the last is cut to one result. The normal has three, so it has
    // to come last.
    const char* const withoutTerrain =
        "scene.getTerrainHeight ( s, 100, 0 ), scene.getTerrainStatus ( s ), "
        "scene.getTerrainVegetationLayerCount ( s ), scene.getTerrainNormal ( s, 100, 0 )";
    EXPECT_EQ(Values(withoutTerrain), "nil -1 0 0 1 0");
    // Setters on a scene without terrain must pass quietly; Do would fail on an error.
    Do("scene.setTerrainTextureFilteringMode ( s, 2 ) scene.setTerrainLODSwitchThreshold ( s, 3 ) "
       "scene.setTerrainVegetationLayerVisible ( s, 0, false )");
    // 0.5 a column over columns 2 units apart is the slope of 0.25 a unit.
    AddTerrainChunk(0.5f);
    Terrain* terrain = pArena->GetTerrain();
    // The length of (-0.25, 1, 0) is the square root of 1.0625, so the unit normal is about
    // (-0.243, 0.970, 0).
    const float lean = 1.0f / std::sqrt(1.0f + 0.0625f);
    // Heights follow (x - 92) x 0.25: 2.25 at x = 101, halfway between two columns, and 4 on the
    // last column at 108. At x = 109 or z = 9 the point is off the chunk and the height is nil,
    // while the normal there falls back to straight up. The ray at x = 101 travels 10 - 2.25 =
    // 7.75.
    const struct
    {
        std::string sCall;
        std::string sAnswer;
    } cases[] = {
        {"scene.getTerrainHeight ( s, 100, 0 ), scene.getTerrainHeight ( s, 101, 3 )", "2 2.25"},
        {"scene.getTerrainHeight ( s, 108, -8 ), scene.getTerrainHeight ( s, 109, 0 )", "4 nil"},
        {"scene.getTerrainHeight ( s, 100, 9 )", "nil"},
        {"scene.getTerrainNormal ( s, 200, 0 )", "0 1 0"},
        {"select ( 2, scene.getFirstHitTerrainChunk ( s, 101, 10, 0, 0, -1, 0, 100 ) )", "7.75 0"},
        {"scene.getFirstHitTerrainChunk ( s, 101, 10, 0, 0, -1, 0, 100 )", "0 7.75 0"},
        {"scene.getTerrainStatus ( s )", std::to_string(int(terrain->GetLoadingProgress()))},
    };
    for (const auto& test : cases)
        EXPECT_EQ(Values(test.sCall), test.sAnswer) << test.sCall;
    double i = 0, j = 0, k = 0;
    ASSERT_EQ(std::sscanf(Values("scene.getTerrainNormal ( s, 101, 3 )").c_str(), "%lf %lf %lf", &i, &j, &k), 3);
    // The map stores its normals in bytes.
    EXPECT_NEAR(i, -0.25 * lean, 0.01);
    EXPECT_NEAR(j, lean, 0.01);
    EXPECT_NEAR(k, 0.0, 0.01);

    // Settings reach the terrain with the low 8 bits of filtering modes.
    Do("scene.setTerrainTextureFilteringMode ( s, 258 ) scene.setTerrainLODSwitchThreshold ( s, -0.75 )");
    // 258 is 256 + 2. The negative threshold below is stored as given and handed on to the chunk
    // tree.
    EXPECT_EQ(terrain->GetTextureFilteringMode(), 2);
    EXPECT_EQ(terrain->GetNodeScreenSizeThreshold(), -0.75f);
    EXPECT_EQ(terrain->GetChunkTree().GetScreenSizeThreshold(), -0.75f);

    // Layers are reached below their count only.
    uint32_t layer = 0;
    ASSERT_TRUE(terrain->AddVegetationLayer(layer));
    ASSERT_TRUE(terrain->AddVegetationLayer(layer));
    TerrainVegetationLayer* first = terrain->GetVegetationLayerAt(0);
    TerrainVegetationLayer* second = terrain->GetVegetationLayerAt(1);
    EXPECT_EQ(Values("scene.getTerrainVegetationLayerCount ( s )"), "2");
    // With two layers, index 2 is the first one out of range, and its calls must leave both layers
    // alone. 250.5 instances are cut to 250, and the filtering mode 256 has 0 in its low 8 bits.
    Do("scene.setTerrainVegetationLayerVisible ( s, 1, false ) scene.setTerrainVegetationLayerVisible ( s, 2, false ) "
       "scene.setTerrainVegetationLayerMaxVisibleInstances ( s, 0, 250.5 ) "
       "scene.setTerrainVegetationLayerMaxVisibleInstances ( s, 2, 7 ) "
       "scene.setTerrainVegetationLayerTextureFilteringMode ( s, 1, 256 ) "
       "scene.setTerrainVegetationLayerTextureFilteringMode ( s, 2, 2 )");
    EXPECT_FALSE(first->IsHidden());
    EXPECT_TRUE(second->IsHidden());
    EXPECT_EQ(first->GetMaxVisibleInstances(), 250u);
    // Neither layer was given this setting through index 1, so the second still has its initial
    // count; likewise the first keeps its initial filtering mode below.
    EXPECT_EQ(second->GetMaxVisibleInstances(), 1000000u);
    EXPECT_EQ(first->GetGrassTextureFilteringMode(), 1);
    EXPECT_EQ(second->GetGrassTextureFilteringMode(), 0);
    Do("scene.setTerrainVegetationLayerVisible ( s, 1, 1 )");
    EXPECT_FALSE(second->IsHidden());
}

TEST_F(ScenePackageRays, PhysicsSteppingIsKeptByTheDynamicsManager)
{
    // The steps build on each other. Iterations are cut to whole numbers and held between 1 and
    // 100, and the time step changed last leaves the 20 iterations in place. The long decimals are
    // floats widened to Lua's doubles: 1/120 and 0.05 have no exact float.
    const struct
    {
        const char* sStatement;
        const char* sAnswer;
    } steps[] = {
        {"", "0.0083333337679505 10"},
        {"scene.setDynamicsIterationsPerStep ( s, 0 )", "0.0083333337679505 1"},
        {"scene.setDynamicsIterationsPerStep ( s, 500 )", "0.0083333337679505 100"},
        {"scene.setDynamicsIterationsPerStep ( s, -3 )", "0.0083333337679505 1"},
        {"scene.setDynamicsIterationsPerStep ( s, 20.9 )", "0.0083333337679505 20"},
        {"scene.setDynamicsTimeStep ( s, 0.05 )", "0.050000000745058 20"},
    };
    for (const auto& step : steps)
    {
        if (step.sStatement[0] != '\0')
            Do(step.sStatement);
        EXPECT_EQ(Values("scene.getDynamicsTimeStep ( s ), scene.getDynamicsIterationsPerStep ( s )"), step.sAnswer)
            << step.sStatement;
    }
    EXPECT_EQ(pManager->GetFixedTimeStep(), 0.05f);
    EXPECT_EQ(pManager->GetIterationsPerStep(), 20u);
}

// A paused scene keeps its bodies and its objects' AI still; unpaused, they run again.
TEST_F(ScenePackageRays, APausedSceneStandsStill)
{
    Object* ball = Place("ball", Vector3(20, 10, 20));
    ASSERT_TRUE(ball->CreateDYNController());
    ball->GetDYNController()->CreateSphereBody(0.5f);
    ball->GetDYNController()->EnableDynamics(true);
    AIModel* ticker = NewFactoryModel("Ticker");
    // The global is nil until the first frame event, so a nil later proves that the handler did
    // not run.
    AddHandler(ticker, "onEnterFrame", "_G.ticks = ( _G.ticks or 0 ) + 1");
    ASSERT_TRUE(ball->CreateAIController());
    ball->GetAIController()->AddAIInstance(ticker);
    Do("scene.setPaused ( s, true )");
    EXPECT_TRUE(pArena->IsPaused());
    for (int i = 0; i < 5; ++i)
        SceneFrame();
    // Exact equality is right here: a body that was not stepped keeps the very position it was
    // placed at.
    EXPECT_EQ(ball->ComputeGlobalTranslation(), Vector3(20, 10, 20));
    EXPECT_EQ(Eval("_G.ticks"), "nil");
    MakeSceneHandle();
    // nil counts as false, so it lifts the pause.
    Do("scene.setPaused ( s, nil )");
    EXPECT_FALSE(pArena->IsPaused());
    for (int i = 0; i < 5; ++i)
        SceneFrame();
    // Five frames at 1/60 s are a short fall, so the test asks for some movement and not for a set
    // height.
    EXPECT_LT(ball->ComputeGlobalTranslation().y, 10.0f);
    EXPECT_NE(Eval("_G.ticks"), "nil");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
