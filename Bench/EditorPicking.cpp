// Editor picking over a field of shapes: 1,024 spheres of 20 subdivisions on a 32 x 32
// grid 4 units apart, and 1,000 mouse rays from 60 units above through random points
// of the grid. Ours: SetMouseRay then SceneEditionManager::ComputePickedObject per ray.
// Two GLM anchors that find the same object at the same distance (checked before
// timing):
// - every triangle of every shape in world space, Moller-Trumbore on front faces only
//   (the engine's mesh search culls), nearest hit above 0.0025 squared;
// - the same loop behind a pass over the shapes' world bounding spheres, then the
//   picked shape's triangles searched once more, as picking's second mesh query does.
#include "Bench/Compare.h"

#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <glm/glm.hpp>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// Builds one shared Field on first use: the constructor starts the kernel in editor mode, fills a
// scene with sphere objects, copies their triangles into world-space lists for the anchors and
// prepares the rays. Each search method then takes one ray and returns a Hit with the object and
// its squared distance from the ray's origin, so the three can be compared directly. main calls
// Agree first, which both checks the results and gets the construction out of the timed loops. The
// free functions with the same names as the methods replay all the rays in each benchmark
// iteration.
constexpr int kGridSide = 32;
constexpr float kSpacing = 4.0f;
constexpr int kRayCount = 1000;
// Squared, to match Hit: 0.0025 is 0.05 units, and a hit at exactly that distance is rejected too.
constexpr float kNearestSquaredDistance = 0.0025f;

// The corners are already moved to world space, so the anchors spend no time on transforms.
// pObject serves only as an identity to compare with the engine's pick.
struct ReferenceShape
{
    Object* pObject = nullptr;
    glm::vec3 vCentre{0.0f};
    float fRadius = 0.0f;
    std::vector<glm::vec3> aCorners; // three per triangle, world space
};

// The defaults mean a miss. FLT_MAX also lets the first valid hit pass the nearest test without a
// special case.
struct Hit
{
    const Object* pObject = nullptr;
    float fSquaredDistance = FLT_MAX;
};

// Moller-Trumbore on front faces (counter-clockwise seen from the ray) within the
// segment; keeps the nearest hit above the picking floor.
void SearchTriangles(const ReferenceShape& shape, const glm::vec3& origin, const glm::vec3& direction, Hit& hit)
{
    // Adding 2 to t, rather than subtracting from the unsigned size, keeps an empty list from
    // wrapping around.
    for (size_t t = 0; t + 2 < shape.aCorners.size(); t += 3)
    {
        const glm::vec3 a = shape.aCorners[t];
        const glm::vec3 e1 = shape.aCorners[t + 1] - a, e2 = shape.aCorners[t + 2] - a;
        const glm::vec3 p = glm::cross(direction, e2);
        const float det = glm::dot(e1, p);
        // det is the negated dot product of the direction and the face normal e1 x e2, so back
        // faces give a negative value and parallel ones about zero. One test drops both and keeps
        // the division below away from zero.
        if (det < 1e-9f)
            continue;
        const float inverse = 1.0f / det;
        const glm::vec3 s = origin - a;
        const float u = glm::dot(s, p) * inverse;
        if (u < 0.0f || u > 1.0f)
            continue;
        const glm::vec3 q = glm::cross(s, e1);
        const float v = glm::dot(direction, q) * inverse;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        // direction spans the whole segment and is not normalised, so along is a fraction of it: 0
        // at the origin, 1 at the end. With these rays, running from y = 60 to y = -60, the plane
        // y = 0 lies at 0.5.
        const float along = glm::dot(e2, q) * inverse;
        if (along < 0.0f || along > 1.0f)
            continue;
        const glm::vec3 step = direction * along;
        const float squared = glm::dot(step, step);
        // hit may come in holding the result of earlier shapes, so this keeps the nearest over all
        // of them. On an exact tie the earlier triangle stays.
        if (squared > kNearestSquaredDistance && squared < hit.fSquaredDistance)
        {
            hit.fSquaredDistance = squared;
            hit.pObject = shape.pObject;
        }
    }
}

struct Field
{
    Scene* pScene = nullptr;
    SceneEditionManager* pManager = nullptr;
    std::vector<ReferenceShape> aShapes;
    std::vector<Ray3> aRays;

    Field()
    {
        Kernel* kernel = Kernel::GetInstance();
        kernel->Init(Kernel::kModeEditor);
        pScene = kernel->GetSceneFactory()->CreateTemporaryScene();
        pManager = pScene->GetEditionManager();
        GFXMesh* mesh = new GFXMesh();
        GFXMeshGenerator::GetInstance()->GenerateSphere(mesh->CreateSubset(), Vector3(), 1.0f, 20);
        // Runs once the subset has its geometry and before any object takes the mesh.
        mesh->ComputeBoundingVolumes();
        // Read back from the very mesh that every object instances, so both sides search the same
        // triangles. One local copy is enough, as the shapes differ only by an offset.
        const std::vector<glm::vec3> local = ReadCorners(*mesh);
        for (int z = 0; z < kGridSide; ++z)
            for (int x = 0; x < kGridSide; ++x)
            {
                Object* object = pScene->CreateObject(Object::kTypeShape);
                object->SetFlags(object->GetFlags() | Object::kFlagVisible);
                object->GetTransform().SetTranslation(Vector3(x * kSpacing, 0.0f, z * kSpacing), Transform::kParentSpace);
                object->GetShapeAttributes()->CreateMeshInstance(mesh);
                // Comes after the flag, translation and mesh are set and before the global
                // translation and bounding sphere are read, since the anchor's copy is taken from
                // the updated object.
                object->Update(true);
                ReferenceShape shape;
                shape.pObject = object;
                const Vector3 position = object->ComputeGlobalTranslation();
                // Adding the translation is the whole local-to-world step because no rotation or
                // scale is set on the objects. Setting one would need the same transform here, or
                // Agree would fail.
                const glm::vec3 offset(position.x, position.y, position.z);
                const Sphere& sphere = object->GetBoundingSphere();
                shape.vCentre = glm::vec3(sphere.center.x, sphere.center.y, sphere.center.z);
                shape.fRadius = sphere.radius;
                for (const glm::vec3& corner : local)
                    shape.aCorners.push_back(corner + offset);
                aShapes.push_back(std::move(shape));
            }
        mesh->Release();
        // The fixed seed repeats the same rays from run to run.
        std::mt19937 random(113);
        // Reaches half a spacing beyond the outer centres: from -2 to 31 * 4 + 2 = 126 on both
        // axes.
        std::uniform_real_distribution<float> across(-2.0f, (kGridSide - 1) * kSpacing + 2.0f);
        const float middle = (kGridSide - 1) * kSpacing * 0.5f;
        const glm::vec3 camera(middle, 60.0f, middle);
        for (int r = 0; r < kRayCount; ++r)
        {
            const glm::vec3 target(across(random), 0.0f, across(random));
            // Doubling the vector puts the end as far below the grid as the camera is above it. A
            // segment that stopped at the target on y = 0 would miss the lower halves of the
            // spheres.
            const glm::vec3 end = camera + (target - camera) * 2.0f;
            aRays.push_back(Ray3(Vector3(camera.x, camera.y, camera.z), Vector3(end.x, end.y, end.z)));
        }
    }

    // Flattens the first subset into three positions per triangle. The position lambda reads the
    // locked vertex data, so it may only be called between the vertex buffer's Lock and Unlock.
    static std::vector<glm::vec3> ReadCorners(GFXMesh& mesh)
    {
        std::vector<glm::vec3> corners;
        GFXMeshSubset* subset = mesh.GetSubset(0);
        GFXVertexBuffer* vb = subset->GetVB();
        GFXIndexBuffer* ib = subset->GetIB();
        vb->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone);
        auto position = [&](uint32_t v) {
            float p[3];
            // Vertices are found by byte offset: with a stride of 32, vertex 3 starts at byte 96
            // plus the position offset. memcpy makes no demand on the alignment of that address.
            std::memcpy(p, vb->GetLockedData() + size_t(v) * vb->GetStride() + vb->GetPositionOffset(), sizeof(p));
            return glm::vec3(p[0], p[1], p[2]);
        };
        // Without an index buffer, the vertices themselves are taken in order, three to a
        // triangle.
        if (ib)
        {
            ib->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone);
            for (uint32_t i = 0; i < ib->GetIndexCount(); ++i)
            {
                uint32_t index = 0;
                if (ib->GetIndexSize() == 2)
                {
                    uint16_t value;
                    std::memcpy(&value, ib->GetLockedData() + 2 * i, 2);
                    index = value;
                }
                else
                    std::memcpy(&index, ib->GetLockedData() + 4 * i, 4);
                corners.push_back(position(index));
            }
            ib->Unlock();
        }
        else
            for (uint32_t v = 0; v < vb->GetVertexCount(); ++v)
                corners.push_back(position(v));
        vb->Unlock();
        return corners;
    }

    Hit BruteForce(const Ray3& ray) const
    {
        const glm::vec3 origin(ray.origin.x, ray.origin.y, ray.origin.z);
        const glm::vec3 direction = glm::vec3(ray.end.x, ray.end.y, ray.end.z) - origin;
        Hit hit;
        for (const ReferenceShape& shape : aShapes)
            SearchTriangles(shape, origin, direction, hit);
        return hit;
    }

    Hit SpherePassed(const Ray3& ray) const
    {
        const glm::vec3 origin(ray.origin.x, ray.origin.y, ray.origin.z);
        const glm::vec3 direction = glm::vec3(ray.end.x, ray.end.y, ray.end.z) - origin;
        // Divides below, so a ray must have some length. Here each one drops 120 units, which
        // makes this at least 14,400.
        const float length2 = glm::dot(direction, direction);
        Hit hit;
        const ReferenceShape* picked = nullptr;
        for (const ReferenceShape& shape : aShapes)
        {
            // The segment's nearest point to the centre, within the radius.
            const glm::vec3 toCentre = shape.vCentre - origin;
            // The clamp keeps the nearest point on the segment; without it, a sphere behind the
            // origin or past the end could pass.
            const float along = glm::clamp(glm::dot(toCentre, direction) / length2, 0.0f, 1.0f);
            const glm::vec3 gap = toCentre - direction * along;
            if (glm::dot(gap, gap) > shape.fRadius * shape.fRadius)
                continue;
            const Object* before = hit.pObject;
            SearchTriangles(shape, origin, direction, hit);
            // Each shape has its own object, so a changed pointer means this shape has just become
            // the nearest.
            if (hit.pObject != before)
                picked = &shape;
        }
        if (picked)
        {
            // Starts from an empty Hit: the old one already holds this distance, and the strict
            // comparison would refuse it. The result is used for nothing but its cost, so
            // DoNotOptimize keeps the search from being removed.
            Hit again;
            SearchTriangles(*picked, origin, direction, again);
            benchmark::DoNotOptimize(again);
        }
        return hit;
    }

    // Although const, this changes the manager: every call replaces its mouse ray and picked
    // object. The ray must be set before the pick is computed, and the picked point is read only
    // after a hit.
    Hit Ours(const Ray3& ray) const
    {
        pManager->SetMouseRay(ray);
        pManager->ComputePickedObject();
        Hit hit;
        hit.pObject = pManager->GetPickedObject();
        if (hit.pObject)
        {
            const Vector3 offset = pManager->GetPickedPoint() - ray.origin;
            hit.fSquaredDistance = offset.GetSquaredLength();
        }
        return hit;
    }

    // Before timing: every ray picks the same object as both anchors, at the same
    // distance within 1e-4 relative.
    bool Agree() const
    {
        // Counted so that a field where every ray misses on all sides does not pass as agreement.
        int hits = 0;
        for (const Ray3& ray : aRays)
        {
            const Hit reference = BruteForce(ray);
            const Hit sphered = SpherePassed(ray);
            const Hit ours = Ours(ray);
            if (reference.pObject != ours.pObject || sphered.pObject != ours.pObject)
                return false;
            if (ours.pObject)
            {
                ++hits;
                // The tolerance applies to squared distances: at 3,600, or 60 units away, it
                // allows 0.36, which is about 0.003 units.
                if (std::fabs(ours.fSquaredDistance - reference.fSquaredDistance) > 1e-4f * reference.fSquaredDistance)
                    return false;
            }
        }
        return hits > 0;
    }
};

Field& GetField()
{
    static Field field;
    return field;
}

void Ours(benchmark::State& state)
{
    Field& field = GetField();
    for (auto _ : state)
        for (const Ray3& ray : field.aRays)
            benchmark::DoNotOptimize(field.Ours(ray));
}

void BruteForce(benchmark::State& state)
{
    Field& field = GetField();
    for (auto _ : state)
        for (const Ray3& ray : field.aRays)
            benchmark::DoNotOptimize(field.BruteForce(ray));
}

void SpherePassed(benchmark::State& state)
{
    Field& field = GetField();
    for (auto _ : state)
        for (const Ray3& ray : field.aRays)
            benchmark::DoNotOptimize(field.SpherePassed(ray));
}
} // namespace

int main(int argc, char** argv)
{
    if (!GetField().Agree())
    {
        std::fprintf(stderr, "picking and the anchors disagree\n");
        return 1;
    }
    benchmark::RegisterBenchmark("ComputePickedObject 1000 rays", Ours)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GLM every triangle 1000 rays", BruteForce)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GLM sphere pass then triangles 1000 rays", SpherePassed)->Unit(benchmark::kMillisecond);
    // Each pair refers to benchmarks by the names registered above, so a renamed benchmark has to
    // be renamed here as well.
    return QuarrionBench::RunComparisons(argc, argv,
                                         {{"ComputePickedObject 1000 rays", "GLM every triangle 1000 rays"},
                                          {"ComputePickedObject 1000 rays", "GLM sphere pass then triangles 1000 rays"}});
}
