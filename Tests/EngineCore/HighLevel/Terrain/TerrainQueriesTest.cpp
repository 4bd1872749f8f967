/*
 * Compares the terrain's spatial queries with plain reference versions written out here: bilinear
 * blends read from the geometry maps, a loop over the triangles of the active meshes, and dense
 * sampling of road curves. Height and normal queries need a built chunk tree, while ray casts also
 * need an Update, which lists the active nodes and gives them meshes. Random points come from
 * fixed seeds, so a failure can be repeated. Several checks also fix what a failed query does to
 * its outputs, which callers may rely on.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexV1N1T2.h"
#include "TerrainTreeTestSupport.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The product term matters: a sum of one function of x and one of z would put the four corners of
// each cell in one plane. With it, a cell of 2 x 2 units is twisted by 0.01 * 2 * 2 = 0.04, so a
// blend can be told from a flat cell.
float Hills(float x, float z)
{
    return 3.0f * std::sin(x * 0.11f) + 2.0f * std::cos(z * 0.07f) + 0.01f * x * z;
}

class TerrainQueries : public TerrainTreeFixture
{
protected:
    // 3 x 2 chunks of 16 units with 9 x 9 heights from Hills, the tree built.
    void MakeHills(Terrain& terrain)
    {
        MakeGridTerrain(terrain, 3, 2, 16.0f, 9, Hills);
        // Node meshes of 8 x 8 cells of 2 units.
        terrain.SetChunkSize(8);
        // A failed assertion leaves this helper only, and the calling test goes on.
        ASSERT_TRUE(terrain.RebuildChunkTree());
    }

    // The bilinear height of the chunk grid at (x, z), read straight from the maps.
    static float PlainHeight(const Terrain& terrain, float x, float z)
    {
        // The far edge belongs to the last chunk: x = 48 gives 3 and is cut back to column 2.
        const uint32_t column = std::min(uint32_t(x / 16.0f), 2u), row = std::min(uint32_t(z / 16.0f), 1u);
        const TerrainGeometryMap& map = terrain.GetChunkAt(column + 3 * row)->GetGeometryMap();
        // Turns the position into cells of the chunk, 0 to 8. For x = 21 the column is 1 and u = 5
        // / 16 * 8 = 2.5, so j = 2 and fu = 0.5.
        const float u = (x - 16.0f * float(column)) / 16.0f * 8.0f, v = (z - 16.0f * float(row)) / 16.0f * 8.0f;
        // Stops at 7 so that the sample after it, at most 8, is still one of the nine. On the far
        // edge u = 8 then gives fu = 1, which takes the last sample alone.
        const uint32_t j = std::min(uint32_t(u), 7u), i = std::min(uint32_t(v), 7u);
        const float fu = u - float(j), fv = v - float(i);
        // The first map index runs along Z and the second along X.
        auto at = [&](uint32_t ii, uint32_t jj) { return map.GetHeight(uint8_t(ii), uint8_t(jj)); };
        return (at(i, j) * (1 - fu) + at(i, j + 1) * fu) * (1 - fv) + (at(i + 1, j) * (1 - fu) + at(i + 1, j + 1) * fu) * fv;
    }

    // The smallest squared distance along the segment to any front face of the active
    // node meshes, each moved by its object's translation; -1 without a hit. With
    // firstNode, the smallest of the first node hit instead.
    static float PlainRayCast(const Terrain& terrain, const glm::vec3& origin, const glm::vec3& end,
                              bool firstNode = false)
    {
        const TerrainChunkTree& tree = terrain.GetChunkTree();
        // Left at its full length, so that the fraction found along it is 0 at the origin and 1 at
        // the end.
        const glm::vec3 dir = end - origin;
        float best = -1.0f;
        for (const TerrainChunkTree::ActiveNode& entry : tree.GetActiveNodes())
        {
            GFXMeshSubset* subset = GetNodeSubset(tree, entry.iNode);
            if (!subset)
                continue;
            const Vector3 t = tree.GetNodeAt(entry.iNode).pObject->ComputeGlobalTranslation();
            const std::vector<MeshVertex> vertices = ReadVertices(*subset->GetVB());
            const std::vector<uint32_t> indices = ReadIndices(*subset->GetIB());
            float nodeBest = -1.0f;
            // Written as k + 2 < size because size - 2 would wrap around for an empty index list.
            for (size_t k = 0; k + 2 < indices.size(); k += 3)
            {
                glm::vec3 p[3];
                for (int c = 0; c < 3; ++c)
                {
                    const Vector3& v = vertices[indices[k + c]].vPosition;
                    p[c] = glm::vec3(v.x + t.x, v.y + t.y, v.z + t.z);
                }
                const glm::vec3 e1 = p[1] - p[0], e2 = p[2] - p[0];
                // The cross product is the triangle's normal. A dot product of 0 or more means
                // that the segment runs along the face or meets it from behind.
                if (glm::dot(glm::cross(e1, p[2] - p[1]), dir) >= 0.0f)
                    continue; // back face
                const glm::vec3 h = glm::cross(dir, e2);
                const float det = glm::dot(e1, h);
                // det is the dot product above with its sign turned, so it is positive here. A
                // value this close to 0 means a grazing segment, and dividing by it would give
                // useless numbers.
                if (std::fabs(det) < 1e-12f)
                    continue;
                const glm::vec3 s = origin - p[0];
                const float u = glm::dot(s, h) / det;
                const glm::vec3 q = glm::cross(s, e1);
                const float v = glm::dot(dir, q) / det;
                const float along = glm::dot(e2, q) / det;
                // u and v place the hit within the triangle, and their sum may not pass 1. The
                // fraction has to stay within the segment, so a triangle beyond its end does not
                // count.
                if (u < 0 || v < 0 || u + v > 1 || along < 0 || along > 1)
                    continue;
                // Halfway along a segment of length 10 this gives 25, the square of the distance
                // 5.
                const float squared = glm::dot(dir * along, dir * along);
                // -1 stands for no hit yet and would win every minimum, so the first hit replaces
                // it outright.
                nodeBest = nodeBest < 0 ? squared : std::min(nodeBest, squared);
            }
            // "First" means the order of the active list. Within that node, the nearest of its
            // triangles still counts.
            if (nodeBest >= 0 && firstNode)
                return nodeBest;
            if (nodeBest >= 0)
                best = best < 0 ? nodeBest : std::min(best, nodeBest);
        }
        return best;
    }
};

TEST_F(TerrainQueries, HeightsAndNormalsFollowTheMapsAndStopAtTheBoxEdges)
{
    Terrain terrain;
    MakeHills(terrain);
    std::mt19937 random(3);
    // The ranges span the whole ground, 3 * 16 by 2 * 16 units.
    std::uniform_real_distribution<float> x(0.0f, 48.0f), z(0.0f, 32.0f);
    for (int n = 0; n < 500; ++n)
    {
        const float px = x(random), pz = z(random);
        float height = 0.0f, both = 0.0f;
        Vector3 normal, normal2;
        ASSERT_TRUE(terrain.GetHeight(px, pz, height));
        EXPECT_NEAR(height, PlainHeight(terrain, px, pz), 1e-4f) << px << " " << pz;
        ASSERT_TRUE(terrain.GetNormal(px, pz, normal));
        ASSERT_TRUE(terrain.GetHeightAndNormal(px, pz, both, normal2));
        // Compared exactly, since the combined query has to give the very values of the two single
        // ones.
        EXPECT_EQ(both, height);
        EXPECT_EQ(normal2, normal);
        EXPECT_NEAR(normal.GetLength(), 1.0f, 1e-5f);
    }
    const Box& box = terrain.GetBoundingBox();
    float height = 0.0f;
    // The edges of the box belong to the terrain, so its corners are answered.
    for (const auto& [px, pz] : {std::pair{box.min.x, box.min.z}, std::pair{box.max.x, box.max.z},
                                 std::pair{box.min.x, box.max.z}})
        EXPECT_TRUE(terrain.GetHeight(px, pz, height));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Vector3 normal(7, 7, 7);
    height = 99.0f;
    // nextafter gives the neighbouring float, the smallest possible step outside. NaN fails every
    // ordered comparison, so a range test that looks only for values outside would let it through.
    for (const auto& [px, pz] : {std::pair{std::nextafter(box.min.x, -1.0f), 5.0f},
                                 std::pair{5.0f, std::nextafter(box.max.z, 100.0f)}, std::pair{nan, 5.0f},
                                 std::pair{5.0f, nan}})
    {
        EXPECT_FALSE(terrain.GetHeight(px, pz, height));
        EXPECT_FALSE(terrain.GetHeightAndNormal(px, pz, height, normal));
    }
    // A query that answers false leaves its outputs as they were, so a caller may preset a
    // fallback, as the circle point check does with its height.
    EXPECT_EQ(height, 99.0f);
    EXPECT_EQ(normal, Vector3(7, 7, 7));
}

// One axis of the maps' bilinear weights: the lower and upper cell and the upper one's
// weight, the lower one's being 1 minus it (the last cell alone weighs 1).
struct BlendAxis
{
    uint32_t iLow, iHigh;
    float fHighWeight;
};

BlendAxis BlendAlong(float fraction, uint32_t samples)
{
    const uint32_t last = samples - 1;
    const float scaled = float(last) * fraction;
    const uint32_t low = std::min(uint32_t(scaled), last);
    const uint32_t high = std::min(low + 1, last);
    return low == high ? BlendAxis{low, high, 1.0f} : BlendAxis{low, high, scaled - float(low)};
}

TEST_F(TerrainQueries, HeightsAndNormalsOfRandomTerrainsMatchAPlainBilinearBlend)
{
    struct Shape
    {
        uint32_t iColumns, iRows;
        float fSize;
        uint8_t iSamples;
    };
    // From a single chunk with the smallest map of 2 x 2 samples to several chunks with 17 x 17,
    // including grids that are not square.
    const Shape shapes[] = {{1, 1, 10.0f, 2}, {2, 1, 16.0f, 5}, {3, 2, 16.0f, 9}, {2, 3, 20.0f, 17}};
    std::mt19937 random(17);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f), heights(-20.0f, 20.0f);
    for (const Shape& shape : shapes)
    {
        // Marks failures with the shape: 309 stands for three columns and 9 samples.
        SCOPED_TRACE(shape.iColumns * 100 + shape.iSamples);
        Terrain terrain;
        MakeGridTerrain(terrain, shape.iColumns, shape.iRows, shape.fSize, shape.iSamples);
        // Every cell its own height and its own leaning normal.
        for (uint32_t chunk = 0; chunk < shape.iColumns * shape.iRows; ++chunk)
        {
            TerrainGeometryMap& map = terrain.GetChunkAt(chunk)->GetGeometryMap();
            for (uint8_t i = 0; i < shape.iSamples; ++i)
                for (uint8_t j = 0; j < shape.iSamples; ++j)
                {
                    map.SetHeight(i, j, heights(random));
                    // The y part lies between 0.2 and 1.2, so the vector points upwards and its
                    // length, by which the next line divides, is never 0.
                    const Vector3 normal(component(random), 0.2f + std::fabs(component(random)), component(random));
                    map.SetNormal(i, j, normal * (1.0f / normal.GetLength()));
                }
            // The heights were replaced after the grid was made, so each chunk's box has to be
            // computed again before the tree is rebuilt.
            terrain.UpdateChunkBoundingBoxAt(chunk);
        }
        ASSERT_TRUE(terrain.RebuildChunkTree());

        const float width = float(shape.iColumns) * shape.fSize, depth = float(shape.iRows) * shape.fSize;
        std::uniform_real_distribution<float> xs(0.0f, width), zs(0.0f, depth);
        for (int n = 0; n < 400; ++n)
        {
            const float px = xs(random), pz = zs(random);
            // The chunk under the point and the point's fractions of it.
            const uint32_t column = std::min(uint32_t(px / width * float(shape.iColumns)), shape.iColumns - 1);
            // Rounding or a point on the far edge could give one row too many, so the last row is
            // the limit.
            const uint32_t row = std::min(uint32_t(pz / depth * float(shape.iRows)), shape.iRows - 1);
            const float fx = (px - float(column) * shape.fSize) / shape.fSize;
            const float fz = (pz - float(row) * shape.fSize) / shape.fSize;
            const TerrainGeometryMap& map = terrain.GetChunkAt(column + row * shape.iColumns)->GetGeometryMap();
            // The first map coordinate runs along Z, the second along X.
            const BlendAxis along = BlendAlong(fz, shape.iSamples), across = BlendAlong(fx, shape.iSamples);
            float expectedHeight = 0.0f;
            Vector3 blended;
            // The four corners are weighted by the product of their two axis weights, which add up
            // to 1. Weights of 0.25 along Z and 0.5 along X make 0.125 for that corner.
            for (const auto& [i, wi] : {std::pair{along.iLow, 1.0f - along.fHighWeight}, std::pair{along.iHigh, along.fHighWeight}})
                for (const auto& [j, wj] : {std::pair{across.iLow, 1.0f - across.fHighWeight},
                                            std::pair{across.iHigh, across.fHighWeight}})
                {
                    expectedHeight += wi * wj * map.GetHeight(uint8_t(i), uint8_t(j));
                    blended += map.GetNormal(uint8_t(i), uint8_t(j)) * (wi * wj);
                }
            // A blend of unit vectors that lean apart is shorter than 1, so it is brought back to
            // unit length.
            const Vector3 expectedNormal = blended * (1.0f / blended.GetLength());

            float height = 0.0f, both = 0.0f;
            Vector3 normal, normal2;
            ASSERT_TRUE(terrain.GetHeight(px, pz, height));
            ASSERT_TRUE(terrain.GetNormal(px, pz, normal));
            ASSERT_TRUE(terrain.GetHeightAndNormal(px, pz, both, normal2));
            EXPECT_NEAR(height, expectedHeight, 1e-3f) << px << " " << pz;
            EXPECT_NEAR(both, expectedHeight, 1e-3f) << px << " " << pz;
            for (const Vector3& found : {normal, normal2})
            {
                EXPECT_NEAR(found.x, expectedNormal.x, 1e-4f) << px << " " << pz;
                EXPECT_NEAR(found.y, expectedNormal.y, 1e-4f) << px << " " << pz;
                EXPECT_NEAR(found.z, expectedNormal.z, 1e-4f) << px << " " << pz;
            }
        }
    }
}

TEST_F(TerrainQueries, TheRayCastMatchesALoopOverEveryActiveTriangle)
{
    Terrain terrain;
    MakeHills(terrain);
    // At 0 every leaf is active, so a ray has several meshes to choose from. The update must
    // follow, because the ray cast looks at active nodes.
    terrain.SetNodeScreenSizeThreshold(0.0f);
    terrain.Update(MakeCamera(Vector3(24, 40, 60)));
    ASSERT_GT(terrain.GetChunkTree().GetActiveNodes().GetCount(), 1u);
    std::mt19937 random(11);
    // The origins reach 5 units past the ground on each side, so some rays miss and the negative
    // answer is tested as well.
    std::uniform_real_distribution<float> x(-5.0f, 53.0f), z(-5.0f, 37.0f), y(10.0f, 30.0f), drop(-40.0f, -20.0f);
    int hits = 0;
    for (int n = 0; n < 200; ++n)
    {
        const glm::vec3 origin(x(random), y(random), z(random));
        const glm::vec3 end = origin + glm::vec3(x(random) * 0.3f - 8.0f, drop(random), z(random) * 0.3f - 5.0f);
        // A near-vertical ray answers with the first node it hits.
        const bool vertical = std::fabs(glm::normalize(end - origin).y) > 0.99f;
        // The reference takes the same shortcut for near-vertical rays; otherwise the two could
        // rightly differ where nodes overlap.
        const float expected = PlainRayCast(terrain, origin, end, vertical);
        float distance = -7.0f;
        const bool hit = terrain.SearchNearestActiveNodeIntersection(
            Ray3(Vector3(origin.x, origin.y, origin.z), Vector3(end.x, end.y, end.z)), &distance);
        ASSERT_EQ(hit, expected >= 0.0f) << n;
        if (!hit)
            continue;
        ++hits;
        // Both values are squared distances, so the tolerance grows with them: 1e-3 up to 1, and
        // 0.9 for a ray of 30 units.
        EXPECT_NEAR(distance, expected, 1e-3f * std::max(1.0f, expected)) << n;
        // The distance is optional: a null pointer must give the same answer.
        EXPECT_TRUE(terrain.SearchNearestActiveNodeIntersection(
            Ray3(Vector3(origin.x, origin.y, origin.z), Vector3(end.x, end.y, end.z)), nullptr));
    }
    // Makes sure that enough of the 200 rays hit something for the comparison to mean anything.
    EXPECT_GT(hits, 50);
}

TEST_F(TerrainQueries, ADownwardRayAnswersWithTheFirstNodeItHits)
{
    Terrain terrain;
    MakeHills(terrain);
    terrain.SetNodeScreenSizeThreshold(0.0f);
    terrain.Update(MakeCamera(Vector3(24, 40, 60)));
    const Array<TerrainChunkTree::ActiveNode>& active = terrain.GetChunkTree().GetActiveNodes();
    ASSERT_GT(active.GetCount(), 1u);
    // The second node's object lifted 50 over the first one: a ray from above meets it
    // first along the ray, but the first node comes first in the list.
    Object* first = terrain.GetChunkTree().GetNodeAt(active[0].iNode).pObject;
    // Moved after the update, with no other one following, so the active list and its order stay
    // as they were.
    Object* second = terrain.GetChunkTree().GetNodeAt(active[1].iNode).pObject;
    const Vector3 below = first->ComputeGlobalTranslation();
    second->GetTransform().SetTranslation(below + Vector3(0, 50, 0), Transform::kGlobalSpace);
    const glm::vec3 origin(below.x + 0.3f, 200.0f, below.z + 0.2f);
    float distance = 0.0f;
    // The ray drops from 200 to -100 and passes through the lifted mesh before the first node's,
    // yet the first node is the one that answers.
    ASSERT_TRUE(terrain.SearchNearestActiveNodeIntersection(
        Ray3(Vector3(origin.x, origin.y, origin.z), Vector3(origin.x, -100.0f, origin.z)), &distance));
    const float firstHit = PlainRayCast(terrain, origin, glm::vec3(origin.x, -100.0f, origin.z), true);
    EXPECT_NEAR(distance, firstHit, 1e-2f);
    // A slanted ray (|y| of its direction below 0.99) looks at every node and keeps the
    // nearest: the lifted one.
    const glm::vec3 start(below.x - 7.0f, 100.0f, below.z);
    // The direction (50, -300, 0) has a length of about 304.1, so its y part is about 0.986, just
    // below the limit of 0.99. The ray passes x = below.x at a height of 58.
    const glm::vec3 end(start.x + 50.0f, -200.0f, start.z);
    ASSERT_TRUE(terrain.SearchNearestActiveNodeIntersection(
        Ray3(Vector3(start.x, start.y, start.z), Vector3(end.x, end.y, end.z)), &distance));
    EXPECT_NEAR(distance, PlainRayCast(terrain, start, end), 1e-2f);
    // The result is squared, so this means less than 60 units from the start at height 100. The
    // ground of Hills stays below 21 here, which is about 80 units away, so only the lifted node
    // can be this near.
    EXPECT_LT(distance, 60.0f * 60.0f);
}

TEST_F(TerrainQueries, NearestAndContainingChunks)
{
    Terrain terrain;
    uint32_t chunk = 99;
    // A terrain without chunks has no nearest one, so the answer is false.
    EXPECT_FALSE(terrain.GetNearestChunk(chunk, Vector3()));
    MakeHills(terrain);
    std::mt19937 random(5);
    // The range goes well past the ground on all sides and in height: the nearest chunk exists for
    // points outside the terrain too.
    std::uniform_real_distribution<float> coordinate(-20.0f, 70.0f);
    for (int n = 0; n < 100; ++n)
    {
        const Vector3 point(coordinate(random), coordinate(random), coordinate(random));
        uint32_t nearest = 0;
        float best = FLT_MAX;
        for (uint32_t c = 0; c < terrain.GetChunkCount(); ++c)
        {
            // Measured to the position of the chunk's object and not to its box. The strict
            // comparison keeps the lower index when two are equally far.
            const float d = (terrain.GetChunkAt(c)->GetObject()->ComputeGlobalTranslation() - point).GetSquaredLength();
            if (d < best)
            {
                best = d;
                nearest = c;
            }
        }
        ASSERT_TRUE(terrain.GetNearestChunk(chunk, point));
        EXPECT_EQ(chunk, nearest);
    }
    struct Case
    {
        Vector3 vPoint;
        bool bIgnoreHeight;
        bool bFound;
        uint32_t iChunk;
    };
    // A height inside the box of chunk 4, needed for the one case that must pass the height test.
    const float middle = terrain.GetChunkAt(4)->GetBoundingBox().GetCenter().y;
    // A chunk's index is column + 3 * row: (20, 20) is in column 1 and row 1, so 4. The far corner
    // (48, 32) still belongs to chunk 5, while x = 48.01 is outside. At a height of 500 the point
    // is found only when height is ignored.
    const Case cases[] = {
        {{20, middle, 20}, false, true, 4},   {{20, 500, 20}, true, true, 4},  {{20, 500, 20}, false, false, 0},
        {{48, 0, 32}, true, true, 5},          {{0, 0, 0}, true, true, 0},      {{48.01f, 0, 5}, true, false, 0},
        {{31.99f, 0, 15.99f}, true, true, 1},
    };
    for (const Case& test : cases)
    {
        // A value no chunk has, which shows that a failed search leaves the index alone.
        chunk = 77;
        EXPECT_EQ(terrain.GetContainingChunk(chunk, test.vPoint, test.bIgnoreHeight), test.bFound)
            << test.vPoint.x << " " << test.vPoint.y << " " << test.vPoint.z;
        EXPECT_EQ(chunk, test.bFound ? test.iChunk : 77u);
    }
}

TEST_F(TerrainQueries, TheClosestRoadPointMatchesDenseSampling)
{
    Terrain terrain;
    MakeHills(terrain);
    uint32_t layer = 0, curve = 0;
    Vector3 closest;
    EXPECT_FALSE(terrain.FindClosestRoad(Vector3(), layer, curve, closest, 0.05f, false));
    // When no road is found the layer is set to all ones, unlike the chunk searches, which leave
    // their output as it was.
    EXPECT_EQ(layer, 0xFFFFFFFFu);
    // Layer 0: a one-point curve and an arc; layer 1: a hidden line; layer 2: a line
    // rising steeply.
    const std::vector<std::vector<Vector3>> layers[] = {
        {{{5, 0, 5}}, {{0, 0, 0}, {10, 2, 12}, {25, 0, 14}, {40, 3, 2}}},
        {{{0, 0, 30}, {48, 0, 30}}},
        {{{0, -30, 20}, {48, 30, 20}}}};
    for (uint32_t l = 0; l < 3; ++l)
    {
        // The add calls write the new indices into layer and curve, and the calls that follow use
        // them to reach what was just added.
        ASSERT_TRUE(terrain.AddRoadLayer(layer));
        for (const std::vector<Vector3>& points : layers[l])
        {
            ASSERT_TRUE(terrain.AddRoadLayerCurveAt(layer, curve));
            for (const Vector3& point : points)
                ASSERT_TRUE(terrain.AddRoadLayerCurvePointAt(layer, curve, point));
        }
    }
    // This line crosses the whole ground at z = 30, so it would win for many of the points if
    // hidden layers were searched.
    terrain.GetRoadLayerAt(1)->SetFlags(TerrainRoadLayer::kFlagHidden);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> coordinate(0.0f, 48.0f);
    for (const bool horizontal : {false, true})
        for (int n = 0; n < 40; ++n)
        {
            const Vector3 point(coordinate(random), coordinate(random) * 0.2f, coordinate(random) * 0.7f);
            // Measures as the search is asked to: without the height difference when horizontal is
            // set, in full otherwise. The steep line of layer 2 makes the two differ.
            auto measure = [&](const Vector3& q) {
                const Vector3 d = q - point;
                return horizontal ? d.x * d.x + d.z * d.z : d.GetSquaredLength();
            };
            float dense = FLT_MAX;
            uint32_t denseLayer = 0;
            for (uint32_t l : {0u, 2u})
            {
                // Curve 1 of layer 0 is the arc, since curve 0 has a single point. Layer 2 has its
                // line as curve 0.
                const Curve3& shape = terrain.GetRoadLayerAt(l)->GetCurves()[l == 0 ? 1 : 0];
                for (int k = 0; k <= 20000; ++k)
                {
                    const float d = measure(shape.Evaluate(float(k) / 20000.0f));
                    if (d < dense)
                    {
                        dense = d;
                        denseLayer = l;
                    }
                }
            }
            ASSERT_TRUE(terrain.FindClosestRoad(point, layer, curve, closest, 0.01f, horizontal));
            EXPECT_NE(layer, 1u);
            // The one-point curve must never be the answer, so in layer 0 the arc has to be found.
            EXPECT_EQ(curve, layer == 0 ? 1u : 0u);
            // Compares distances and not the points or layers: two roads can be almost equally
            // near, and then either is a correct answer. The layer found by sampling is printed to
            // help with a failure.
            EXPECT_NEAR(std::sqrt(measure(closest)), std::sqrt(dense), 0.05f)
                << point.x << " " << point.y << " " << point.z << " " << horizontal << " layer " << denseLayer;
        }
    // A precision that cannot end the refinement answers false; a tiny one still ends.
    EXPECT_FALSE(terrain.FindClosestRoad(Vector3(), layer, curve, closest, 0.0f, false));
    EXPECT_FALSE(terrain.FindClosestRoad(Vector3(), layer, curve, closest, std::nanf(""), false));
    // Far finer than the step between neighbouring floats near 1, about 1e-7, so the refinement
    // cannot go on until it truly reaches this precision.
    EXPECT_TRUE(terrain.FindClosestRoad(Vector3(1, 0, 1), layer, curve, closest, 1e-30f, false));
}

TEST_F(TerrainQueries, CirclePointsLieOnTheGroundAndSplatVerticesFollowTheTable)
{
    Terrain terrain;
    MakeHills(terrain);
    Array<Vector3> points;
    points.Add(Vector3(1, 2, 3));
    // Two points make no circle. The call answers false and leaves the array with the point it
    // already held.
    EXPECT_FALSE(terrain.SearchActiveNodeProjectedCirclePoints(Vector3(20, 5, 20), 4.0f, 2, points));
    EXPECT_EQ(points.GetCount(), 1u);
    // Centre near the edge: the point at 180 degrees lies outside and keeps the centre's y.
    ASSERT_TRUE(terrain.SearchActiveNodeProjectedCirclePoints(Vector3(2, 5, 20), 4.0f, 4, points));
    // The new points are added after the existing one, so the circle starts at index 1.
    ASSERT_EQ(points.GetCount(), 5u);
    // Centre (2, 20) and radius 4, in quarter turns from +X towards +Z. The y values here are not
    // compared; the height is looked up below.
    const Vector3 expected[] = {{6, 0, 20}, {2, 0, 24}, {-2, 5, 20}, {2, 0, 16}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        const Vector3& p = points[i + 1];
        EXPECT_NEAR(p.x, expected[i].x, 1e-5f) << i;
        EXPECT_NEAR(p.z, expected[i].z, 1e-5f) << i;
        // Starts at the centre's y. For the point outside, GetHeight fails and leaves the 5 in
        // place, so one check serves both kinds of point.
        float height = 5.0f;
        terrain.GetHeight(p.x, p.z, height);
        EXPECT_FLOAT_EQ(p.y, height) << i;
    }

    Array<GFXVertexV1N1T2> vertices;
    vertices.Add(GFXVertexV1N1T2{});
    ASSERT_TRUE(terrain.ComputeSplatVertices(Vector2(10, 20), Vector2(4, 6), 123.0f, vertices));
    // Here the array is replaced and not added to: the vertex put in before is gone.
    ASSERT_EQ(vertices.GetCount(), 4u);
    // The columns are x, z and the two texture coordinates. The first component of each argument
    // runs along Z: z is 10 ± 4 / 2 and x is 20 ± 6 / 2, which gives 8 to 12 and 17 to 23.
    const float table[4][5] = {{17, 8, -1, -1}, {23, 8, -1, 1}, {23, 12, 1, 1}, {17, 12, 1, -1}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        // The vertices lie flat at y = 0 and are not projected onto the ground, unlike the circle
        // points.
        EXPECT_EQ(vertices[i].vPosition, Vector3(table[i][0], 0, table[i][1])) << i;
        EXPECT_EQ(vertices[i].vTexCoord0, Vector2(table[i][2], table[i][3])) << i;
        EXPECT_EQ(vertices[i].vNormal, Vector3());
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
