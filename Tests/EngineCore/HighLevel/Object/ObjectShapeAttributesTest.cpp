#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "ObjectTestSupport.h"

#include <random>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The unit cube around the origin, one subset per face, two triangles each.
std::vector<std::vector<Vector3>> CubeFaces()
{
    std::vector<std::vector<Vector3>> faces;
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-0.5f, 0.5f})
        {
            auto corner = [&](float u, float v) {
                float c[3];
                c[axis] = side;
                c[(axis + 1) % 3] = u;
                c[(axis + 2) % 3] = v;
                return Vector3(c[0], c[1], c[2]);
            };
            faces.push_back({corner(-0.5f, -0.5f), corner(0.5f, -0.5f), corner(0.5f, 0.5f), corner(-0.5f, -0.5f),
                             corner(0.5f, 0.5f), corner(-0.5f, 0.5f)});
        }
    return faces;
}

class ObjectShape : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        pMesh = new GFXMesh();
        pMesh->SetName(String("Cube"));
        for (const auto& face : CubeFaces())
            ASSERT_TRUE(pMesh->AddSubset(face.data(), static_cast<uint32_t>(face.size())));
        pObject = Make(Object::kTypeShape);
        ASSERT_TRUE(pObject->GetShapeAttributes()->CreateMeshInstance(pMesh));
        Transform& transform = pObject->GetTransform();
        transform.SetTranslation(Vector3(2, -1, 3), Transform::kParentSpace);
        Quaternion rotation;
        rotation.SetAngles(0.4f, 0.9f, -0.3f);
        transform.SetRotation(rotation, Transform::kParentSpace);
        transform.SetScale(Vector3(2, 4, 6));
        pObject->Update(true);
    }
    void TearDown() override
    {
        ObjectFixture::TearDown();
        pMesh->Release();
    }
    GFXMesh* pMesh = nullptr;
    Object* pObject = nullptr;
};

TEST_F(ObjectShape, NearestHitMatchesBruteForceInGlobalSpace)
{
    const Matrix44& toGlobal = pObject->GetTransform().GetGlobalMatrix();
    std::vector<std::vector<Vector3>> faces = CubeFaces();
    for (auto& face : faces)
        for (Vector3& corner : face)
            corner = toGlobal.TransformVector34(corner);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> around(-8.0f, 8.0f);
    int hits = 0;
    for (int i = 0; i < 300; ++i)
    {
        Vector3 origin(2 + around(random), -1 + around(random), 3 + around(random));
        Vector3 target(2 + around(random) * 0.3f, -1 + around(random) * 0.3f, 3 + around(random) * 0.3f);
        Ray3 ray(origin, origin + (target - origin) * 3.0f);
        bool expected = false;
        float best = 0.0f;
        uint32_t bestSubset = 0;
        for (uint32_t s = 0; s < faces.size(); ++s)
            for (uint32_t t = 0; t < 2; ++t)
            {
                float distance = 0.0f;
                if (ray.Intersect(faces[s][3 * t], faces[s][3 * t + 1], faces[s][3 * t + 2], distance, false) &&
                    (!expected || distance < best))
                {
                    expected = true;
                    best = distance;
                    bestSubset = s;
                }
            }
        uint32_t subset = 99;
        float distance = -1.0f;
        bool found = pObject->GetShapeAttributes()->SearchNearestIntersectingMeshSubset(ray, subset, &distance, nullptr);
        ASSERT_EQ(found, expected) << "ray " << i;
        if (!found)
        {
            EXPECT_EQ(subset, 99u);
            continue;
        }
        ++hits;
        EXPECT_NEAR(distance, best, 1e-3f * (1.0f + best)) << "ray " << i;
        if (std::fabs(distance - best) > 1e-3f)
            EXPECT_EQ(subset, bestSubset) << "ray " << i;
    }
    EXPECT_GT(hits, 50);
}

TEST_F(ObjectShape, DistancesAreSquaredAndTheBoxFollowsThePlacement)
{
    pObject->GetTransform().SetRotation(Quaternion(), Transform::kParentSpace);
    pObject->GetTransform().SetScale(Vector3(1, 1, 1));
    pObject->Update(true);
    Ray3 ray(Vector3(2, -1, -0.5f), Vector3(2, -1, 10));
    uint32_t subset = 0, triangle = 0;
    float distance = 0.0f;
    ASSERT_TRUE(pObject->GetShapeAttributes()->SearchNearestIntersectingMeshSubset(ray, subset, &distance, &triangle));
    EXPECT_NEAR(distance, 9.0f, 1e-4f);
    EXPECT_EQ(subset, 4u);
    EXPECT_FLOAT_EQ(pObject->GetBoundingBox().min.z, 2.5f);
    EXPECT_FLOAT_EQ(pObject->GetBoundingBox().max.x, 2.5f);

    Array<ResourceRef> references;
    EXPECT_TRUE(pObject->SearchReferencedResources(Resource::kTypeAll, references, false, false));
    EXPECT_FALSE(pObject->SearchReferencedResources(Resource::kTypeMesh, references, false, false));
    EXPECT_FALSE(pObject->SearchReferencedResources(Resource::kTypeMaterial, references, false, false));
    ASSERT_EQ(references.GetCount(), 1u);
    EXPECT_EQ(references[0].eType, Resource::kTypeMesh);

    pObject->GetShapeAttributes()->DestroyMeshInstance();
    EXPECT_FALSE(pObject->GetShapeAttributes()->SearchNearestIntersectingMeshSubset(ray, subset, &distance, nullptr));
    Box box;
    EXPECT_FALSE(pObject->GetShapeAttributes()->ComputeBoundingBox(box));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
