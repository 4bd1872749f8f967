/*
 * Checks which object, terrain chunk, mesh subset, face, material and point the scene edition
 * manager reports for a mouse ray. A fixture builds one scene with known positions and sizes, and
 * the tests send rays through Pick, which hands the ray to the manager and runs the pick; the
 * results are then read back from the manager's getters. The manager keeps its selection filter
 * and parts of its last result between picks, so the order of picks inside a test matters, and
 * some tests check what a later pick clears or leaves. Expected values follow from the scene's
 * geometry or, for the random shapes, from an independent triangle loop.
 */
#include "EngineCore/EditionLevel/EditionGeometry.h"
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/HighLevel/Terrain/TerrainGridTestSupport.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "Support/MeshBuilder.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using M = SceneEditionManager;
// The value expected for the picked subset or terrain chunk when the pick gave none.
constexpr uint32_t kNone = 0xFFFFFFFF;

// A vertical ray from height 20 down to -20 through (x, z).
Ray3 Down(float x, float z)
{
    // The two object rows lie at height 0 and the terrain at -5, so the ray reaches an object's
    // centre after 20 units and the terrain after 25; an object that is missed or refused leaves
    // the terrain as the result.
    return Ray3(Vector3(x, 20, z), Vector3(x, -20, z));
}

// One object of each pickable kind along two rows (z = 8 and z = 24) above a flat
// terrain at height -5 of 4 x 4 chunks of 16 units; the active camera at (32, 20, 150).
class SceneEditionPicking : public EditorSceneFixture
{
protected:
    // The order matters in two places: the camera must exist before the terrain is updated with
    // it, and objects are updated again once their attributes are set, because Place has already
    // updated them without those attributes.
    void SetUp() override
    {
        EditorSceneFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so the scene pointer
        // is tested here before it is used.
        pManager = pScene ? pScene->GetEditionManager() : nullptr;
        ASSERT_NE(pManager, nullptr);

        Camera = Place("Camera", {32, 20, 150}, Object::kTypeCamera);
        Camera->GetCameraAttributes()->ComputeMatrices(1.0f, 0);
        pScene->SetActiveCamera(Camera);

        Shape = Place("Shape", {4, 0, 8}, Object::kTypeShape);
        // Two quads side by side, split at the object's x = 4: local x from -1 to 0 is subset 0
        // and from 0 to 1 is subset 1. The ray at x = 4.5 therefore meets subset 1 and the ray at
        // x = 3.5 meets subset 0.
        GFXMesh* mesh = new GFXMesh();
        ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, Quarrion::Tests::Quad(-1, -1, 0, 1)));
        ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, Quarrion::Tests::Quad(0, -1, 1, 1)));
        mesh->ComputeBoundingVolumes();
        ASSERT_TRUE(Shape->GetShapeAttributes()->CreateMeshInstance(mesh));
        // Gives up the reference from the creation; the mesh is still picked afterwards, so the
        // instance has to keep it alive.
        mesh->Release();
        // Set on subset 1 only, so a picked material tells the two subsets apart. The fixture
        // keeps its own pointer for the comparisons and releases it in TearDown.
        pMaterial = new GFXMaterial();
        Shape->GetShapeAttributes()->GetMeshInstance()->SetMaterial(1, pMaterial);
        Shape->Update(true);

        PointLight = Place("PointLight", {12, 0, 8}, Object::kTypeLight);
        PointLight->GetLightAttributes()->SetType(ObjectLightAttributes::kLightTypePoint);
        PointLight->Update(true);
        DirectionalLight = Place("DirectionalLight", {20, 0, 8}, Object::kTypeLight);
        DirectionalLight->GetLightAttributes()->SetType(ObjectLightAttributes::kLightTypeDirectional);
        DirectionalLight->Update(true);

        // A long thin box along the object's X axis, the object turned 30 degrees about Y.
        BoxSensor = Place("BoxSensor", {28, 0, 8}, Object::kTypeSensor);
        Quaternion turn;
        turn.SetAxisAngle(Vector3(0, 1, 0), Math_k_fPi / 6.0f);
        BoxSensor->GetTransform().SetRotation(turn, Transform::kParentSpace);
        AddSensor(BoxSensor, ObjectSensorAttributes::kShapeTypeBox);
        BoxSensor->GetSensorAttributes()->SetSensorLocalBoxAt(0, Box(Vector3(-2, -0.5f, -0.25f), Vector3(2, 0.5f, 0.25f)));
        BoxSensor->Update(true);
        SphereSensor = Place("SphereSensor", {36, 0, 8}, Object::kTypeSensor);
        AddSensor(SphereSensor, ObjectSensorAttributes::kShapeTypeSphere);
        SphereSensor->GetSensorAttributes()->SetSensorLocalSphereAt(0, Sphere(Vector3(), 0.5f));
        SphereSensor->Update(true);
        // The cylinder follows the object's scale: radius 0.3, along Z from 7.5 to 8.5.
        CylinderSensor = Place("CylinderSensor", {44, 0, 8}, Object::kTypeSensor);
        CylinderSensor->GetTransform().SetScale(Vector3(0.3f, 1, 1));
        AddSensor(CylinderSensor, 3);
        CylinderSensor->Update(true);

        Group = Place("Group", {52, 0, 8}, Object::kTypeGroup);
        Dummy = Place("Dummy", {4, 0, 24});
        Sfx = Place("Sfx", {12, 0, 24}, Object::kTypeSfx);
        SecondCamera = Place("SecondCamera", {20, 0, 24}, Object::kTypeCamera);
        // An orthographic projector with a clip range from 1 to 6 has a closed frustum, and the
        // edge test relies on all eight corners being defined.
        Projector = Place("Projector", {36, 0, 24}, Object::kTypeProjector);
        ObjectProjectorAttributes* projector = Projector->GetProjectorAttributes();
        projector->SetOrthographic(true);
        projector->SetOrthoSize(4.0f);
        projector->SetClipMin(1.0f);
        projector->SetClipMax(6.0f);
        Projector->Update(true);

        ASSERT_TRUE(pScene->CreateTerrain());
        Terrain& terrain = *pScene->GetTerrain();
        // The height function ignores its arguments, so the ground is flat and a picked height of
        // -5 means the terrain. The grid covers 0 to 64 in x and z, and chunks are numbered along
        // x first: (20, 24) lies in column 1, row 1, which is chunk 1 * 4 + 1 = 5. A ray at (100,
        // 100) passes outside it.
        MakeGridTerrain(terrain, 4, 4, 16.0f, 9, [](float, float) { return -5.0f; });
        terrain.SetChunkSize(8);
        ASSERT_TRUE(terrain.RebuildChunkTree());
        terrain.SetNodeScreenSizeThreshold(0.0f);
        terrain.Update(Camera);
        // Without active nodes the terrain cases would have nothing to rest on, so the setup stops
        // here if the update left none.
        ASSERT_GT(terrain.GetChunkTree().GetActiveNodes().GetCount(), 0u);
    }
    void TearDown() override
    {
        // SetUp may have stopped at a failed assertion before the material was created, in which
        // case the pointer is still null.
        if (pMaterial)
            pMaterial->Release();
        pMaterial = nullptr;
        EditorSceneFixture::TearDown();
    }
    // Creates a visible object at the given position; type 0 gives the plain object used as the
    // dummy. The visible flag is needed because hidden objects are refused by picking, and the
    // update comes last so that it sees the new translation.
    Object* Place(const char* name, const Vector3& position, uint32_t type = 0)
    {
        Object* object = CreateNamed(name, type);
        object->SetFlags(object->GetFlags() | Object::kFlagVisible);
        object->GetTransform().SetTranslation(position, Transform::kParentSpace);
        object->Update(true);
        return object;
    }
    // Appends a sensor and sets the shape type of the index that CreateSensor wrote. It returns
    // nothing because ASSERT_TRUE can only be used in a function returning void.
    static void AddSensor(Object* object, uint8_t shapeType)
    {
        uint32_t index = 0;
        ASSERT_TRUE(object->GetSensorAttributes()->CreateSensor(index));
        object->GetSensorAttributes()->SetSensorShapeTypeAt(index, shapeType);
    }
    // The ray has to be set before the pick is computed, since the computation takes it from the
    // manager.
    void Pick(const Ray3& ray)
    {
        pManager->SetMouseRay(ray);
        pManager->ComputePickedObject();
    }

    SceneEditionManager* pManager = nullptr;
    GFXMaterial* pMaterial = nullptr;
    Object *Camera = nullptr, *Shape = nullptr, *PointLight = nullptr, *DirectionalLight = nullptr,
           *BoxSensor = nullptr, *SphereSensor = nullptr, *CylinderSensor = nullptr, *Group = nullptr,
           *Dummy = nullptr, *Sfx = nullptr, *SecondCamera = nullptr, *Projector = nullptr;
};

// One row of the pick table: a ray and a filter, with the object, height and chunk they should
// give.
struct PickCase
{
    const char* pCase;
    Ray3 oRay;
    M::SelectionFilter eFilter;
    // Null when the pick should end on the terrain or on nothing.
    Object* pExpected;
    float fPointY; // the picked point's height, NaN when not checked
    // The chunk number when the terrain wins, kNone when an object wins or nothing is hit.
    uint32_t iChunk;
};

// Runs every row against the same scene and the same manager, so a result left over from one row
// would show up as a failure in a later one.
TEST_F(SceneEditionPicking, EachVolumeIsPickedWhereItLies)
{
    // The probe point lies 1.5 along the turned box, inside its half length of 2. The opposite
    // case uses x = 29.5, z = 8, which is 1.5 along the unturned axis: measured across the turned
    // box that is 1.5 * sin(30) = 0.75, beyond its half width of 0.25, so the ray falls through to
    // the terrain.
    const Vector3 boxX = ComputeObjectWorldAxis(*BoxSensor, 1).GetNormalized();
    const Vector3 onTurnedBox = BoxSensor->ComputeGlobalTranslation() + boxX * 1.5f;
    // Dummies and sfx are picked as spheres whose radius grows with the distance to the camera.
    // For the dummy the offset is (28, 20, 126), about 130.6 long, so the radius and the height
    // hit from above are about 3.27.
    const float helperRadius = 0.025f * (Camera->ComputeGlobalTranslation() - Dummy->ComputeGlobalTranslation()).GetLength();
    const float sfxRadius = 0.025f * (Camera->ComputeGlobalTranslation() - Sfx->ComputeGlobalTranslation()).GetLength();
    const float nan = std::nanf("");
    // A pick whose filter refuses the object under the ray should give the terrain at -5 and its
    // chunk. The group has radius 0.1, so the ray starting at 0.13 begins 0.03 from its surface,
    // under the 0.05 limit, and goes on to chunk 3. A ray hitting nothing gives the point ten
    // units along it: 20 - 10 = 10.
    const PickCase cases[] = {
        {"shape", Down(4.5f, 8), M::kSelectionFilterAll, Shape, 0.0f, kNone},
        {"point light", Down(12, 8), M::kSelectionFilterAll, PointLight, 0.2f, kNone},
        // Ranked by the cylinder's middle, (20, 0, 7.5).
        {"directional light", Down(20, 7.5f), M::kSelectionFilterAll, DirectionalLight, 0.0f, kNone},
        {"turned box sensor", Down(onTurnedBox.x, onTurnedBox.z), M::kSelectionFilterAll, BoxSensor, 0.5f, kNone},
        {"turned box sensor, where the unturned box would be", Down(29.5f, 8), M::kSelectionFilterAll, nullptr, -5.0f, 1},
        {"sphere sensor", Down(36, 8), M::kSelectionFilterAll, SphereSensor, 0.5f, kNone},
        {"cylinder sensor", Down(44, 8), M::kSelectionFilterAll, CylinderSensor, 0.0f, kNone},
        {"group", Down(52, 8), M::kSelectionFilterAll, Group, 0.1f, kNone},
        {"dummy", Down(4, 24), M::kSelectionFilterAll, Dummy, helperRadius, kNone},
        {"sfx", Down(12, 24), M::kSelectionFilterAll, Sfx, sfxRadius, kNone},
        {"second camera", Down(20, 24), M::kSelectionFilterAll, SecondCamera, 0.5f, kNone},
        {"a ray starting within 0.05 of the group's sphere", Ray3(Vector3(52, 0.13f, 8), Vector3(52, -20, 8)),
         M::kSelectionFilterAll, nullptr, -5.0f, 1 + 2},
        {"filter 5: a shape", Down(4.5f, 8), M::kSelectionFilterShapes, Shape, 0.0f, kNone},
        {"filter 5: no light", Down(12, 8), M::kSelectionFilterShapes, nullptr, -5.0f, 0},
        {"filter 1: a camera", Down(20, 24), M::kSelectionFilterCameras, SecondCamera, 0.5f, kNone},
        {"filter 1: no dummy", Down(4, 24), M::kSelectionFilterCameras, nullptr, -5.0f, 4},
        {"filter 3: a light", Down(12, 8), M::kSelectionFilterLights, PointLight, 0.2f, kNone},
        {"filter 6: a sensor", Down(36, 8), M::kSelectionFilterSensors, SphereSensor, 0.5f, kNone},
        {"filter 2: a group", Down(52, 8), M::kSelectionFilterGroups, Group, 0.1f, kNone},
        {"filter 4: an sfx", Down(12, 24), M::kSelectionFilterSfx, Sfx, sfxRadius, kNone},
        {"filter 4: no dummy", Down(4, 24), M::kSelectionFilterSfx, nullptr, -5.0f, 4},
        {"filter 12: a shape", Down(4.5f, 8), M::kSelectionFilterTerrainChunks, Shape, 0.0f, kNone},
        {"filter 13: a shape", Down(4.5f, 8), M::kSelectionFilterRoadPoints, Shape, 0.0f, kNone},
        {"filter 14: a shape", Down(4.5f, 8), M::kSelectionFilterMeshFaces, Shape, 0.0f, kNone},
        {"filter 14: no camera", Down(20, 24), M::kSelectionFilterMeshFaces, nullptr, -5.0f, 5},
        {"filter 15: no shape", Down(4.5f, 8), static_cast<M::SelectionFilter>(15), nullptr, -5.0f, 0},
        {"filter 15: no group", Down(52, 8), static_cast<M::SelectionFilter>(15), nullptr, -5.0f, 3},
        {"nothing but the terrain", Down(60, 60), M::kSelectionFilterAll, nullptr, -5.0f, 15},
        {"nothing at all: ten units ahead of the camera", Down(100, 100), M::kSelectionFilterAll, nullptr, 10.0f, kNone},
        {"the active camera", Ray3(Vector3(32, 20, 160), Vector3(32, 20, 140)), M::kSelectionFilterAll, nullptr, nan, kNone},
    };
    for (const PickCase& c : cases)
    {
        SCOPED_TRACE(c.pCase);
        // Set for each row because the manager keeps the filter of the row before.
        pManager->SetSelectionFilter(c.eFilter);
        Pick(c.oRay);
        EXPECT_EQ(pManager->GetPickedObject(), c.pExpected)
            << (pManager->GetPickedObject() ? pManager->GetPickedObject()->GetEditionName() : "null");
        if (!std::isnan(c.fPointY))
        {
            EXPECT_NEAR(pManager->GetPickedPoint().y, c.fPointY, 2e-3f);
        }
        // Checked for objects too: an object that wins must leave no terrain chunk behind.
        EXPECT_EQ(pManager->GetPickedTerrainChunk(), c.iChunk);
        // The first row picks a shape with a subset and a material, so the rows after it show that
        // picking something else clears both.
        if (c.pExpected != Shape)
        {
            EXPECT_EQ(pManager->GetPickedMeshSubset(), kNone);
            EXPECT_EQ(pManager->GetPickedMaterial(), nullptr);
        }
    }
}

// Each edge is met by a ray from outside the frustum aimed at the edge's middle from
// the frustum's centre outwards; the ray's line goes on to the opposite edge, farther
// away. A cylinder is ranked by its middle, so the picked point is the edge's middle.
TEST_F(SceneEditionPicking, TheProjectorIsPickedOnItsFrustumEdges)
{
    // The corners come from the projector's own frustum, so the test holds whichever way the
    // projector faces.
    const Frustum& frustum = Projector->GetProjectorAttributes()->GetFrustum();
    Vector3 corners[8];
    bool defined[8];
    ComputeFrustumCorners(frustum, corners, defined);
    Vector3 centre;
    for (int k = 0; k < 8; ++k)
    {
        ASSERT_TRUE(defined[k]);
        // The product is zero when the corner lies on at least one of planes 0 and 1, which
        // confirms that the corners sit on the two ends of the frustum.
        EXPECT_NEAR(frustum.GetPlane(0).GetSignedDistance(corners[k]) * frustum.GetPlane(1).GetSignedDistance(corners[k]),
                    0.0f, 1e-3f);
        // Each of the eight corners has weight 1/8, so the sum is their average.
        centre = centre + corners[k] * 0.125f;
    }
    for (const auto& edge : kFrustumEdgeCorners)
    {
        const Vector3 middle = (corners[edge[0]] + corners[edge[1]]) * 0.5f;
        const Vector3 outward = (middle - centre).GetNormalized();
        // Starts 20 units outside the edge and ends half a unit past it, so the near edge is the
        // one reached first.
        const Ray3 ray(middle + outward * 20.0f, middle - outward * 0.5f);
        // The projector is expected under filter value 15 as well, where the table expects shapes
        // and groups to be refused.
        for (uint32_t filter : {0u, 15u})
        {
            // Names the edge by its two corner numbers: corners 3 and 7 give 37.
            SCOPED_TRACE(int(edge[0]) * 10 + edge[1]);
            pManager->SetSelectionFilter(static_cast<M::SelectionFilter>(filter));
            Pick(ray);
            EXPECT_EQ(pManager->GetPickedObject(), Projector);
            EXPECT_NEAR(pManager->GetPickedPoint().x, middle.x, 1e-3f);
            EXPECT_NEAR(pManager->GetPickedPoint().y, middle.y, 1e-3f);
            EXPECT_NEAR(pManager->GetPickedPoint().z, middle.z, 1e-3f);
        }
    }
    // A ray through the frustum's inside that passes no edge picks nothing there.
    pManager->SetSelectionFilter(M::kSelectionFilterAll);
    // Ends one unit above the centre, so it enters the frustum without going on to the far side.
    Pick(Ray3(centre + Vector3(0, 20, 0.3f), centre + Vector3(0, 1, 0.3f)));
    EXPECT_EQ(pManager->GetPickedObject(), nullptr);
}

TEST_F(SceneEditionPicking, TiesKeepTheFirstListedObject)
{
    // Two groups at the same place are hit at the same distance, so only the listing order can
    // decide between them.
    Object* first = Place("First", {60, 0, 24}, Object::kTypeGroup);
    Object* second = Place("Second", {60, 0, 24}, Object::kTypeGroup);
    Array<Object*> listed;
    // The scene is asked with the same type mask and ray for its own order, so the test does not
    // assume that objects are listed in the order of their creation.
    pScene->SearchCollidingObjects(Object::kTypeAny, Down(60, 24), listed);
    Object* expected = nullptr;
    for (Object* object : listed)
        if (object == first || object == second)
        {
            expected = object;
            break;
        }
    listed.RemoveAll(true);
    ASSERT_NE(expected, nullptr);
    Pick(Down(60, 24));
    EXPECT_EQ(pManager->GetPickedObject(), expected);
}

TEST_F(SceneEditionPicking, TheTerrainWinsOnlyWhenNearer)
{
    // Three units under the terrain. From above, the ground is hit after 25 units and the top of
    // the group's sphere after 27.9; from below, the sphere's underside at -8.1 is hit after 11.9
    // units and the ground after 15.
    Object* below = Place("Below", {4, -8, 40}, Object::kTypeGroup);
    Pick(Down(4, 40));
    EXPECT_EQ(pManager->GetPickedObject(), nullptr);
    EXPECT_EQ(pManager->GetPickedTerrainChunk(), 8u);
    EXPECT_NEAR(pManager->GetPickedPoint().y, -5.0f, 1e-3f);
    // From below the terrain the group is nearer.
    Pick(Ray3(Vector3(4, -20, 40), Vector3(4, 20, 40)));
    EXPECT_EQ(pManager->GetPickedObject(), below);
    EXPECT_EQ(pManager->GetPickedTerrainChunk(), kNone);
    EXPECT_NEAR(pManager->GetPickedPoint().y, -8.1f, 1e-3f);
}

TEST_F(SceneEditionPicking, FrozenRefusedAndUnlayeredObjects)
{
    unsigned short frozen = 0;
    // The layer must exist before the group can be put in it; this call writes its index into the
    // variable.
    ASSERT_TRUE(pManager->AddLayer(frozen));
    ASSERT_TRUE(pManager->SetObjectLayer(Group, frozen));
    ASSERT_TRUE(pManager->SetLayerFreeze(frozen, true));
    Pick(Down(52, 8));
    EXPECT_EQ(pManager->GetPickedObject(), nullptr);
    // A layer index past the list freezes nothing.
    Group->GetEditionData()->SetLayer(7);
    Pick(Down(52, 8));
    EXPECT_EQ(pManager->GetPickedObject(), Group);
    // Hidden objects are refused.
    Group->SetFlags(Group->GetFlags() & ~uint32_t(Object::kFlagVisible));
    Pick(Down(52, 8));
    EXPECT_EQ(pManager->GetPickedObject(), nullptr);
    // So is the active camera, and any kind whose display bit is off.
    pManager->RemoveDisplayFilter(M::kDisplayFilterLights);
    Pick(Down(12, 8));
    EXPECT_EQ(pManager->GetPickedObject(), nullptr);
}

TEST_F(SceneEditionPicking, TheSecondMeshQueryGivesSubsetFaceAndMaterial)
{
    // Half a unit right of the shape's centre, on the quad with the material.
    Pick(Down(4.5f, 8));
    ASSERT_EQ(pManager->GetPickedObject(), Shape);
    EXPECT_EQ(pManager->GetPickedMeshSubset(), 1u);
    EXPECT_EQ(pManager->GetPickedMaterial(), pMaterial);
    // Each quad has two triangles, so the face index within a subset is 0 or 1.
    EXPECT_LT(pManager->GetPickedMeshFace(), 2u);
    Pick(Down(3.5f, 8));
    ASSERT_EQ(pManager->GetPickedObject(), Shape);
    EXPECT_EQ(pManager->GetPickedMeshSubset(), 0u);
    // Subset 0 was given no material, and the material of the pick before must not remain.
    EXPECT_EQ(pManager->GetPickedMaterial(), nullptr);
    // Kept for the last check, where a pick that misses the mesh must leave this value unchanged.
    const uint32_t face = pManager->GetPickedMeshFace();
    EXPECT_LT(face, 2u);

    // A shape that is also a light, picked by its light sphere away from its mesh: the
    // second query misses, the face stays.
    Object* both = Place("Both", {60, 0, 40}, Object::kTypeShape | Object::kTypeLight);
    both->GetLightAttributes()->SetType(ObjectLightAttributes::kLightTypePoint);
    GFXMesh* mesh = new GFXMesh();
    // The quad spans 2 to 3 in local x and z, that is (62, 42) to (63, 43) in the world, so a ray
    // at (60, 40) meets the light's sphere and passes the mesh by.
    ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, Quarrion::Tests::Quad(2, 2, 3, 3)));
    mesh->ComputeBoundingVolumes();
    ASSERT_TRUE(both->GetShapeAttributes()->CreateMeshInstance(mesh));
    mesh->Release();
    // With a material on its only subset, the null material expected below can only come from the
    // missed mesh query.
    both->GetShapeAttributes()->GetMeshInstance()->SetMaterial(0, pMaterial);
    both->Update(true);
    Pick(Down(60, 40));
    ASSERT_EQ(pManager->GetPickedObject(), both);
    EXPECT_EQ(pManager->GetPickedMeshSubset(), kNone);
    EXPECT_EQ(pManager->GetPickedMaterial(), nullptr);
    EXPECT_EQ(pManager->GetPickedMeshFace(), face);
}

TEST_F(SceneEditionPicking, WithoutACameraAMissKeepsThePoint)
{
    // With an active camera this ray would pick the dummy and a miss would move the point ahead of
    // the ray's start; both depend on the camera.
    pScene->SetActiveCamera(nullptr);
    // Dummies have no size without a camera: the terrain below is picked.
    Pick(Down(4, 24));
    EXPECT_EQ(pManager->GetPickedObject(), nullptr);
    EXPECT_EQ(pManager->GetPickedTerrainChunk(), 4u);
    // This is the terrain hit at (4, -5, 24), which the following miss has to leave in place.
    const Vector3 before = pManager->GetPickedPoint();
    Pick(Down(100, 100));
    EXPECT_EQ(pManager->GetPickedObject(), nullptr);
    EXPECT_EQ(pManager->GetPickedPoint().x, before.x);
    EXPECT_EQ(pManager->GetPickedPoint().y, before.y);
    EXPECT_EQ(pManager->GetPickedPoint().z, before.z);
    // The camera that was active is pickable now.
    Pick(Ray3(Vector3(32, 20, 160), Vector3(32, 20, 140)));
    EXPECT_EQ(pManager->GetPickedObject(), Camera);
}

// Shapes of random triangles against a plain Moller-Trumbore loop over the same
// triangles in world space: the nearest hit above 0.0025 (squared) on front faces.
TEST_F(SceneEditionPicking, RandomShapesAgreeWithAPlainTriangleLoop)
{
    // Far from the fixture's objects and terrain.
    pScene->DestroyTerrain();
    const glm::vec3 away(-200.0f, 0.0f, -200.0f);
    // A fixed seed makes a given build draw the same shapes and rays in each run, so the ray
    // number printed on a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-20.0f, 20.0f), corner(-1.5f, 1.5f);
    struct Triangle
    {
        glm::vec3 a, b, c;
        Object* pObject;
    };
    std::vector<Triangle> triangles;
    for (int s = 0; s < 200; ++s)
    {
        const glm::vec3 at = away + glm::vec3(place(random), place(random) * 0.25f, place(random));
        Object* object = Place("Random", {at.x, at.y, at.z}, Object::kTypeShape);
        Quaternion turn;
        turn.SetAxisAngle(Vector3(corner(random), corner(random), corner(random)), corner(random));
        object->GetTransform().SetRotation(turn, Transform::kParentSpace);
        std::vector<Vector3> corners;
        for (int t = 0; t < 6 * 3; ++t)
            corners.push_back(Vector3(corner(random), corner(random), corner(random)));
        GFXMesh* mesh = new GFXMesh();
        ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, corners));
        mesh->ComputeBoundingVolumes();
        ASSERT_TRUE(object->GetShapeAttributes()->CreateMeshInstance(mesh));
        mesh->Release();
        object->Update(true);
        for (size_t t = 0; t < corners.size(); t += 3)
        {
            // Copies, because LocalToGlobal converts in place and the mesh corners should stay
            // local.
            Vector3 p[3] = {corners[t], corners[t + 1], corners[t + 2]};
            for (Vector3& v : p)
                object->GetTransform().LocalToGlobal(v, true, true, true, true);
            triangles.push_back({{p[0].x, p[0].y, p[0].z}, {p[1].x, p[1].y, p[1].z}, {p[2].x, p[2].y, p[2].z}, object});
        }
    }
    int hits = 0;
    for (int r = 0; r < 1000; ++r)
    {
        // Rays start between heights 25 and 35 and end between -35 and -25, well clear of the
        // shapes, whose centres lie within 5 of height 0.
        const glm::vec3 o = away + glm::vec3(place(random), 30.0f + place(random) * 0.25f, place(random));
        const glm::vec3 e = away + glm::vec3(place(random), -30.0f + place(random) * 0.25f, place(random));
        float best = std::numeric_limits<float>::max();
        Object* expected = nullptr;
        for (const Triangle& t : triangles)
        {
            // Front faces only: corners counter-clockwise about the normal facing the ray.
            const glm::vec3 d = e - o;
            const glm::vec3 e1 = t.b - t.a, e2 = t.c - t.a;
            const glm::vec3 p = glm::cross(d, e2);
            // Equals minus the dot product of d with cross(e1, e2), so it is positive only when
            // the ray runs against the normal. The small bound also drops rays nearly parallel to
            // the triangle, which would make the divisions below unstable.
            const float det = glm::dot(e1, p);
            if (det < 1e-9f)
                continue;
            const glm::vec3 s = o - t.a;
            // The weight of corner b, with v below as that of corner c; the hit is inside when
            // neither is negative and their sum is at most 1. For a = (0,0,0), b = (0,0,1), c =
            // (1,0,0), o = (0.25,30,0.5) and d = (0,-60,0), det is 60, u is 0.5, v is 0.25 and tt
            // is 0.5.
            const float u = glm::dot(s, p) / det;
            if (u < 0.0f || u > 1.0f)
                continue;
            const glm::vec3 q = glm::cross(s, e1);
            const float v = glm::dot(d, q) / det;
            if (v < 0.0f || u + v > 1.0f)
                continue;
            // A fraction of the whole ray, since d is not normalized; beyond 0 to 1 the hit lies
            // outside the segment.
            const float tt = glm::dot(e2, q) / det;
            if (tt < 0.0f || tt > 1.0f)
                continue;
            // Squared distance from the ray's start: tt = 0.5 on a ray 60 long gives 900. Hits
            // within 0.05 of the start are passed over, as in picking.
            const float squared = glm::dot(d * tt, d * tt);
            if (squared > 0.0025f && squared < best)
            {
                best = squared;
                expected = t.pObject;
            }
        }
        Pick(Ray3(Vector3(o.x, o.y, o.z), Vector3(e.x, e.y, e.z)));
        if (!expected)
        {
            EXPECT_EQ(pManager->GetPickedObject(), nullptr) << r;
            // The point of a miss is not compared, as there is no reference hit.
            continue;
        }
        ++hits;
        EXPECT_EQ(pManager->GetPickedObject(), expected) << r;
        const glm::vec3 dir = glm::normalize(e - o);
        // Used only in the failure message.
        const glm::vec3 point = o + dir * std::sqrt(best);
        const Vector3& picked = pManager->GetPickedPoint();
        const float got = glm::dot(glm::vec3(picked.x, picked.y, picked.z) - o, glm::vec3(picked.x, picked.y, picked.z) - o);
        // Compares squared distances with a mostly relative tolerance: at best = 900 it allows
        // about 0.09, which is roughly 0.0015 units at a distance of 30.
        EXPECT_NEAR(got, best, 1e-4f * best + 1e-4f) << r << " " << point.y;
    }
    // Guards against a run in which nearly all rays miss and the comparison of hits proves little.
    EXPECT_GT(hits, 100);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
