#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "SceneDynamicsTestSupport.h"
#include "Support/LogCapture.h"
#include "Support/MeshBuilder.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::AddMeshSubset;
using Quarrion::Tests::Quad;

class SceneDynamicsCollider : public DynamicsFixture
{
protected:
    // A mesh named name whose subsets hold the given triangle corners.
    GFXMesh* MakeMesh(const char* name, const std::vector<std::vector<Vector3>>& subsets, bool indexed = false)
    {
        GFXMesh* mesh = Register<GFXMesh>(name);
        for (const auto& corners : subsets)
            EXPECT_TRUE(AddMeshSubset(*mesh, corners, indexed));
        return mesh;
    }
    GFXMaterial* MakeMaterial(const char* name, uint8_t surfaceID)
    {
        GFXMaterial* material = Register<GFXMaterial>(name);
        material->SetSurfaceID(surfaceID);
        return material;
    }
    // A shape and collider object showing mesh with one material per subset (null
    // leaves the slot empty), placed, then added to the scene.
    Object* MakeCollider(GFXMesh* mesh, const std::vector<GFXMaterial*>& materials, const Vector3& position,
                         const Quaternion& rotation = Quaternion(), const Vector3& scale = {1, 1, 1})
    {
        Object* object = Make(Object::kTypeShape | Object::kTypeCollider, ++iNextID);
        if (!object || !object->GetShapeAttributes()->CreateMeshInstance(mesh))
            return nullptr;
        for (uint32_t i = 0; i < materials.size(); ++i)
            object->GetShapeAttributes()->GetMeshInstance()->SetMaterial(i, materials[i]);
        Transform& transform = object->GetTransform();
        transform.SetTranslation(position, Transform::kParentSpace);
        transform.SetRotation(rotation, Transform::kParentSpace);
        transform.SetScale(scale);
        object->Update(true);
        pScene->AddObject(object);
        return object;
    }
    static uint32_t IDCount(const Object* object)
    {
        return object->GetColliderAttributes()->GetSceneStaticGeomIDCount();
    }
    const SceneDynamicsManager::ODEStaticGeom* RecordOf(const Object* object, uint32_t index) const
    {
        return pManager->GetObjectStaticGeom(object->GetColliderAttributes()->GetSceneStaticGeomIDAt(index));
    }

    struct Hit
    {
        bool bFound = false;
        Object* pObject = nullptr;
        Vector3 vPoint;
        Vector3 vNormal;
        float fDistance = 0.0f;
        uint8_t iSurfaceID = 0xFF;
    };
    Hit Cast(const Vector3& from, const Vector3& to)
    {
        Hit hit;
        hit.bFound = pManager->LaunchRayOnObjectStaticGeom(Ray3(from, to), hit.pObject, hit.vPoint, hit.vNormal,
                                                           hit.fDistance, hit.iSurfaceID);
        return hit;
    }
    Hit CastWithSurfaceID(const Vector3& from, const Vector3& to, uint8_t surfaceID)
    {
        Hit hit;
        hit.bFound = pManager->LaunchRayOnObjectStaticGeomWithSurfaceID(Ray3(from, to), hit.pObject, hit.vPoint,
                                                                        hit.vNormal, hit.fDistance, surfaceID);
        return hit;
    }
};

TEST_F(SceneDynamicsCollider, EachTriangleSubsetOfAColliderMeshBecomesOneRecord)
{
    // Subset 1 is a line list: skipped with a warning. Subset 2 goes through 32-bit
    // indices, subset 0 through none.
    GFXMesh* mesh = Register<GFXMesh>("Stairs");
    ASSERT_TRUE(AddMeshSubset(*mesh, Quad(0, 0, 1, 1)));
    ASSERT_TRUE(AddMeshSubset(*mesh, {Vector3(0, 0, 0), Vector3(1, 1, 1)}));
    mesh->GetSubset(1)->SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeLineList);
    ASSERT_TRUE(AddMeshSubset(*mesh, Quad(0, 1, 1, 2, 0.5f), true, 4));

    Quarrion::Tests::LogCapture log;
    Object* object = MakeCollider(mesh, {}, {10, 0, 0}, Quaternion(), {2, 3, 4});
    ASSERT_EQ(IDCount(object), 2u);
    EXPECT_EQ(pManager->GetObjectStaticGeomCount(), 2u);
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_EQ(log.Warnings()[0].sText, "Cannot build collision mesh from non triangle mesh primitives");

    const SceneDynamicsManager::ODEStaticGeom* first = RecordOf(object, 0);
    const SceneDynamicsManager::ODEStaticGeom* third = RecordOf(object, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(first->pObject, object);
    EXPECT_EQ(first->iPartIndex, 0u);
    EXPECT_EQ(third->iPartIndex, 2u);
    // Scale is baked into the vertices; the translation is the geometry's placement.
    ASSERT_EQ(first->aVertices.GetCount(), 6u);
    EXPECT_EQ(first->aVertices[2], Vector3(2, 0, 4));
    EXPECT_EQ(first->aIndices.GetCount(), 6u);
    ASSERT_EQ(third->aVertices.GetCount(), 4u);
    EXPECT_EQ(third->aVertices[0], Vector3(0, 1.5f, 4));
    const int32_t expectedIndices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(third->aIndices.GetCount(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(third->aIndices[i], expectedIndices[i]) << i;

    // Building again replaces the records instead of adding to them.
    pManager->CreateObjectStaticGeom(object);
    EXPECT_EQ(IDCount(object), 2u);
    EXPECT_EQ(pManager->GetObjectStaticGeomCount(), 2u);
}

TEST_F(SceneDynamicsCollider, OnlyShapeObjectsWithAColliderGetGeometry)
{
    GFXMesh* mesh = MakeMesh("Plate", {Quad(0, 0, 1, 1)});
    Object* shapeOnly = Make(Object::kTypeShape, ++iNextID);
    ASSERT_TRUE(shapeOnly->GetShapeAttributes()->CreateMeshInstance(mesh));
    pScene->AddObject(shapeOnly);
    Object* colliderOnly = Make(Object::kTypeCollider, ++iNextID);
    pScene->AddObject(colliderOnly);
    Object* withoutMesh = Make(Object::kTypeShape | Object::kTypeCollider, ++iNextID);
    pScene->AddObject(withoutMesh);
    for (Object* object : {shapeOnly, colliderOnly, withoutMesh})
        pManager->CreateObjectStaticGeom(object);
    EXPECT_EQ(pManager->GetObjectStaticGeomCount(), 0u);
    EXPECT_EQ(IDCount(colliderOnly), 0u);
    EXPECT_EQ(IDCount(withoutMesh), 0u);
}

TEST_F(SceneDynamicsCollider, DegenerateAndDanglingTrianglesAreLeftOut)
{
    // Subset 0: a good triangle and two of no area. Subset 1: nothing but a sliver.
    // Subset 2: a good triangle and one naming a vertex past the buffer.
    GFXMesh* mesh = Register<GFXMesh>("@@ImPOrT@@Rubble");
    ASSERT_TRUE(AddMeshSubset(*mesh, {Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(0, 0, 0),
                                      Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 3), Vector3(3, 0, 3),
                                      Vector3(3, 0, 3)}));
    ASSERT_TRUE(AddMeshSubset(*mesh, {Vector3(0, 0, 0), Vector3(1e-4f, 0, 0), Vector3(0, 0, 1e-4f)}));
    ASSERT_TRUE(AddMeshSubset(*mesh, Quad(0, 0, 1, 1), true));
    {
        GFXIndexBuffer* ib = mesh->GetSubset(2)->GetIB();
        ASSERT_TRUE(ib->Lock(GFXVertexBuffer::kLockModeWrite, 5, 1, GFXVertexBuffer::kLockOptionNone));
        const uint16_t dangling = 99;
        std::memcpy(ib->GetLockedData(), &dangling, sizeof dangling);
        ib->Unlock();
    }

    Quarrion::Tests::LogCapture log;
    Object* object = MakeCollider(mesh, {}, {0, 0, 0});
    ASSERT_EQ(IDCount(object), 2u);
    const SceneDynamicsManager::ODEStaticGeom* first = RecordOf(object, 0);
    ASSERT_EQ(first->aIndices.GetCount(), 3u);
    EXPECT_EQ(first->aIndices[2], 2);
    EXPECT_EQ(RecordOf(object, 1)->iPartIndex, 2u);
    EXPECT_EQ(RecordOf(object, 1)->aIndices.GetCount(), 3u);

    std::vector<std::string> warnings;
    for (const auto& entry : log.Warnings())
        warnings.push_back(entry.sText);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "2 null area polygon(s) detected in collision mesh 'Rubble' : ignored.",
                            "1 null area polygon(s) detected in collision mesh 'Rubble' : ignored.",
                            "1 polygon(s) with a vertex index out of range in collision mesh 'Rubble' : ignored.",
                        }));

    // A subset checked clean is trusted: a sliver written after the check reaches ODE
    // without a warning.
    ResetScene();
    GFXMesh* checked = MakeMesh("Checked", {Quad(0, 0, 1, 1)});
    GFXMeshSubset* subset = checked->GetSubset(0);
    ASSERT_FALSE(subset->CheckNullAreaPolygons());
    GFXVertexBuffer* vb = subset->GetVB();
    ASSERT_TRUE(vb->Lock(GFXVertexBuffer::kLockModeWrite, 5, 1, GFXVertexBuffer::kLockOptionNone));
    const Vector3 onTheDiagonal(0.5f, 0, 0.5f);
    std::memcpy(vb->GetLockedData() + vb->GetPositionOffset(), &onTheDiagonal, sizeof onTheDiagonal);
    vb->Unlock();
    Quarrion::Tests::LogCapture quiet;
    Object* trusted = MakeCollider(checked, {}, {0, 0, 0});
    ASSERT_EQ(IDCount(trusted), 1u);
    EXPECT_EQ(RecordOf(trusted, 0)->aIndices.GetCount(), 6u);
    EXPECT_TRUE(quiet.Warnings().empty());
}

TEST_F(SceneDynamicsCollider, SphereComesToRestOnAColliderMesh)
{
    // A unit quad scaled to 20 x 20, lifted to y = 1: the sphere of radius 0.5 settles
    // with its centre at 1.5, where it was dropped over the plate.
    GFXMesh* mesh = MakeMesh("Floor", {Quad(-0.5f, -0.5f, 0.5f, 0.5f)}, true);
    MakeCollider(mesh, {}, {3, 1, -2}, Quaternion(), {20, 1, 20});
    DYNController* ball = MakeSphere({3.2f, 5, -2.1f}, 0.5f);
    Run(180, 1.0f / 60.0f);
    EXPECT_NEAR(PositionOf(ball).x, 3.2f, 0.01f);
    EXPECT_NEAR(PositionOf(ball).y, 1.5f, 0.01f);
    EXPECT_NEAR(PositionOf(ball).z, -2.1f, 0.01f);
    EXPECT_LT(ball->GetLastCollisionTime(), 2 * SceneDynamicsManager::kDefaultFixedTimeStep);

    // Beside the plate it falls on.
    DYNController* missed = MakeSphere({14, 5, -2}, 0.5f);
    Run(90, 1.0f / 60.0f);
    EXPECT_LT(PositionOf(missed).y, 0.0f);
}

TEST_F(SceneDynamicsCollider, RayCastsReportTheNearestHitWithItsSurfaceID)
{
    // A floor of two halves (surface IDs 3 and 7) at y = 0 over x, z in [-5, 5]; a
    // ledge (surface 9) at y = 5 over x in [-3, -1], z in [0, 2], and a twin of the
    // ledge (surface 11) made after it in the same place; a ramp of one subset with
    // an empty material slot, turned 30 degrees about z around (20, 0, 0).
    GFXMesh* floor = MakeMesh("Floor", {Quad(-5, -5, 0, 5), Quad(0, -5, 5, 5)});
    Object* floorObject = MakeCollider(floor, {MakeMaterial("Rock", 3), MakeMaterial("Sand", 7)}, {0, 0, 0});
    GFXMesh* ledge = MakeMesh("Ledge", {Quad(-1, -1, 1, 1)}, true);
    Object* ledgeObject = MakeCollider(ledge, {MakeMaterial("Wood", 9)}, {-2, 5, 1});
    Object* twinObject = MakeCollider(ledge, {MakeMaterial("Ice", 11)}, {-2, 5, 1});
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0, 0, 1), 3.14159265f / 6);
    GFXMesh* ramp = MakeMesh("Ramp", {Quad(-5, -5, 5, 5)});
    Object* rampObject = MakeCollider(ramp, {nullptr}, {20, 0, 0}, turn);
    ASSERT_EQ(pManager->GetObjectStaticGeomCount(), 5u);

    // Where the ramp's plane, through (20, 0, 0) with the object's turned up axis as its
    // normal, meets the vertical line x = 22, z = 0.
    const Vector3 rampNormal = rampObject->GetTransform().GetYAxis(Transform::kGlobalSpace);
    const float rampHeight = -rampNormal.x * 2.0f / rampNormal.y;
    ASSERT_GT(std::fabs(rampHeight), 0.5f);

    struct Case
    {
        Vector3 vFrom;
        Vector3 vTo;
        Object* pObject;
        Vector3 vPoint;
        Vector3 vNormal;
        uint8_t iSurfaceID;
    };
    const Case cases[] = {
        {{-4, 10, -2}, {-4, -10, -2}, floorObject, {-4, 0, -2}, {0, 1, 0}, 3},
        {{2, 10, 1}, {2, -10, 1}, floorObject, {2, 0, 1}, {0, 1, 0}, 7},
        // The ledge and its twin lie at the same distance: the earlier one is reported.
        {{-2, 10, 1}, {-2, -10, 1}, ledgeObject, {-2, 5, 1}, {0, 1, 0}, 9},
        {{22, 10, 0}, {22, -10, 0}, rampObject, {22, rampHeight, 0}, rampNormal, 0},
    };
    for (const Case& c : cases)
    {
        const Hit hit = Cast(c.vFrom, c.vTo);
        ASSERT_TRUE(hit.bFound) << c.vFrom.x;
        EXPECT_EQ(hit.pObject, c.pObject) << c.vFrom.x;
        EXPECT_NEAR((hit.vPoint - c.vPoint).GetLength(), 0.0f, 1e-4f) << c.vFrom.x;
        EXPECT_NEAR((hit.vNormal - c.vNormal).GetLength(), 0.0f, 1e-4f) << c.vFrom.x;
        EXPECT_NEAR(hit.fDistance, (c.vPoint - c.vFrom).GetLength(), 1e-4f) << c.vFrom.x;
        EXPECT_EQ(hit.iSurfaceID, c.iSurfaceID) << c.vFrom.x;
    }

    // A segment that stops short of everything, and one of no length.
    Hit shortHit = Cast({-4, 10, -2}, {-4, 1, -2});
    EXPECT_FALSE(shortHit.bFound);
    EXPECT_EQ(shortHit.fDistance, 3.4028235e38f);
    EXPECT_EQ(shortHit.iSurfaceID, 0xFF);
    Hit pointHit = Cast({-4, 10, -2}, {-4, 10, -2});
    EXPECT_FALSE(pointHit.bFound);
    EXPECT_EQ(pointHit.fDistance, 0.0f);

    // The filtered cast looks only at geometry whose material carries the ID.
    struct FilterCase
    {
        uint8_t iSurfaceID;
        Object* pObject;
        float fDistance;
    };
    for (const FilterCase& c : {FilterCase{9, ledgeObject, 5}, FilterCase{11, twinObject, 5},
                                FilterCase{3, floorObject, 10}, FilterCase{7, nullptr, 0}, FilterCase{0, nullptr, 0}})
    {
        const Hit hit = CastWithSurfaceID({-2, 10, 1}, {-2, -10, 1}, c.iSurfaceID);
        EXPECT_EQ(hit.bFound, c.pObject != nullptr) << int(c.iSurfaceID);
        EXPECT_EQ(hit.pObject, c.pObject) << int(c.iSurfaceID);
        if (c.pObject)
        {
            EXPECT_NEAR(hit.fDistance, c.fDistance, 1e-4f) << int(c.iSurfaceID);
        }
    }
    // The ramp's empty slot matches no ID, not even 0.
    EXPECT_FALSE(CastWithSurfaceID({22, 10, 0}, {22, -10, 0}, 0).bFound);

    // The fast cast takes a unit direction and a length; a miss leaves the normal alone.
    Vector3 normal(7, 7, 7);
    EXPECT_FALSE(pManager->LaunchRayOnObjectStaticGeomFast({22, 10, 0}, {0, -1, 0}, 5, normal));
    EXPECT_EQ(normal, Vector3(7, 7, 7));
    ASSERT_TRUE(pManager->LaunchRayOnObjectStaticGeomFast({22, 10, 0}, {0, -1, 0}, 20, normal));
    EXPECT_NEAR((normal - rampNormal).GetLength(), 0.0f, 1e-4f);
}

TEST_F(SceneDynamicsCollider, ValuesNotFiniteNeverReachODE)
{
    // A collider moved where nothing is finite leaves the collisions (ODE would end the
    // process) and takes part again once it is somewhere.
    GFXMesh* mesh = MakeMesh("Floor", {Quad(-0.5f, -0.5f, 0.5f, 0.5f)}, true);
    Object* floor = MakeCollider(mesh, {}, {0, 0, 0}, Quaternion(), {20, 1, 20});
    floor->GetTransform().SetTranslation({std::nanf(""), 0, 0}, Transform::kParentSpace);
    floor->Update(false);
    DYNController* ball = MakeSphere({0, 2, 0}, 0.5f);
    Run(60, 1.0f / 60.0f);
    EXPECT_LT(PositionOf(ball).y, 0.0f);
    floor->GetTransform().SetTranslation({0, -20, 0}, Transform::kParentSpace);
    floor->Update(false);
    Run(120, 1.0f / 60.0f);
    EXPECT_NEAR(PositionOf(ball).y, -19.5f, 0.05f);

    // A mesh with a vertex that is not finite gets no geometry, with a warning.
    GFXMesh* broken = MakeMesh("Broken", {{Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, INFINITY)}});
    Quarrion::Tests::LogCapture log;
    Object* object = MakeCollider(broken, {}, {0, 0, 0});
    EXPECT_EQ(IDCount(object), 0u);
    EXPECT_EQ(log.Warnings().size(), 1u);
}

TEST_F(SceneDynamicsCollider, GeometryFollowsItsObjectInAndOutOfTheScene)
{
    GFXMesh* mesh = MakeMesh("Pad", {Quad(-1, -1, 1, 1)});
    Object* pad = MakeCollider(mesh, {MakeMaterial("Metal", 5)}, {0, 0, 0});
    ASSERT_EQ(IDCount(pad), 1u);
    ASSERT_TRUE(Cast({0, 10, 0}, {0, -10, 0}).bFound);

    // Moving the object moves its geometry.
    pad->GetTransform().SetTranslation({30, 2, 0}, Transform::kParentSpace);
    pad->Update(false);
    EXPECT_FALSE(Cast({0, 10, 0}, {0, -10, 0}).bFound);
    Hit moved = Cast({30, 10, 0}, {30, -10, 0});
    ASSERT_TRUE(moved.bFound);
    EXPECT_NEAR(moved.vPoint.y, 2.0f, 1e-4f);
    EXPECT_EQ(moved.iSurfaceID, 5);

    // Leaving the scene destroys it and gives the object's references back; coming
    // back builds it again.
    pScene->RemoveObject(pad, true);
    EXPECT_EQ(IDCount(pad), 0u);
    EXPECT_EQ(pManager->GetObjectStaticGeomCount(), 0u);
    EXPECT_FALSE(Cast({30, 10, 0}, {30, -10, 0}).bFound);
    pScene->AddObject(pad);
    EXPECT_EQ(IDCount(pad), 1u);
    EXPECT_TRUE(Cast({30, 10, 0}, {30, -10, 0}).bFound);

    // Losing the collider attribute destroys it too.
    pad->DestroyAttributes(Object::kTypeCollider);
    EXPECT_EQ(pManager->GetObjectStaticGeomCount(), 0u);
    EXPECT_FALSE(Cast({30, 10, 0}, {30, -10, 0}).bFound);
}

TEST_F(SceneDynamicsCollider, IDsOfDifferentScenesNeverMeet)
{
    GFXMesh* mesh = MakeMesh("Tile", {Quad(-1, -1, 1, 1)});
    Object* here = MakeCollider(mesh, {}, {0, 0, 0});
    Scene* otherScene = new Scene();
    Object* there = Make(Object::kTypeShape | Object::kTypeCollider, 500);
    ASSERT_TRUE(there->GetShapeAttributes()->CreateMeshInstance(mesh));
    otherScene->AddObject(there);
    ASSERT_EQ(IDCount(here), 1u);
    ASSERT_EQ(IDCount(there), 1u);
    EXPECT_NE(here->GetColliderAttributes()->GetSceneStaticGeomIDAt(0),
              there->GetColliderAttributes()->GetSceneStaticGeomIDAt(0));

    // Asked about an object of another scene, a manager touches none of its records
    // and takes no reference away.
    const uint32_t references = there->GetRefCount();
    pManager->RemoveObjectStaticGeom(there);
    EXPECT_EQ(pManager->GetObjectStaticGeomCount(), 1u);
    EXPECT_EQ(there->GetRefCount(), references);
    EXPECT_EQ(otherScene->GetDynamicsManager()->GetObjectStaticGeomCount(), 1u);
    otherScene->Release();
    EXPECT_EQ(there->GetRefCount(), 1u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
