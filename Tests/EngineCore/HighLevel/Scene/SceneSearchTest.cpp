/*
 * Checks the scene's searches: spheres, segments, mesh ray casts, first sensor hits, object
 * counts, the merged bounding sphere and resource names. The random tests fill the scene from a
 * fixed seed, work out the expected answer with a plain loop over its objects and compare the two;
 * EntrySquaredDistance is the reference for segments. The fixture's helpers update an object after
 * placing or changing it, so that the volumes read later are current. Searches append to the
 * caller's array, so a fresh one is needed where its whole content is checked.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "SceneTestSupport.h"
#include "Support/MeshBuilder.h"

#include <cfloat>
#include <cmath>
#include <random>
#include <set>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class SceneSearch : public SceneFixture
{
protected:
    // The update must follow the move, because the brute-force loops read the bounding sphere
    // straight from the object. Type 0 shares no bit with a type mask.
    Object* Place(const Vector3& position, uint32_t type = 0)
    {
        Object* object = Create(type);
        object->GetTransform().SetTranslation(position, Transform::kParentSpace);
        object->Update(true);
        return object;
    }
    // A sensor object with one sphere sensor of that radius at its origin.
    Object* SphereSensor(const Vector3& position, float radius, uint8_t id)
    {
        // Place updates the object before it has a sensor, so the sphere set below needs a second
        // update before GetSensorSphereAt can be compared with a ray.
        Object* object = Place(position, Object::kTypeSensor);
        uint32_t index = 0;
        object->GetSensorAttributes()->CreateSensor(index);
        object->GetSensorAttributes()->SetSensorIDAt(index, id);
        object->GetSensorAttributes()->SetSensorLocalSphereAt(index, Sphere(Vector3(), radius));
        object->Update(true);
        return object;
    }
};

// The squared distance from the segment's origin to where it enters the sphere (0 when
// it starts inside), or -1 when it misses, solved in double precision.
double EntrySquaredDistance(const Ray3& ray, const Sphere& sphere)
{
    // Solves for the fraction t of the segment at which the distance to the centre equals the
    // radius, with b as half the linear coefficient. For (0, 0, 0) to (10, 0, 0) and radius 1 at
    // (5, 0, 0): a = 100, b = -50, c = 24, disc = 100, t = 0.4, and the result is 0.16 * 100 = 16,
    // the square of 4.
    double d[3] = {ray.end.x - ray.origin.x, ray.end.y - ray.origin.y, ray.end.z - ray.origin.z};
    double m[3] = {ray.origin.x - sphere.center.x, ray.origin.y - sphere.center.y, ray.origin.z - sphere.center.z};
    double a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double b = m[0] * d[0] + m[1] * d[1] + m[2] * d[2];
    double c = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] - double(sphere.radius) * sphere.radius;
    // The origin is strictly inside. This has to be settled first, since the smaller root is then
    // negative and would be taken for a miss below.
    if (c < 0)
        return 0.0;
    // A zero-length segment makes a and b 0, so disc is 0 and passes the sign check; testing a as
    // well avoids dividing 0 by 0.
    double disc = b * b - a * c;
    if (disc < 0 || a == 0)
        return -1.0;
    // The smaller root is the entry. Below 0 it lies behind the origin, above 1 past the segment's
    // end.
    double t = (-b - std::sqrt(disc)) / a;
    if (t < 0 || t > 1)
        return -1.0;
    return t * t * a;
}

TEST_F(SceneSearch, SphereSearchMatchesBruteForceAndIgnoresExactTouching)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    for (int i = 0; i < 60; ++i)
        Place(Vector3(coordinate(random), coordinate(random), coordinate(random)), random() % 2 ? uint32_t(Object::kTypeShape) : 0u);
    for (int round = 0; round < 20; ++round)
    {
        const Sphere probe(Vector3(coordinate(random), coordinate(random), coordinate(random)), 6.0f);
        for (uint32_t mask : {static_cast<uint32_t>(Object::kTypeAny), static_cast<uint32_t>(Object::kTypeShape), 0u})
        {
            std::set<Object*> expected;
            for (uint32_t i = 0; i < pScene->GetObjectCount(); ++i)
            {
                Object* object = pScene->GetObjectAt(i);
                // Mask 0 selects the objects of type 0 instead of nothing. kTypeAny needs its own
                // test, as a type 0 object would fail the bit test with whatever mask.
                bool kind = mask == Object::kTypeAny || (mask == 0 ? object->GetType() == 0 : (object->GetType() & mask));
                const Sphere& sphere = object->GetBoundingSphere();
                double dx = sphere.center.x - probe.center.x, dy = sphere.center.y - probe.center.y,
                       dz = sphere.center.z - probe.center.z;
                double reach = double(sphere.radius) + probe.radius;
                if (kind && dx * dx + dy * dy + dz * dz < reach * reach)
                    expected.insert(object);
            }
            Array<Object*> found;
            EXPECT_EQ(pScene->SearchCollidingObjects(mask, probe, found), !expected.empty());
            // The set leaves the order of the results open; the count after it catches an object
            // listed twice, which the set would hide.
            EXPECT_EQ(std::set<Object*>(found.begin(), found.end()), expected);
            EXPECT_EQ(found.GetCount(), expected.size());
        }
    }
    // Exactly touching spheres are not reported: a unit object's sphere has radius
    // sqrt(3) / 2 around its centre.
    pScene->Clear();
    Object* object = Place(Vector3(0, 0, 0));
    const float radius = object->GetBoundingSphere().radius;
    Array<Object*> found;
    // The radius is about 0.866, so the centres are 1.866 apart and the radii add up to the same
    // 1.866. The next probe is 0.01 closer and overlaps.
    EXPECT_FALSE(pScene->SearchCollidingObjects(Object::kTypeAny, Sphere(Vector3(radius + 1.0f, 0, 0), 1.0f), found));
    EXPECT_TRUE(pScene->SearchCollidingObjects(Object::kTypeAny, Sphere(Vector3(radius + 0.99f, 0, 0), 1.0f), found));
    // An object's own volume finds the object itself. The hit from the search before is still in
    // the array, so the count becomes 2 with the same object in it twice.
    EXPECT_TRUE(pScene->SearchCollidingObjects(Object::kTypeAny, *object, found));
    EXPECT_EQ(found.GetCount(), 2u);
}

TEST_F(SceneSearch, RaySearchMatchesBruteForce)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    for (int i = 0; i < 60; ++i)
        Place(Vector3(coordinate(random), coordinate(random), coordinate(random)));
    for (int round = 0; round < 30; ++round)
    {
        // Both ends come from the same range as the objects, so a segment may start inside a
        // sphere, which the reference counts as a hit, or stop short of one, which it counts as a
        // miss.
        const Ray3 ray(Vector3(coordinate(random), coordinate(random), coordinate(random)),
                       Vector3(coordinate(random), coordinate(random), coordinate(random)));
        std::set<Object*> expected;
        for (uint32_t i = 0; i < pScene->GetObjectCount(); ++i)
            if (EntrySquaredDistance(ray, pScene->GetObjectAt(i)->GetBoundingSphere()) >= 0.0)
                expected.insert(pScene->GetObjectAt(i));
        Array<Object*> found;
        pScene->SearchCollidingObjects(Object::kTypeAny, ray, found);
        EXPECT_EQ(std::set<Object*>(found.begin(), found.end()), expected) << round;
    }
}

// The scene's ray cast: the nearest mesh hit strictly within the segment, among shapes
// of the mask; objects without a mesh are passed over.
TEST_F(SceneSearch, LaunchRayGivesTheNearestMeshHitWithinTheSegment)
{
    // The test keeps its own reference until the Release at the end; both cubes share this one
    // mesh.
    GFXMesh* mesh = new GFXMesh();
    for (const auto& face : Quarrion::Tests::CubeFaces())
        ASSERT_TRUE(Quarrion::Tests::AddMeshSubset(*mesh, face));
    mesh->ComputeBoundingVolumes();
    // An ASSERT returns without a value, so a lambda that returns an Object* has to use EXPECT.
    // The update is repeated because the one in Place ran before the object had a mesh.
    auto cube = [&](float x) {
        Object* object = Place(Vector3(x, 0, 0), Object::kTypeShape);
        EXPECT_TRUE(object->GetShapeAttributes()->CreateMeshInstance(mesh));
        object->Update(true);
        return object;
    };
    Object* nearCube = cube(5.0f);
    Object* farCube = cube(10.0f);
    SphereSensor(Vector3(2, 0, 0), 1.0f, 1); // Met by the ray, but has no mesh.

    Object* hit = nullptr;
    Vector3 point, normal;
    // The cube at 5 spans 4.5 to 5.5 in x, so the hit is at 4.5. The ray also goes through the
    // cube at 10, which is farther away.
    ASSERT_TRUE(pScene->LaunchRay(Object::kTypeAny, Ray3(Vector3(0, 0, 0), Vector3(20, 0, 0)), hit, &point, &normal));
    EXPECT_EQ(hit, nearCube);
    EXPECT_NEAR(point.x, 4.5f, 1e-4f);
    EXPECT_NEAR(point.y, 0.0f, 1e-6f);
    EXPECT_EQ(normal, Vector3(0, 1, 0));

    // From the other end the far cube comes first, with its face at 10.5, so distance decides and
    // not the order in which the cubes were added. Null is accepted for the point and the normal.
    ASSERT_TRUE(pScene->LaunchRay(Object::kTypeShape, Ray3(Vector3(20, 0, 0), Vector3(0, 0, 0)), hit, nullptr, nullptr));
    EXPECT_EQ(hit, farCube);

    // Ending before the first face, or at exactly its distance, is no hit.
    Object* untouched = farCube;
    EXPECT_FALSE(pScene->LaunchRay(Object::kTypeAny, Ray3(Vector3(0, 0, 0), Vector3(4, 0, 0)), untouched, &point, nullptr));
    EXPECT_FALSE(pScene->LaunchRay(Object::kTypeAny, Ray3(Vector3(0, 0, 0), Vector3(4.5f, 0, 0)), untouched, nullptr, nullptr));
    // A miss leaves the output object as it was, so callers must go by the return value and not by
    // a null check.
    EXPECT_EQ(untouched, farCube);
    // A mask without shapes, or a ray that misses every cube.
    EXPECT_FALSE(pScene->LaunchRay(Object::kTypeSensor, Ray3(Vector3(0, 0, 0), Vector3(20, 0, 0)), untouched, nullptr, nullptr));
    EXPECT_FALSE(pScene->LaunchRay(Object::kTypeAny, Ray3(Vector3(0, 5, 0), Vector3(20, 5, 0)), untouched, nullptr, nullptr));
    EXPECT_EQ(untouched, farCube);
    mesh->Release();
}

TEST_F(SceneSearch, FirstSensorHitMatchesBruteForce)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    std::uniform_real_distribution<float> size(0.5f, 3.0f);
    for (int i = 0; i < 40; ++i)
    {
        Object* object = SphereSensor(Vector3(coordinate(random), coordinate(random), coordinate(random)), size(random),
                                      static_cast<uint8_t>(i % 5));
        // Each divisor fails a different condition of the reference loop below: the sensor's
        // active flag, the object's status or the sensor type. Of the eight sensors with ID 3,
        // those at i = 13, 18 and 33 drop out, which leaves five.
        if (i % 9 == 0)
            object->GetSensorAttributes()->SetSensorActiveAt(0, false);
        if (i % 11 == 0)
            object->SetStatus(0);
        if (i % 13 == 0)
            object->GetSensorAttributes()->SetSensorTypeAt(0, 1);
    }
    int hits = 0;
    for (int round = 0; round < 40; ++round)
    {
        const Ray3 ray(Vector3(coordinate(random), coordinate(random), coordinate(random)),
                       Vector3(coordinate(random), coordinate(random), coordinate(random)));
        for (int lowest : {0, 3})
        {
            // Lowest 0 stands for the search without an ID filter, so its range covers every
            // uint8_t; lowest 3 is the range 3 to 3.
            const int highest = lowest == 0 ? 255 : 3;
            const Object* best = nullptr;
            double bestDistance = DBL_MAX;
            uint8_t bestID = 0;
            for (uint32_t i = 0; i < pScene->GetObjectCount(); ++i)
            {
                const Object* object = pScene->GetObjectAt(i);
                const ObjectSensorAttributes::Sensor& sensor = object->GetSensorAttributes()->GetSensorAt(0);
                if (!object->IsActive() || !(sensor.iFlags & ObjectSensorAttributes::kSensorFlagActive) ||
                    sensor.iType != 2 || sensor.iID < lowest || sensor.iID > highest)
                    continue;
                // This distance is squared, and the search's output is compared with it directly,
                // so that output is squared too.
                double distance = EntrySquaredDistance(ray, object->GetSensorAttributes()->GetSensorSphereAt(0));
                if (distance >= 0.0 && distance < bestDistance)
                {
                    best = object;
                    bestDistance = distance;
                    bestID = sensor.iID;
                }
            }
            // The distance and ID start with values that a miss has to replace, by FLT_MAX and 0;
            // left alone, they would fail the checks below.
            Object* object = nullptr;
            float distance = 0.0f;
            uint8_t id = 0xEE;
            bool hit = lowest == 0 ? pScene->GetFirstHitSensorObject(ray, object, distance, id)
                                   : pScene->GetFirstHitSensorObjectWithIDInRange(ray, object, distance, id, 3, 3);
            EXPECT_EQ(hit, best != nullptr);
            EXPECT_EQ(object, best);
            if (!best)
            {
                EXPECT_EQ(distance, FLT_MAX);
                EXPECT_EQ(id, 0u);
                continue;
            }
            ++hits;
            // The tolerance grows with the squared distance: at 100 it is 1e-3 * 101, about 0.1.
            EXPECT_NEAR(distance, bestDistance, 1e-3 * (1.0 + bestDistance));
            EXPECT_EQ(id, bestID);
            if (lowest == 3)
            {
                Object* same = nullptr;
                float sameDistance = 0.0f;
                EXPECT_TRUE(pScene->GetFirstHitSensorObjectWithID(ray, same, sameDistance, 3));
                EXPECT_EQ(same, object);
                EXPECT_EQ(sameDistance, distance);
            }
        }
    }
    // Without this the test could pass with nearly all of its 80 casts missing, and the distance
    // and ID checks would hardly run.
    EXPECT_GT(hits, 5);
}

TEST_F(SceneSearch, CountsOverlapForTemporarySubObjects)
{
    Object* group = Create(Object::kTypeGroup);
    Object* member = Create();
    member->SetFlags(member->GetFlags() | Object::kFlagTemporary);
    ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(member, false));
    Object* runtime = MakeLoose(Object::kTypeShape, 0x80000002);
    ASSERT_TRUE(pScene->AddObject(runtime));
    // The scene holds its own reference after AddObject, so the object is still there to be
    // counted.
    runtime->Release();
    Create(Object::kTypeShape);
    const uint32_t all = Object::kTypeAny;
    // The temporary objects are member and runtime, the saveable ones the group and the last
    // shape, and member alone is in a group. That adds up to 2 + 2 + 1 = 5 for 4 objects, because
    // member counts twice.
    EXPECT_EQ(pScene->SearchObjectCount(all), 4u);
    EXPECT_EQ(pScene->SearchTemporaryObjectCount(all), 2u);
    EXPECT_EQ(pScene->SearchSaveableObjectCount(all), 2u);
    EXPECT_EQ(pScene->SearchInGroupObjectCount(all), 1u);
    EXPECT_GT(pScene->SearchSaveableObjectCount(all) + pScene->SearchTemporaryObjectCount(all) +
                  pScene->SearchInGroupObjectCount(all),
              pScene->SearchObjectCount(all));
    EXPECT_EQ(pScene->SearchObjectCount(Object::kTypeShape), 2u);
    EXPECT_TRUE(pScene->ContainsObjectsOfType(Object::kTypeGroup));
    EXPECT_FALSE(pScene->ContainsObjectsOfType(Object::kTypeLight));
    Array<Object*> objects;
    EXPECT_TRUE(pScene->SearchAllObjects(Object::kTypeShape | Object::kTypeGroup, objects));
    EXPECT_EQ(objects.GetCount(), 3u);
}

TEST_F(SceneSearch, BoundingSphereAveragesCentresAndCanLeaveTheCameraOut)
{
    Sphere empty = pScene->ComputeBoundingSphere(Object::kTypeAny, false);
    EXPECT_EQ(empty.radius, 0.0f);
    Place(Vector3(-4, 0, 0));
    Place(Vector3(4, 2, 0));
    Object* camera = Place(Vector3(100, 0, 0), Object::kTypeCamera);
    pScene->SetActiveCamera(camera);
    Sphere sphere = pScene->ComputeBoundingSphere(Object::kTypeAny, true);
    // Centres (-4, 0, 0) and (4, 2, 0), unit boxes of radius sqrt(3)/2: the merged box
    // runs from -4 - r to 4 + r along X.
    const float r = std::sqrt(3.0f) * 0.5f;
    EXPECT_NEAR(sphere.center.x, 0.0f, 1e-5);
    // The expected radius is half the merged box's X side, about 4.866, and not half its diagonal,
    // which would be about 5.28.
    EXPECT_NEAR(sphere.radius, 4.0f + r, 1e-5);
    Sphere withCamera = pScene->ComputeBoundingSphere(Object::kTypeAny, false);
    // The camera stretches the box from -4.866 to at least 100, so half its X side is above 52.
    EXPECT_GT(withCamera.radius, 50.0f);
}

TEST_F(SceneSearch, ResourceNameFiltersTestEveryEntry)
{
    ResourceFactory* factory = oKernel.GetResourceFactory();
    std::vector<Resource*> textures;
    for (const char* name : {"Back", "NX", "PX", "NY", "PY", "NZ", "PZ"})
        textures.push_back(factory->CreatePersistantResource(Resource::kTypeTexture, String(name), true));
    pScene->SetBackgroundTexture(static_cast<GFXTexture*>(textures[0]));
    pScene->SetSkyBoxTextureNegativeX(static_cast<GFXTexture*>(textures[1]));
    pScene->SetSkyBoxTexturePositiveX(static_cast<GFXTexture*>(textures[2]));
    pScene->SetSkyBoxTextureNegativeY(static_cast<GFXTexture*>(textures[3]));
    pScene->SetSkyBoxTexturePositiveY(static_cast<GFXTexture*>(textures[4]));
    pScene->SetSkyBoxTextureNegativeZ(static_cast<GFXTexture*>(textures[5]));
    pScene->SetSkyBoxTexturePositiveZ(static_cast<GFXTexture*>(textures[6]));
    auto names = [](const Array<ResourceRef>& list) {
        std::vector<std::string> result;
        for (const ResourceRef& reference : list)
            result.push_back(reference.sName.GetBuffer());
        return result;
    };
    Array<ResourceRef> all;
    EXPECT_TRUE(pScene->SearchReferencedResources(Object::kTypeAny, Resource::kTypeAll, all, false, false, false));
    EXPECT_EQ(names(all), (std::vector<std::string>{"Back", "NX", "PX", "NY", "PY", "NZ", "PZ"}));
    // The seven textures are already in the list from the search above, so nothing is added. The
    // return value tells whether there are new entries, not whether anything matched.
    EXPECT_FALSE(pScene->SearchReferencedResources(Object::kTypeAny, Resource::kTypeTexture, all, false, false, false));
    Array<ResourceRef> modified;
    EXPECT_FALSE(pScene->SearchReferencedResources(Object::kTypeAny, Resource::kTypeAll, modified, true, false, false));

    Array<ResourceRef> withY;
    // The lower-case y finds NY and PY, so case is ignored here. Three names that do not match
    // come before them, so a mismatch must not end the search.
    EXPECT_TRUE(pScene->SearchReferencedResourcesWitchNameContains(Object::kTypeAny, Resource::kTypeAll, String("y"),
                                                                   withY, false));
    EXPECT_EQ(names(withY), (std::vector<std::string>{"NY", "PY"}));
    Array<ResourceRef> startingN;
    EXPECT_TRUE(pScene->SearchReferencedResourcesWitchNameBeginsWith(Object::kTypeAny, Resource::kTypeAll, String("N"),
                                                                     startingN, true));
    EXPECT_EQ(names(startingN), (std::vector<std::string>{"NX", "NY", "NZ"}));
    Array<ResourceRef> none;
    EXPECT_FALSE(pScene->SearchReferencedResourcesWitchNameBeginsWith(Object::kTypeAny, Resource::kTypeAll, String(""),
                                                                      none, true));
    // The scene lets go of its textures before the test drops the references it got when creating
    // them.
    pScene->Clear();
    for (Resource* texture : textures)
        texture->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
