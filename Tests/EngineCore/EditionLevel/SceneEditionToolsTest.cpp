#include "EngineCore/EditionLevel/EditionGeometry.h"
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/HighLevel/Terrain/TerrainGridTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "SceneEditionManagerTestAccess.h"
#include "Support/MeshBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using M = SceneEditionManager;
using Access = SceneEditionManagerTestAccess;

constexpr uint16_t kAllConstraints = 0x1FF;

class SceneEditionTools : public EditorSceneFixture
{
protected:
    void SetUp() override
    {
        EditorSceneFixture::SetUp();
        pManager = pScene ? pScene->GetEditionManager() : nullptr;
        ASSERT_NE(pManager, nullptr);
    }
    void TearDown() override
    {
        if (pCube)
            pCube->Release();
        pCube = nullptr;
        EditorSceneFixture::TearDown();
    }
    // An object of the type at the position, every tool constraint allowed.
    Object* Place(const Vector3& position, uint32_t type = 0)
    {
        Object* object = CreateNamed("Placed", type);
        object->GetTransform().SetTranslation(position, Transform::kParentSpace);
        object->Update(true);
        object->GetEditionData()->SetToolConstraints(kAllConstraints);
        return object;
    }
    // A shape holding the unit cube, centred on the position.
    Object* PlaceCube(const Vector3& position)
    {
        if (!pCube)
        {
            pCube = new GFXMesh();
            for (const auto& face : Quarrion::Tests::CubeFaces())
                EXPECT_TRUE(Quarrion::Tests::AddMeshSubset(*pCube, face));
            pCube->ComputeBoundingVolumes();
        }
        Object* object = Place(position, Object::kTypeShape);
        EXPECT_TRUE(object->GetShapeAttributes()->CreateMeshInstance(pCube));
        object->Update(true);
        return object;
    }
    // A shape holding one upward square of half width 5 at height y around (0, y, 0).
    Object* PlaceGround(float y)
    {
        GFXMesh* mesh = new GFXMesh();
        EXPECT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, Quarrion::Tests::Quad(-5, -5, 5, 5)));
        mesh->ComputeBoundingVolumes();
        Object* object = Place(Vector3(0, y, 0), Object::kTypeShape);
        EXPECT_TRUE(object->GetShapeAttributes()->CreateMeshInstance(mesh));
        mesh->Release();
        object->Update(true);
        return object;
    }
    // Points the mouse ray from origin through the point (the ray ends as far beyond
    // it) and lets the manager find the handle under it.
    void Aim(const Vector3& origin, const Vector3& through)
    {
        pManager->SetMouseRay(Ray3(origin, origin + (through - origin) * 2.0f));
        pManager->ComputeToolAxisOnMouseRay();
    }

    SceneEditionManager* pManager = nullptr;
    GFXMesh* pCube = nullptr;
};

// The handle under the mouse, for a selected dummy at the origin.
struct HandleCase
{
    const char* pCase;
    M::ToolMode eMode;
    M::ToolOption eOption;
    uint16_t iConstraints;
    uint32_t iEditionFlags;
    Vector3 vOrigin;
    Vector3 vThrough;
    float fScale;
    uint8_t iAxis;
};

TEST_F(SceneEditionTools, TheHandleUnderTheMouseFollowsModeOptionAndConstraints)
{
    const Vector3 far(0, 0, 80); // tool scale 10: handles of radius 1 out to 10 units
    const Vector3 side(-20, 0.2f, 23); // meets the Z handle before the X handle
    const Vector3 above(0, 80, 5);
    const HandleCase cases[] = {
        {"no tool mode", M::kToolModeNone, M::kToolOptionNone, kAllConstraints, 0, far, {5, 0, 0}, 1.0f, 0},
        {"X handle at 80 units", M::kToolModeTranslation, M::kToolOptionNone, kAllConstraints, 0, far, {9.5f, 0, 0}, 10.0f, 1},
        {"within the handle radius of 1", M::kToolModeTranslation, M::kToolOptionNone, kAllConstraints, 0, far, {5, 0.9f, 0}, 10.0f, 1},
        {"past the handle radius of 1", M::kToolModeTranslation, M::kToolOptionNone, kAllConstraints, 0, far, {5, 1.1f, 0}, 10.0f, 0},
        {"past the tool sphere", M::kToolModeTranslation, M::kToolOptionNone, kAllConstraints, 0, far, {10.5f, 0, 0}, 10.0f, 0},
        {"Y handle", M::kToolModeTranslation, M::kToolOptionNone, kAllConstraints, 0, far, {0, 5, 0}, 10.0f, 2},
        {"X and Z handles: X by order", M::kToolModeTranslation, M::kToolOptionNone, kAllConstraints, 0, side, {3, 0.2f, 0}, -1.0f, 1},
        {"X and Z handles, X forbidden", M::kToolModeTranslation, M::kToolOptionNone, kAllConstraints & ~0x1, 0, side, {3, 0.2f, 0}, -1.0f, 0},
        {"scale centre before the handles", M::kToolModeScale, M::kToolOptionNone, kAllConstraints, 0, far, {0, 0, 0}, 10.0f, 4},
        {"scale X handle", M::kToolModeScale, M::kToolOptionNone, kAllConstraints, 0, far, {5, 0.5f, 0}, 10.0f, 1},
        {"scale centre with scale Y forbidden", M::kToolModeScale, M::kToolOptionNone, kAllConstraints & ~0x80, 0, far, {0, 0, 0}, 10.0f, 0},
        {"rotation Z handle", M::kToolModeRotation, M::kToolOptionNone, kAllConstraints, 0, above, {0.5f, 0, 5}, -1.0f, 3},
        {"rotation Z forbidden", M::kToolModeRotation, M::kToolOptionNone, kAllConstraints & ~0x20, 0, above, {0.5f, 0, 5}, -1.0f, 0},
        {"gravity: Y never", M::kToolModeTranslation, M::kToolOptionGravity, kAllConstraints, 0, far, {0, 5, 0}, 10.0f, 0},
        {"gravity: X", M::kToolModeTranslation, M::kToolOptionGravity, kAllConstraints, 0, far, {5, 0.5f, 0}, 10.0f, 1},
        {"translation Y forbidden", M::kToolModeTranslation, M::kToolOptionNone, kAllConstraints & ~0x2, 0, far, {0, 5, 0}, 10.0f, 0},
        {"uniform-only object: X handle gives 4", M::kToolModeScale, M::kToolOptionNone, kAllConstraints, 0x200, far, {5, 0.5f, 0}, 10.0f, 4},
        {"uniform-only object, scale Z forbidden", M::kToolModeScale, M::kToolOptionNone, kAllConstraints & ~0x100, 0x200, far, {5, 0.5f, 0}, 10.0f, 0},
        {"uniform-only object in translation", M::kToolModeTranslation, M::kToolOptionNone, kAllConstraints, 0x200, far, {5, 0.5f, 0}, 10.0f, 1},
    };
    Object* object = Place(Vector3());
    pManager->ToggleObjectSelection(object);
    for (const HandleCase& c : cases)
    {
        SCOPED_TRACE(c.pCase);
        object->GetEditionData()->SetToolConstraints(c.iConstraints);
        object->GetEditionData()->SetFlags((object->GetEditionData()->GetFlags() & 0x3) | c.iEditionFlags);
        pManager->SetToolOption(c.eOption);
        pManager->SetToolMode(c.eMode);
        Aim(c.vOrigin, c.vThrough);
        const float scale = c.fScale >= 0.0f ? c.fScale : 0.125f * c.vOrigin.GetLength();
        EXPECT_NEAR(pManager->GetToolScale(), scale, 1e-4f);
        EXPECT_EQ(pManager->GetToolSelectedAxis(), c.iAxis);
    }
}

// With the object turned a quarter about Y its X axis lies along Z: in object axis mode
// the translation handles follow it, with the gravity option they stay on the world
// axes.
TEST_F(SceneEditionTools, HandlesFollowTheObjectAxesUnlessGravityIsOn)
{
    Object* object = Place(Vector3());
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0, 1, 0), Math_k_fPiBy2);
    object->GetTransform().SetRotation(turn, Transform::kParentSpace);
    object->Update(true);
    pManager->ToggleObjectSelection(object);
    const Vector3 objectX = ComputeObjectWorldAxis(*object, 1);
    ASSERT_NEAR(std::fabs(objectX.z), 1.0f, 1e-5f);
    const Vector3 objectZ = ComputeObjectWorldAxis(*object, 3);
    ASSERT_NEAR(std::fabs(objectZ.x), 1.0f, 1e-5f);
    const Vector3 origin(0, 80, 0.5f); // above, so that no handle but the aimed one is met
    const Vector3 alongObjectX = objectX * 5.0f + Vector3(0.5f, 0, 0);
    const Vector3 alongObjectZ = objectZ * 5.0f + Vector3(0, 0, 0.5f);
    const Vector3 alongWorldX(5, 0, 0.5f);
    const Vector3 alongWorldZ(0.5f, 0, 5);

    pManager->SetTranslationToolAxisMode(M::kTranslationToolAxisModeObject);
    pManager->SetToolMode(M::kToolModeTranslation);
    Aim(origin, alongObjectX);
    EXPECT_EQ(pManager->GetToolSelectedAxis(), 1);
    Aim(origin, alongObjectZ);
    EXPECT_EQ(pManager->GetToolSelectedAxis(), 3);

    // With gravity the handles lie along the world axes: the object's X handle spot is
    // on the world Z handle when the object's X axis points along +Z, on none otherwise.
    pManager->SetToolOption(M::kToolOptionGravity);
    Aim(origin, alongWorldX);
    EXPECT_EQ(pManager->GetToolSelectedAxis(), 1);
    Aim(origin, alongWorldZ);
    EXPECT_EQ(pManager->GetToolSelectedAxis(), 3);
    Aim(origin, alongObjectX);
    EXPECT_EQ(pManager->GetToolSelectedAxis(), objectX.z > 0.0f ? 3 : 0);

    // The world axes also serve translation in world axis mode.
    pManager->SetToolOption(M::kToolOptionNone);
    pManager->SetTranslationToolAxisMode(M::kTranslationToolAxisModeWorld);
    Aim(origin, alongWorldX);
    EXPECT_EQ(pManager->GetToolSelectedAxis(), 1);
    // Rotation turns about the object's axes.
    pManager->SetToolMode(M::kToolModeRotation);
    Aim(origin, alongObjectX);
    EXPECT_EQ(pManager->GetToolSelectedAxis(), 1);
}

TEST_F(SceneEditionTools, WithoutSelectionThereIsNoToolCentre)
{
    pManager->SetToolMode(M::kToolModeTranslation);
    Aim(Vector3(0, 0, 80), Vector3());
    EXPECT_EQ(pManager->GetToolScale(), 1.0f);
    EXPECT_EQ(pManager->GetToolSelectedAxis(), 0);
    Vector3 center(1, 2, 3);
    EXPECT_FALSE(pManager->ComputeToolCenter(center));
    EXPECT_EQ(center.x, 1.0f);
    const Ray3 from(Vector3(0, 0, 10), Vector3(0, 0, -10));
    const Ray3 to(Vector3(0, 0, 10), Vector3(3, 0, -10));
    Access::SetTool(*pManager, M::kToolModeTranslation, 1);
    EXPECT_EQ(pManager->ComputeTranslationVector(from, to).GetSquaredLength(), 0.0f);
    EXPECT_TRUE(pManager->ComputeRotationQuaternion(from, to, Vector3()).IsIdentity());
    const Vector3 factors = pManager->ComputeScaleVector(from, to, Vector3(1, 1, 1));
    EXPECT_EQ(factors.x, 1.0f);
    EXPECT_EQ(factors.y, 1.0f);
    EXPECT_EQ(factors.z, 1.0f);
    EXPECT_EQ(pManager->ComputeGravityVector(from, to).GetSquaredLength(), 0.0f);
}

// A road point is moved along the world axes only: no rotation and no scale.
TEST_F(SceneEditionTools, ARoadPointCentresATranslationToolOnly)
{
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain& terrain = *pScene->GetTerrain();
    uint32_t layer = 0, curve = 0;
    ASSERT_TRUE(terrain.AddRoadLayer(layer));
    ASSERT_TRUE(terrain.AddRoadLayerCurveAt(layer, curve));
    ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(layer, curve, Vector3(0, 0, 0)));
    ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(layer, curve, Vector3(4, 0, 0)));
    pManager->SetTerrainRoadPointSelected(pManager->EncodeTerrainRoadPoint(layer, curve, 1), true);
    Vector3 center;
    ASSERT_TRUE(pManager->ComputeToolCenter(center));
    EXPECT_EQ(center.x, 4.0f);

    pManager->SetToolMode(M::kToolModeTranslation);
    Aim(Vector3(4, 0, 80), Vector3(9, 0.5f, 0));
    EXPECT_FLOAT_EQ(pManager->GetToolScale(), 10.0f);
    EXPECT_EQ(pManager->GetToolSelectedAxis(), 1);
    const Ray3 from(Vector3(4, 0, 10), Vector3(4, 0, -10));
    const Ray3 to(Vector3(4, 0, 10), Vector3(4, -3, -10));
    // A motion square to the axis still moves its whole length along it.
    const Vector3 move = pManager->ComputeTranslationVector(from, to);
    EXPECT_FLOAT_EQ(move.x, 1.5f);
    EXPECT_EQ(move.y, 0.0f);

    for (M::ToolMode mode : {M::kToolModeRotation, M::kToolModeScale})
    {
        pManager->SetToolMode(mode);
        Aim(Vector3(4, 0, 80), Vector3(9, 0.5f, 0));
        EXPECT_EQ(pManager->GetToolSelectedAxis(), 0) << mode;
    }
    Access::SetTool(*pManager, M::kToolModeRotation, 1);
    EXPECT_TRUE(pManager->ComputeRotationQuaternion(from, to, Vector3()).IsIdentity());
    Access::SetTool(*pManager, M::kToolModeScale, 1);
    EXPECT_EQ(pManager->ComputeScaleVector(from, to, Vector3(1, 1, 1)).x, 1.0f);
    Access::SetTool(*pManager, M::kToolModeTranslation, 1);
    EXPECT_EQ(pManager->ComputeGravityVector(from, to).GetSquaredLength(), 0.0f);
}

// The motion operations for a tool centre at the origin, the first ray 20 units long
// from 10 units away: the far end's motion counts half at the centre's depth.
struct MotionCase
{
    const char* pCase;
    uint8_t iAxis;
    bool bObjectAxes;
    Vector3 vMotion;
    Vector3 vExpected;
};

TEST_F(SceneEditionTools, TranslationPutsTheWholeMotionAlongTheAxis)
{
    Object* object = Place(Vector3());
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0, 1, 0), Math_k_fPiBy2);
    object->GetTransform().SetRotation(turn, Transform::kParentSpace);
    object->Update(true);
    pManager->ToggleObjectSelection(object);
    const Vector3 objectX = ComputeObjectWorldAxis(*object, 1);
    const MotionCase cases[] = {
        {"no axis", 0, false, {3, 0, 0}, {0, 0, 0}},
        {"axis 4", 4, false, {3, 0, 0}, {0, 0, 0}},
        {"along X", 1, false, {3, 0, 0}, {1.5f, 0, 0}},
        {"against X", 1, false, {-3, 0, 0}, {-1.5f, 0, 0}},
        {"perpendicular to X", 1, false, {0, 3, 0}, {1.5f, 0, 0}},
        {"perpendicular to Y, both ways", 2, false, {4, 0, 0}, {0, 2, 0}},
        {"along the object's X", 1, true, objectX * 3.0f, objectX * 1.5f},
        {"against the object's X", 1, true, objectX * -3.0f, objectX * -1.5f},
    };
    const Ray3 from(Vector3(0, 0, 10), Vector3(0, 0, -10));
    for (const MotionCase& c : cases)
    {
        SCOPED_TRACE(c.pCase);
        pManager->SetTranslationToolAxisMode(c.bObjectAxes ? M::kTranslationToolAxisModeObject
                                                           : M::kTranslationToolAxisModeWorld);
        Access::SetTool(*pManager, M::kToolModeTranslation, c.iAxis);
        const Vector3 move = pManager->ComputeTranslationVector(from, Ray3(from.origin, from.end + c.vMotion));
        EXPECT_NEAR(move.x, c.vExpected.x, 1e-5f);
        EXPECT_NEAR(move.y, c.vExpected.y, 1e-5f);
        EXPECT_NEAR(move.z, c.vExpected.z, 1e-5f);
        EXPECT_EQ(pManager->GetToolSelectedAxis(), c.iAxis);
    }
}

// A first ray whose end is its origin has no depth: the displacements are zero rather
// than infinite or NaN.
TEST_F(SceneEditionTools, AZeroLengthFirstRayMovesNothing)
{
    PlaceGround(-10.0f);
    Object* object = PlaceCube(Vector3());
    pManager->ToggleObjectSelection(object);
    const Ray3 from(Vector3(0, 0, 10), Vector3(0, 0, 10));
    const Ray3 to(Vector3(0, 0, 10), Vector3(3, 0, -10));
    for (uint8_t axis : {1, 3, 4})
    {
        SCOPED_TRACE(int(axis));
        Access::SetTool(*pManager, M::kToolModeTranslation, axis);
        const Vector3 move = pManager->ComputeTranslationVector(from, to);
        const Vector3 drop = pManager->ComputeGravityVector(from, to);
        EXPECT_EQ(move.GetSquaredLength(), 0.0f);
        EXPECT_EQ(drop.GetSquaredLength(), 0.0f);
    }
    // The same motion from a ray of length 20 does move.
    Access::SetTool(*pManager, M::kToolModeTranslation, 1);
    EXPECT_GT(pManager->ComputeTranslationVector(Ray3(Vector3(0, 0, 10), Vector3(0, 0, -10)), to).x, 0.0f);
}

TEST_F(SceneEditionTools, RotationTurnsAboutTheWorldAxisBySignedMotion)
{
    Object* object = Place(Vector3());
    pManager->ToggleObjectSelection(object);
    const Ray3 from(Vector3(0, 0, 10), Vector3(0, 0, -10));
    // Looking along -Z at the Y handle: (n x Y) is +X, so a motion towards +X turns by
    // a negative angle.
    const struct
    {
        const char* pCase;
        uint8_t iAxis;
        Vector3 vMotion;
        float fAngle;
    } cases[] = {
        {"Y, towards +X", 2, {100, 0, 0}, -0.01f},
        {"Y, towards -X", 2, {-100, 0, 0}, 0.01f},
        {"X, towards +Y", 1, {0, 100, 0}, 0.01f},
        {"X, towards -Y", 1, {0, -200, 0}, -0.02f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pCase);
        Access::SetTool(*pManager, M::kToolModeRotation, c.iAxis);
        const Quaternion q = pManager->ComputeRotationQuaternion(from, Ray3(from.origin, from.end + c.vMotion), Vector3(5, 6, 7));
        // (axis sin(t / 2), cos(t / 2)) about the handle's world axis.
        const float half = std::sin(c.fAngle * 0.5f);
        EXPECT_NEAR(q.x, c.iAxis == 1 ? half : 0.0f, 1e-6f);
        EXPECT_NEAR(q.y, c.iAxis == 2 ? half : 0.0f, 1e-6f);
        EXPECT_NEAR(q.z, 0.0f, 1e-6f);
        EXPECT_NEAR(q.w, std::cos(c.fAngle * 0.5f), 1e-6f);
    }
    for (uint8_t axis : {0, 4})
    {
        Access::SetTool(*pManager, M::kToolModeRotation, axis);
        EXPECT_TRUE(pManager->ComputeRotationQuaternion(from, Ray3(from.origin, Vector3(50, 0, -10)), Vector3()).IsIdentity())
            << int(axis);
    }
    // Turned a quarter about Z so that its X axis lies along world +Y. The X handle
    // still turns about world X; the sign comes from the object's axis: (n x Y) is +X,
    // so a motion towards +X turns by a negative angle (about the world axis alone it
    // would be positive, about the object's axis the turn would be about Y).
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0, 0, 1), -Math_k_fPiBy2);
    object->GetTransform().SetRotation(turn, Transform::kParentSpace);
    object->Update(true);
    ASSERT_NEAR(ComputeObjectWorldAxis(*object, 1).y, 1.0f, 1e-5f);
    Access::SetTool(*pManager, M::kToolModeRotation, 1);
    const Quaternion q = pManager->ComputeRotationQuaternion(from, Ray3(from.origin, from.end + Vector3(100, 0, 0)), Vector3());
    EXPECT_NEAR(q.x, std::sin(-0.005f), 1e-6f);
    EXPECT_NEAR(q.y, 0.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
    EXPECT_NEAR(q.w, std::cos(-0.005f), 1e-6f);
}

TEST_F(SceneEditionTools, ScaleFactorsGrowAlongTheAxisAndStopAtATenthUniformly)
{
    Object* object = Place(Vector3());
    pManager->ToggleObjectSelection(object);
    const Ray3 from(Vector3(0, 0, 10), Vector3(0, 0, -10));
    const struct
    {
        const char* pCase;
        uint8_t iAxis;
        Vector3 vMotion;
        Vector3 vExpected;
    } cases[] = {
        {"X grows", 1, {100, 0, 0}, {1.01f, 1, 1}},
        {"Z shrinks", 3, {0, 0, -300}, {1, 1, 0.97f}},
        {"a single axis goes below zero", 1, {-20000, 0, 0}, {-1, 1, 1}},
        {"uniform grows along the given axis", 4, {0, 100, 0}, {1.01f, 1.01f, 1.01f}},
        {"uniform stops at a tenth", 4, {0, -20000, 0}, {0.1f, 0.1f, 0.1f}},
        {"no axis", 0, {100, 0, 0}, {1, 1, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pCase);
        Access::SetTool(*pManager, M::kToolModeScale, c.iAxis);
        const Vector3 f = pManager->ComputeScaleVector(from, Ray3(from.origin, from.end + c.vMotion), Vector3(0, 1, 0));
        EXPECT_NEAR(f.x, c.vExpected.x, 1e-5f);
        EXPECT_NEAR(f.y, c.vExpected.y, 1e-5f);
        EXPECT_NEAR(f.z, c.vExpected.z, 1e-5f);
    }
}

// Gravity: the unit cube at height 10 moves with the far end's motion (its depth
// factor 1 here) and drops onto the first surface the vertical probe meets below the
// column's top.
TEST_F(SceneEditionTools, GravityDropsOntoTheFirstSurfaceOfTheColumn)
{
    const struct
    {
        const char* pCase;
        float fGround;
        float fDrop; // expected y motion
    } cases[] = {
        {"ground within the default column", -49.0f, -49.0f + 0.5f - 10.0f},
        {"ground below the default column", -51.0f, 0.0f},
        {"ground above the default column", 251.0f, 0.0f},
    };
    const Ray3 from(Vector3(0, 10, 20), Vector3(0, 10, 0));
    const Ray3 to(Vector3(0, 10, 20), Vector3(2, 10, 1));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pCase);
        Object* ground = PlaceGround(c.fGround);
        Object* cube = PlaceCube(Vector3(0, 10, 0));
        pManager->ToggleObjectSelection(cube);
        for (uint8_t axis : {1, 3, 4})
        {
            Access::SetTool(*pManager, M::kToolModeTranslation, axis);
            const Vector3 g = pManager->ComputeGravityVector(from, to);
            EXPECT_FLOAT_EQ(g.x, axis == 3 ? 0.0f : 2.0f) << int(axis);
            EXPECT_FLOAT_EQ(g.z, axis == 1 ? 0.0f : 1.0f) << int(axis);
            EXPECT_NEAR(g.y, c.fDrop, 1e-4f) << int(axis);
        }
        pManager->ClearObjectSelection(true);
        pScene->RemoveObject(cube, false);
        pScene->RemoveObject(ground, false);
    }
}

// An object resting on a selected object falls past it to the ground; an unselected
// one holds it.
TEST_F(SceneEditionTools, GravityPassesSelectedObjectsAndDescendants)
{
    PlaceGround(0.0f);
    Object* below = PlaceCube(Vector3(0, 0.5f, 0));
    Object* moved = PlaceCube(Vector3(0, 1.5f, 0));
    Object* child = PlaceCube(Vector3(0, 3.0f, 0));
    child->SetParent(moved, true);
    child->Update(true);
    const Ray3 from(Vector3(0, 1.5f, 20), Vector3(0, 1.5f, 0));
    Access::SetTool(*pManager, M::kToolModeTranslation, 1);

    pManager->ToggleObjectSelection(moved);
    EXPECT_NEAR(pManager->ComputeGravityVector(from, from).y, 0.0f, 1e-4f);
    pManager->ClearObjectSelection(true);
    pManager->ToggleObjectSelection(below);
    pManager->ToggleObjectSelection(moved);
    ASSERT_EQ(pManager->GetLastSelectedObject(Object::kTypeAny, false), moved);
    EXPECT_NEAR(pManager->ComputeGravityVector(from, from).y, -1.0f, 1e-4f);
}

// A flat terrain of 4 x 4 chunks of 16 units: the cube lands on it.
TEST_F(SceneEditionTools, GravityLandsOnTheTerrain)
{
    ASSERT_TRUE(pScene->CreateTerrain());
    Terrain& terrain = *pScene->GetTerrain();
    MakeGridTerrain(terrain, 4, 4, 16.0f, 9);
    terrain.SetChunkSize(8);
    ASSERT_TRUE(terrain.RebuildChunkTree());
    terrain.SetNodeScreenSizeThreshold(0.0f);
    Object* camera = Place(Vector3(32, 20, 150), Object::kTypeCamera);
    camera->GetCameraAttributes()->ComputeMatrices(1.0f, 0);
    terrain.Update(camera);
    ASSERT_GT(terrain.GetChunkTree().GetActiveNodes().GetCount(), 0u);

    Object* cube = PlaceCube(Vector3(20, 7, 30));
    pManager->ToggleObjectSelection(cube);
    Access::SetTool(*pManager, M::kToolModeTranslation, 3);
    const Ray3 from(Vector3(20, 7, 50), Vector3(20, 7, 30));
    const Vector3 g = pManager->ComputeGravityVector(from, Ray3(from.origin, Vector3(20, 7, 33)));
    EXPECT_FLOAT_EQ(g.z, 3.0f);
    EXPECT_NEAR(g.y, -6.5f, 1e-4f);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
