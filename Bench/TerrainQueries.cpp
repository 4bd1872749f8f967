// Two terrain queries against plain GLM loops doing the same work on copies of the
// same data:
// - Terrain::GetHeightAndNormal at 1,000,000 random points of a 16 x 16-chunk terrain of
//   33 x 33 maps, against flat arrays of the same heights and normal bytes with the
//   same chunk and cell arithmetic, the bilinear blends and the normalisation;
// - Terrain::SearchNearestActiveNodeIntersection for 10,000 random rays against the
//   active node meshes, against a loop that per active node tests the mesh's bounding
//   sphere, then runs Moller-Trumbore over the node's front faces and keeps the
//   smallest squared distance.
#include "Bench/Compare.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <glm/glm.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
constexpr uint32_t kSide = 16;
// 33 samples per side span 32 cells, so with a chunk width of 32 each cell is one unit wide.
constexpr uint32_t kMapSize = 33;
constexpr float kChunkWidth = 32.0f;
constexpr uint32_t kPointCount = 1000000;
constexpr uint32_t kRayCount = 10000;

// One active node as the reference sees it: its triangles moved to world space and its
// mesh's bounding sphere.
struct ReferenceNode
{
    glm::vec3 vCentre;
    float fRadius = 0.0f;
    // World-space positions without indices; each run of three is one triangle.
    std::vector<glm::vec3> aCorners;
};

// Holds the terrain and the reference's copies of its data, plus the random points and rays that
// both sides go through in the same order.
struct Setting
{
    Terrain* pTerrain = nullptr;
    std::vector<float> aHeights;
    std::vector<int8_t> aNormals;
    std::vector<glm::vec2> aPoints;
    std::vector<Ray3> aRays;
    std::vector<ReferenceNode> aNodes;

    // Fills the chunks, builds the tree, lets a camera choose the active nodes and only then
    // copies their meshes. All random values come from one generator, so adding or moving a draw
    // changes the data that follows.
    Setting()
    {
        Kernel* kernel = Kernel::GetInstance();
        kernel->Init(Kernel::kModePlayer);
        pTerrain = new Terrain();
        // A fixed seed, so repeated runs of the same build measure the same terrain, points and
        // rays.
        std::mt19937 random(78);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        // 16 x 16 chunks of 33 x 33 samples give 278,784 heights, and three times as many normal
        // bytes.
        aHeights.resize(size_t(kSide) * kSide * kMapSize * kMapSize);
        aNormals.resize(aHeights.size() * 3);
        for (uint32_t z = 0; z < kSide; ++z)
            for (uint32_t x = 0; x < kSide; ++x)
            {
                uint32_t index = 0;
                pTerrain->AddChunk(index);
                const Vector3 min(float(x) * kChunkWidth, 0.0f, float(z) * kChunkWidth);
                pTerrain->SetChunkBoundingBoxAt(index, {min, min + Vector3(kChunkWidth, 8.0f, kChunkWidth)});
                pTerrain->SetChunkPositionAt(index, min + Vector3(kChunkWidth * 0.5f, 0.0f, kChunkWidth * 0.5f));
                TerrainGeometryMap& map = pTerrain->GetChunkAt(index)->GetGeometryMap();
                map.SetSize(kMapSize);
                for (uint32_t j = 0; j < kMapSize; ++j)
                    for (uint32_t i = 0; i < kMapSize; ++i)
                    {
                        // 4 + 4 * [-1, 1) keeps the heights between 0 and 8, the height of the box
                        // set above.
                        map.SetHeight(uint8_t(i), uint8_t(j), 4.0f + 4.0f * unit(random));
                        map.SetNormal(uint8_t(i), uint8_t(j),
                                      Vector3(0.3f * unit(random), 1.0f, 0.3f * unit(random)).GetNormalized());
                        // Chunks lie one after another by index. Chunk 1, j = 2, i = 3 lands at
                        // 1089 + 66 + 3 = 1158. ReferenceHeightAndNormal() computes the chunk as
                        // row * side + column, so AddChunk() must hand out indices in the order of
                        // these loops.
                        const size_t cell = size_t(index) * kMapSize * kMapSize + j * kMapSize + i;
                        // Read back from the map instead of reusing the values passed in, so the
                        // reference works on exactly what the terrain stores, including normals
                        // reduced to bytes.
                        aHeights[cell] = map.GetCells()[j * kMapSize + i].fHeight;
                        std::memcpy(&aNormals[cell * 3], map.GetCells()[j * kMapSize + i].aNormal, 3);
                    }
                pTerrain->UpdateChunkBoundingBoxAt(index);
            }
        pTerrain->SetChunkSize(16);
        pTerrain->RebuildChunkTree();
        const float extent = kSide * kChunkWidth;
        std::uniform_real_distribution<float> across(0.0f, extent);
        // The second component of a point is its world z.
        for (uint32_t p = 0; p < kPointCount; ++p)
            aPoints.emplace_back(across(random), across(random));

        // A camera over the middle looking along -Z: a mix of leaves and inner nodes.
        Object* camera = kernel->GetObjectFactory()->CreateObject(Object::kTypeCamera, 0);
        camera->GetTransform().SetTranslation(Vector3(extent * 0.5f, 40.0f, extent * 0.8f), Transform::kGlobalSpace);
        camera->Update(true);
        camera->GetCameraAttributes()->ComputeMatrices(0.75f, 0);
        // The active nodes must have been chosen before CopyActiveNodes() reads them. The terrain
        // is not updated afterwards, so the copies keep matching what the engine's ray query sees.
        for (int i = 0; i < 4; ++i)
            pTerrain->Update(camera);
        camera->Release();
        CopyActiveNodes();
        // Origins start at 20 to 60, above the highest ground at 8, and rays drop by 80 to end
        // between -60 and -20. Each ray therefore crosses the full height range, though its slant
        // may carry it past the terrain's edge.
        std::uniform_real_distribution<float> height(20.0f, 60.0f), slant(-40.0f, 40.0f);
        for (uint32_t r = 0; r < kRayCount; ++r)
        {
            const Vector3 origin(across(random), height(random), across(random));
            aRays.emplace_back(origin, origin + Vector3(slant(random), -80.0f, slant(random)));
        }
    }

    // Flattens the mesh of each active node into world-space triangles. Nodes without an object,
    // shape, instance or mesh are skipped, so aNodes can be shorter than the active list.
    void CopyActiveNodes()
    {
        const TerrainChunkTree& tree = pTerrain->GetChunkTree();
        for (const TerrainChunkTree::ActiveNode& entry : tree.GetActiveNodes())
        {
            Object* object = tree.GetNodeAt(entry.iNode).pObject;
            ObjectShapeAttributes* shape = object ? object->GetShapeAttributes() : nullptr;
            GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
            GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
            if (!mesh)
                continue;
            // Only the translation is applied to the sphere and corners, so the copy relies on
            // node objects having no rotation or scale.
            const Vector3 t = object->ComputeGlobalTranslation();
            ReferenceNode node;
            const Sphere& sphere = mesh->GetBoundingSphere();
            node.vCentre = glm::vec3(sphere.center.x + t.x, sphere.center.y + t.y, sphere.center.z + t.z);
            node.fRadius = sphere.radius;
            for (uint32_t s = 0; s < mesh->GetSubsetCount(); ++s)
            {
                const GFXMeshSubset* subset = mesh->GetSubset(s);
                const GFXVertexBuffer& vb = *subset->GetVB();
                const GFXIndexBuffer& ib = *subset->GetIB();
                for (uint32_t k = 0; k < ib.GetIndexCount(); ++k)
                {
                    uint32_t index = 0;
                    // Copies as many bytes as the buffer's index size into a zeroed 32-bit value,
                    // so 16-bit indices also come out right on a little-endian machine.
                    std::memcpy(&index, ib.GetData() + size_t(k) * ib.GetIndexSize(), ib.GetIndexSize());
                    float p[3];
                    std::memcpy(p, vb.GetData() + size_t(index) * vb.GetStride() + vb.GetPositionOffset(), 12);
                    node.aCorners.emplace_back(p[0] + t.x, p[1] + t.y, p[2] + t.z);
                }
            }
            aNodes.push_back(std::move(node));
        }
    }

    // The terrain's sizes as the engine reads them, from data: as compile-time
    // constants, the divisions by powers of two would fold into multiplications that
    // the engine, reading sizes from the terrain, cannot make.
    uint32_t iSide = kSide;
    uint32_t iMapSize = kMapSize;
    float fChunkWidth = kChunkWidth;
    float fExtent = kSide * kChunkWidth;

    // The same steps as the engine's query: the chunk, the fractions, the spans of
    // the map, the blends and the normalisation.
    void ReferenceHeightAndNormal(float x, float z, float& height, glm::vec3& normal) const
    {
        const float extent = fExtent, width = fChunkWidth;
        const uint32_t side = iSide, mapSize = iMapSize;
        // Written as a negated range test so that NaN is refused too. The outputs are left
        // untouched in that case, so callers must initialise them.
        if (!(x >= 0.0f && x <= extent && z >= 0.0f && z <= extent))
            return;
        // A point exactly on the far edge would give column 16, hence the clamp to 15. For x = 100
        // the result is 100 / 512 * 16 = 3.125, so column 3.
        const uint32_t column = std::min(uint32_t(x / extent * float(side)), side - 1);
        const uint32_t row = std::min(uint32_t(z / extent * float(side)), side - 1);
        // Position within the chunk from 0 to 1: x = 100 in column 3 gives (100 - 96) / 32 =
        // 0.125. On the far edge, x = 512 in column 15 gives 1.
        const float fx = (x - float(column) * width) / width;
        const float fz = (z - float(row) * width) / width;
        const size_t base = (size_t(row) * side + column) * mapSize * mapSize;
        // Turns a fraction into two neighbouring samples and the weight of the upper one. 0.14
        // scales to 4.48, giving samples 4 and 5 with a weight of 0.48. A fraction of 1 gives
        // sample 32 twice, where the weight no longer matters.
        auto span = [mapSize](float fraction, uint32_t& low, uint32_t& high, float& a) {
            const float scaled = float(mapSize - 1) * fraction;
            const float whole = std::floor(scaled);
            // The clamp keeps a fraction that rounding pushed slightly outside 0 to 1 from
            // indexing outside the map.
            low = whole > 0.0f ? (whole < float(mapSize - 1) ? uint32_t(whole) : mapSize - 1) : 0u;
            high = std::min(low + 1u, mapSize - 1);
            a = low == high ? 1.0f : scaled - float(low);
        };
        uint32_t i0, i1, j0, j1;
        float a, b;
        // i and a follow z while j and b follow x, so one row of the map, a fixed j, runs along z.
        // Swapping the two calls would read the map transposed.
        span(fz, i0, i1, a);
        span(fx, j0, j1, b);
        const float* h = &aHeights[base];
        // Blends along z within the two rows first, then between the rows along x.
        height = (1 - b) * ((1 - a) * h[j0 * mapSize + i0] + a * h[j0 * mapSize + i1]) +
                 b * ((1 - a) * h[j1 * mapSize + i0] + a * h[j1 * mapSize + i1]);
        auto n = [&](uint32_t i, uint32_t j) {
            const int8_t* bytes = &aNormals[(base + j * mapSize + i) * 3];
            // The factor is 1/127, so a byte of 127 becomes 1.
            return glm::vec3(bytes[0], bytes[1], bytes[2]) * 0.007874016f;
        };
        // A blend of unit vectors that point in different directions is shorter than 1, so the
        // length is restored at the end.
        normal = glm::normalize(((1 - a) * n(i0, j0) + a * n(i1, j0)) * (1 - b) +
                                ((1 - a) * n(i0, j1) + a * n(i1, j1)) * b);
    }

    // Returns whether the segment hits a front face and puts the squared distance in best, which
    // stays FLT_MAX on a miss.
    bool ReferenceRayCast(const Ray3& ray, float& best) const
    {
        const glm::vec3 origin(ray.origin.x, ray.origin.y, ray.origin.z);
        // Left at full length, so the t computed below is a fraction of the segment and 1 is its
        // end point.
        const glm::vec3 dir(ray.end.x - ray.origin.x, ray.end.y - ray.origin.y, ray.end.z - ray.origin.z);
        const glm::vec3 unit = glm::normalize(dir);
        // A drop of 80 with a slant of (5, 5) gives 0.996 and counts as vertical; (10, 10) gives
        // 0.985 and does not.
        const bool vertical = std::fabs(unit.y) > 0.99f;
        const float length2 = glm::dot(dir, dir);
        best = FLT_MAX;
        bool hit = false;
        for (const ReferenceNode& node : aNodes)
        {
            // The bounding sphere first.
            const glm::vec3 w = node.vCentre - origin;
            const float w2 = glm::dot(w, w), r2 = node.fRadius * node.fRadius;
            // When the origin is inside the sphere the ray cannot miss it, so the triangles are
            // tested directly.
            if (w2 >= r2)
            {
                // p is the distance along the ray to the point nearest the centre, and p - sqrt(q)
                // the distance to the entry point. With the centre 10 ahead and a radius of 2, q
                // is 4 and the entry is at 8; a ray of length 7 is skipped since 64 > 49. The
                // entry cannot be negative here, so comparing squares is valid.
                const float p = glm::dot(w, unit);
                const float q = r2 - w2 + p * p;
                if (p < 0.0f || q <= 0.0f || (p - std::sqrt(q)) * (p - std::sqrt(q)) > length2)
                    continue;
            }
            bool nodeHit = false;
            for (size_t k = 0; k + 2 < node.aCorners.size(); k += 3)
            {
                const glm::vec3& p0 = node.aCorners[k];
                const glm::vec3 e1 = node.aCorners[k + 1] - p0, e2 = node.aCorners[k + 2] - p0;
                // Drops triangles facing along the ray, and also edge-on and degenerate ones,
                // whose product is 0.
                if (glm::dot(glm::cross(e1, e2), dir) >= 0.0f)
                    continue;
                const glm::vec3 h = glm::cross(dir, e2);
                const float det = glm::dot(e1, h);
                // det is the negated product tested above, so it is positive for the triangles
                // that get here, apart from rounding, and the division needs no zero check.
                const float inverse = 1.0f / det;
                const glm::vec3 s = origin - p0;
                const float u = glm::dot(s, h) * inverse;
                // u and v are the hit's weights for the second and third corner; it lies inside
                // the triangle when neither is negative and their sum is at most 1.
                if (u < 0.0f || u > 1.0f)
                    continue;
                const glm::vec3 q = glm::cross(s, e1);
                const float v = glm::dot(dir, q) * inverse;
                if (v < 0.0f || u + v > 1.0f)
                    continue;
                const float t = glm::dot(e2, q) * inverse;
                if (t < 0.0f || t > 1.0f)
                    continue;
                // t * t * length2 is the squared distance: t = 0.5 on a ray of length 80 gives
                // 0.25 * 6400 = 1600, which is 40 squared.
                best = std::min(best, t * t * length2);
                nodeHit = true;
            }
            // A near-vertical ray stops at the first node it hits, so best is then the nearest hit
            // within that node and depends on the order of aNodes.
            if (nodeHit && vertical)
                return true;
            hit |= nodeHit;
        }
        return hit;
    }
};

Setting& GetSetting()
{
    // Both sides of each comparison share this one instance, built before the first timing loop
    // starts.
    static Setting setting;
    return setting;
}

void OursHeights(benchmark::State& state)
{
    Setting& setting = GetSetting();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (const glm::vec2& point : setting.aPoints)
        {
            // Reset for each point, so a query that leaves its outputs alone adds no value from
            // the previous point.
            float height = 0.0f;
            Vector3 normal;
            setting.pTerrain->GetHeightAndNormal(point.x, point.y, height, normal);
            // Every output goes into the sum, which keeps the compiler from dropping part of the
            // reference's work; the engine side does the same additions.
            sum += height + normal.x + normal.y + normal.z;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void ReferenceHeights(benchmark::State& state)
{
    Setting& setting = GetSetting();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (const glm::vec2& point : setting.aPoints)
        {
            float height = 0.0f;
            glm::vec3 normal(0.0f);
            setting.ReferenceHeightAndNormal(point.x, point.y, height, normal);
            sum += height + normal.x + normal.y + normal.z;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void OursRays(benchmark::State& state)
{
    Setting& setting = GetSetting();
    uint32_t hits = 0;
    for (auto _ : state)
    {
        // Restarted on each iteration, so the counter reports the hits of one pass over the rays
        // and not a total that grows with the iterations.
        hits = 0;
        float sum = 0.0f;
        for (const Ray3& ray : setting.aRays)
        {
            float distance = 0.0f;
            if (setting.pTerrain->SearchNearestActiveNodeIntersection(ray, &distance))
            {
                ++hits;
                sum += distance;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["hits"] = double(hits);
    // The number of copied nodes, which is the number of bounding spheres the reference may have
    // to test per ray.
    state.counters["nodes"] = double(setting.aNodes.size());
}

void ReferenceRays(benchmark::State& state)
{
    Setting& setting = GetSetting();
    uint32_t hits = 0;
    for (auto _ : state)
    {
        hits = 0;
        float sum = 0.0f;
        for (const Ray3& ray : setting.aRays)
        {
            float distance = 0.0f;
            // The distance is added only on a hit; the FLT_MAX left by a miss would swamp the sum.
            if (setting.ReferenceRayCast(ray, distance))
            {
                ++hits;
                sum += distance;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["hits"] = double(hits);
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("Terrain::GetHeightAndNormal 1M", OursHeights)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GLM flat-array height and normal 1M", ReferenceHeights)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Terrain::SearchNearestActiveNode... 10k", OursRays)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GLM sphere + Moller-Trumbore 10k", ReferenceRays)->Unit(benchmark::kMillisecond);
    // Each pair repeats two registered names, the engine's first, so renaming a benchmark above
    // means changing it here as well.
    return QuarrionBench::RunComparisons(
        argc, argv,
        {{"Terrain::GetHeightAndNormal 1M", "GLM flat-array height and normal 1M"},
         {"Terrain::SearchNearestActiveNode... 10k", "GLM sphere + Moller-Trumbore 10k"}});
}
