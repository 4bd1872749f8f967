/*
 * Runs Terrain::Update on small grids and checks what it leaves behind: the list of visible chunks
 * and the grass instances of layer 0. The fixture builds the terrain and fills it with anchors,
 * and a test then places a camera and calls Update. Reference recomputes the instances with plain
 * arithmetic, taking the chunk list and the stored anchors from the terrain, so it must run after
 * Update and with the same camera. ExpectInstances then compares both results in order. The
 * remaining tests pin down fading, sorting, sector visibility and the cases in which Update leaves
 * its list alone.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "Support/ByteWriter.h"
#include "TerrainTreeTestSupport.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// One expected instance, computed apart from the engine.
struct ExpectedInstance
{
    // Rows 0 to 2 are the scaled axes with w = 0, row 3 is the world position with w = 1. Element
    // k of a row is compared with m[4 * row + k] of the engine's transform.
    glm::vec4 aRows[4];
    // The upper 24 bits are the anchor's colour, the low byte is the distance fade.
    uint32_t iColor;
};

class TerrainUpdate : public TerrainTreeFixture
{
protected:
    // A 4 x 4 terrain of 16-unit chunks with one grass layer (view distance 30, size
    // 0.5 x 1.5) on every chunk.
    void MakeGrassTerrain(Terrain& terrain)
    {
        MakeGridTerrain(terrain, 4, 4, 16.0f, 3);
        ASSERT_TRUE(terrain.RebuildChunkTree());
        // The first layer added is expected to get index 0; the other helpers and the tests
        // address it by that literal.
        uint32_t layer = 0;
        ASSERT_TRUE(terrain.AddVegetationLayer(layer));
        terrain.SetVegetationLayerGrassSizeAt(layer, Vector2(0.5f, 1.5f));
        terrain.SetVegetationLayerGrassViewDistanceAt(layer, 30.0f);
        for (uint32_t c = 0; c < terrain.GetChunkCount(); ++c)
            ASSERT_TRUE(terrain.AddChunkVegetationLayerInfluence(c, layer));
    }
    // Needs layer 0 to influence each chunk already, as MakeGrassTerrain arranges. An ASSERT
    // failing in a helper like this ends only the helper, not the test that called it.
    void AddRandomAnchors(Terrain& terrain, std::mt19937& random, uint32_t perChunk)
    {
        // Offsets of up to 8 are half a chunk, so in x and z an anchor stays over its own 16-unit
        // chunk. The scale range also serves as the height, 0 to 1.
        std::uniform_real_distribution<float> offset(-8.0f, 8.0f), unit(-1.0f, 1.0f), scale(0.0f, 1.0f);
        for (uint32_t c = 0; c < terrain.GetChunkCount(); ++c)
            for (uint32_t a = 0; a < perChunk; ++a)
            {
                // The order in which the three arguments draw numbers is left to the compiler, so
                // no expected value may be derived from the seed. Reference reads the stored
                // anchors back instead.
                const Vector3 axis(unit(random), unit(random), unit(random));
                ASSERT_TRUE(terrain.AddChunkVegetationAnchor(
                    c, 0, Vector3(offset(random), scale(random), offset(random)), axis.GetNormalized(),
                    Vector3(0, 1, 0), Vector3(0.6f, 0, 0.8f), scale(random), GFXColor(uint32_t(random()) | 0xFF)));
            }
    }

    // The instances of layer 0 as the frame update describes them: the visible chunks
    // (as listed) farthest first, each chunk's anchors in their current order.
    static std::vector<ExpectedInstance> Reference(const Terrain& terrain, Object* camera, bool planes = true)
    {
        const Vector3 c = camera->ComputeGlobalTranslation();
        const glm::vec3 eye(c.x, c.y, c.z);
        const Frustum& frustum = camera->GetCameraAttributes()->GetFrustum();
        const TerrainVegetationLayer& layer = *terrain.GetVegetationLayerAt(0);
        // Distances are compared squared. For a view distance of 30, d2 is 900 and the fade starts
        // at half = 450.
        const float d2 = layer.GetGrassViewDistance() * layer.GetGrassViewDistance();
        const float half = d2 * 0.5f;
        const glm::vec2 size(layer.GetGrassSize().x, layer.GetGrassSize().y);
        // How far an anchor's origin may lie behind a frustum plane before it is dropped. For the
        // 0.5 x 1.5 grass this is 2 * 1.58, about 3.16 units.
        const float reach = 2.0f * glm::length(size);
        std::vector<ExpectedInstance> expected;
        // The list comes from the terrain itself, so a wrongly missing chunk would go unnoticed
        // here. The random camera test therefore counts the chunks against the frustum separately.
        for (const Terrain::VisibleChunk& visible : terrain.GetVisibleChunks())
        {
            const TerrainChunk& chunk = *terrain.GetChunkAt(visible.iChunk);
            const Vector3 o = chunk.GetObject()->ComputeGlobalTranslation();
            // Flag bit 2 marks a chunk wholly inside the frustum, whose anchors skip the plane
            // loop. Passing planes = false ignores the flag and tests each anchor.
            const bool inside = planes && (visible.iFlags & 2) != 0;
            for (const TerrainChunk::EntityAnchor& anchor : chunk.GetVegetationInfos().GetAt(0)->aAnchors)
            {
                const glm::vec3 p = glm::vec3(o.x, o.y, o.z) +
                                    glm::vec3(anchor.vPosition.x, anchor.vPosition.y, anchor.vPosition.z);
                const glm::vec3 toEye = eye - p;
                const float m = glm::dot(toEye, toEye);
                // An anchor exactly at the view distance is kept, with a fade of 0.
                if (m > d2)
                    continue;
                bool outside = false;
                for (uint32_t i = 0; i < 6 && !inside; ++i)
                {
                    const Plane& plane = frustum.GetPlane(i);
                    // The planes face inward: a negative result is the distance outside, tolerated
                    // down to -reach.
                    outside |= glm::dot(glm::vec4(plane.a, plane.b, plane.c, plane.d), glm::vec4(p, 1.0f)) < -reach;
                }
                if (outside)
                    continue;
                const uint32_t rgba = anchor.oColor.GetRGBA();
                // The low colour byte of a stored anchor is its scale, 0 to 255, and axis
                // components go up to 127. Dividing by both maps a full scale on a full axis to
                // exactly 1.
                const float s = float(rgba & 0xFF) / (255.0f * 127.0f);
                ExpectedInstance instance;
                // The width is used for both horizontal axes, the height only for the middle one.
                const float sizes[3] = {size.x, size.y, size.x};
                for (int axis = 0; axis < 3; ++axis)
                    instance.aRows[axis] = glm::vec4(glm::vec3(anchor.aAxes[axis][0], anchor.aAxes[axis][1],
                                                               anchor.aAxes[axis][2]) *
                                                         (s * sizes[axis]),
                                                     0.0f);
                instance.aRows[3] = glm::vec4(p, 1.0f);
                // Full up to half, then linear down to 0 at d2. With d2 = 900 and m = 675, (450 -
                // 675) / 450 + 1 = 0.5, giving 127.5, which the cast below cuts to 127.
                const float fade = m <= half ? 255.0f : glm::clamp(((half - m) / half + 1.0f) * 255.0f, 0.0f, 255.0f);
                // The fade takes the place of the scale byte, which has already gone into the
                // rows.
                instance.iColor = (rgba & 0xFFFFFF00u) | uint32_t(fade);
                expected.push_back(instance);
            }
        }
        return expected;
    }

    static void ExpectInstances(const Terrain& terrain, const std::vector<ExpectedInstance>& expected)
    {
        const Array<GFXEntityAnchor>& instances = terrain.GetVegetationLayerAt(0)->GetInstances();
        // Must stop here on a mismatch, because the loop indexes both lists with one counter.
        ASSERT_EQ(instances.GetCount(), expected.size());
        for (uint32_t i = 0; i < instances.GetCount(); ++i)
        {
            const float* m = instances[i].mTransform.m;
            for (int row = 0; row < 4; ++row)
                for (int k = 0; k < 4; ++k)
                    ASSERT_NEAR(m[4 * row + k], expected[i].aRows[row][k], 1e-5f) << i << " " << row << " " << k;
            // The fade may differ by one where float rounding straddles a whole step.
            const uint32_t color = instances[i].oColor.GetRGBA();
            EXPECT_EQ(color & 0xFFFFFF00u, expected[i].iColor & 0xFFFFFF00u);
            EXPECT_NEAR(double(color & 0xFF), double(expected[i].iColor & 0xFF), 1.0) << i;
        }
    }
};

TEST_F(TerrainUpdate, InstancesMatchAPlainReferenceForRandomAnchorsAndCameras)
{
    Terrain terrain;
    MakeGrassTerrain(terrain);
    std::mt19937 random(78);
    AddRandomAnchors(terrain, random, 40);
    // The grid covers 0 to 64 in x and z, so these cameras stand both over it and up to 10 units
    // beside it or 26 beyond it.
    std::uniform_real_distribution<float> x(-10.0f, 74.0f), y(1.0f, 20.0f), z(20.0f, 90.0f);
    size_t total = 0;
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE(round);
        Object* camera = MakeCamera(Vector3(x(random), y(random), z(random)));
        terrain.Update(camera);
        const Array<Terrain::VisibleChunk, kMemoryCategoryTerrain>& visible = terrain.GetVisibleChunks();
        // Exactly the chunks in the frustum, farthest first.
        uint32_t inFrustum = 0;
        // Each comparison adds 0 or 1; a box that only partly intersects the frustum counts as
        // visible too.
        for (uint32_t c = 0; c < terrain.GetChunkCount(); ++c)
            inFrustum += camera->GetCameraAttributes()->GetFrustum().Intersect(terrain.GetChunkAt(c)->GetBoundingBox()) !=
                         Frustum::kOutside;
        EXPECT_EQ(visible.GetCount(), inFrustum);
        for (uint32_t i = 1; i < visible.GetCount(); ++i)
            EXPECT_GE(visible[i - 1].fDistance, visible[i].fDistance);
        // Read only after Update, which fills the visible list and settles the order of the
        // anchors that Reference walks.
        const std::vector<ExpectedInstance> expected = Reference(terrain, camera);
        ExpectInstances(terrain, expected);
        // Chunks wholly inside skip the plane tests: the planes would keep the same.
        EXPECT_EQ(expected.size(), Reference(terrain, camera, false).size());
        total += expected.size();
    }
    // Guards against passing emptily: with no instance in any round, all the comparisons above
    // would hold.
    EXPECT_GT(total, 50u);
}

TEST_F(TerrainUpdate, TheFadeRunsFromHalfTheViewDistanceSquaredToItsEnd)
{
    Terrain terrain;
    MakeGrassTerrain(terrain);
    terrain.SetVegetationLayerGrassViewDistanceAt(0, 20.0f);
    // The camera above chunk 1's centre (24, 0, 8) looking along -Z at squared
    // distances 200 (D2 / 2), 300 (0.75 D2), 400 (D2) and 401.
    Object* camera = MakeCamera(Vector3(24, 0, 30));
    // The two nearest anchors lie 45 degrees or more off the view axis, such as 10 up at 10 ahead.
    // The frustum must be wide enough for them, or the plane tests would decide the count instead
    // of the fade.
    camera->GetCameraAttributes()->SetFieldOfView(1.5f);
    camera->GetCameraAttributes()->ComputeMatrices(1.0f, 0);
    const Vector3 offsets[] = {{0, 10, -10}, {10, 10, -10}, {0, 0, -20}, {0, 1, -20}};
    // Turns an offset from the camera into a position relative to the chunk: (0, 10, -10) becomes
    // (0, 10, 12). The anchors are added nearest first, the reverse of the order expected back.
    for (const Vector3& offset : offsets)
        ASSERT_TRUE(terrain.AddChunkVegetationAnchor(1, 0, Vector3(24, 0, 30) + offset - Vector3(24, 0, 8),
                                                     Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), 1.0f,
                                                     GFXColor(0x11223344u)));
    terrain.Update(camera);
    const Array<GFXEntityAnchor>& instances = terrain.GetVegetationLayerAt(0)->GetInstances();
    std::vector<uint32_t> fades;
    for (const GFXEntityAnchor& instance : instances)
        fades.push_back(instance.oColor.GetRGBA() & 0xFF);
    // The anchors come farthest first.
    EXPECT_EQ(fades, (std::vector<uint32_t>{0, 127, 255}));
    ASSERT_EQ(instances.GetCount(), 3u);
    // The nearest instance comes last. Its colour 0x112233 survives, while the 0x44 passed in
    // gives way to the full fade of 0xFF.
    EXPECT_EQ(instances[2].oColor.GetRGBA(), 0x112233FFu);
    // Scale 1 (byte 255) and axis bytes 127: the rows are the grass size.
    EXPECT_NEAR(instances[2].mTransform.m[0], 0.5f, 1e-5f);
    // The axes are the unit X, Y and Z, so the sizes stand on the diagonal, at elements 0, 5 and
    // 10.
    EXPECT_NEAR(instances[2].mTransform.m[5], 1.5f, 1e-5f);
    EXPECT_NEAR(instances[2].mTransform.m[10], 0.5f, 1e-5f);
}

TEST_F(TerrainUpdate, WithoutVegetationLayersTheVisibleListKeepsWhatItHad)
{
    Terrain terrain;
    MakeGrassTerrain(terrain);
    Object* camera = MakeCamera(Vector3(32, 10, 80));
    terrain.Update(camera);
    const uint32_t visible = terrain.GetVisibleChunks().GetCount();
    // Without this, an empty list before and after would satisfy the comparisons below.
    ASSERT_NE(visible, 0u);
    terrain.RemoveVegetationLayerAt(0);
    // From here the camera looks along -Z away from the grid, so a rebuilt list would be empty. An
    // unchanged count shows that Update left it alone.
    terrain.Update(MakeCamera(Vector3(32, 10, -500)));
    EXPECT_EQ(terrain.GetVisibleChunks().GetCount(), visible);
    // A null camera does nothing at all.
    terrain.Update(nullptr);
    EXPECT_EQ(terrain.GetVisibleChunks().GetCount(), visible);
}

TEST_F(TerrainUpdate, AChunkRecordKeyedToAMissingLayerIsSkippedAndKept)
{
    Terrain terrain;
    MakeGrassTerrain(terrain);
    std::mt19937 random(7);
    AddRandomAnchors(terrain, random, 10);
    // Chunk 5 names layer 3, which does not exist.
    ASSERT_TRUE(terrain.GetChunkAt(5)->GetVegetationInfos().AddEmpty(3));
    terrain.GetChunkAt(5)->GetVegetationInfos().Get(3)->aAnchors.Add(TerrainChunk::EntityAnchor());
    Object* camera = MakeCamera(Vector3(32, 10, 80));
    terrain.Update(camera);
    // Reference reads only the first record of each chunk, so a match shows that the stray anchor
    // did not end up among layer 0's instances.
    ExpectInstances(terrain, Reference(terrain, camera));
    EXPECT_EQ(terrain.GetChunkAt(5)->GetVegetationInfos().Get(3)->aAnchors.GetCount(), 1u);
}

TEST_F(TerrainUpdate, ChunksInSectorsThatCannotSeeTheCameraAreDropped)
{
    Scene* scene = oKernel.GetSceneFactory()->CreateTemporaryScene();
    ASSERT_NE(scene, nullptr);
    // Root (-1000..1000) cut at x = 32 into 1 (above) and 2, each cut at z = 0 into 3, 4
    // and 5, 6; 3 cut at y = 500 into 7 and 8. Sector 5 sees every sector but 8.
    using Quarrion::Tests::ByteWriter;
    ByteWriter section;
    section.U32(0).U32(10).F32(16).F32(16).F32(16).U32(9);
    // Appends one sector. Its index is simply its place in the sequence of calls, and the parent
    // and child numbers refer to those places, so the calls below cannot be reordered.
    auto entry = [&](uint32_t parent, uint32_t first, uint32_t second, uint8_t axis, float split,
                     const std::string& bits, const Vector3& min, const Vector3& max) {
        section.U32(parent).U32(first).U32(second).U8(axis).F32(split).U32(uint32_t(bits.size()));
        section.Raw(bits.data(), bits.size());
        section.F32(min.x).F32(min.y).F32(min.z).F32(max.x).F32(max.y).F32(max.z);
    };
    constexpr uint32_t kNone = 0xFFFFFFFF;
    const float f = 1000.0f;
    entry(kNone, 1, 2, SceneSectorManager::kSplitAxisX, 32, "", {-f, -f, -f}, {f, f, f});
    entry(0, 3, 4, SceneSectorManager::kSplitAxisZ, 0, "", {32, -f, -f}, {f, f, f});
    entry(0, 5, 6, SceneSectorManager::kSplitAxisZ, 0, "", {-f, -f, -f}, {32, f, f});
    entry(1, 7, 8, SceneSectorManager::kSplitAxisY, 500, "", {32, -f, 0}, {f, f, f});
    entry(1, kNone, kNone, 0, 0, "", {32, -f, -f}, {f, f, 0});
    // The explicit length keeps the zero byte, at which a plain string literal would end. Nine
    // sectors need nine bits, hence two bytes: the first covers sectors 0 to 7, the second leaves
    // sector 8 unset.
    entry(2, kNone, kNone, 0, 0, std::string("\xFF\x00", 2), {-f, -f, 0}, {32, f, f});
    entry(2, kNone, kNone, 0, 0, "", {-f, -f, -f}, {32, f, 0});
    entry(3, kNone, kNone, 0, 0, "", {32, 500, 0}, {f, f, f});
    entry(3, kNone, kNone, 0, 0, "", {32, -f, 0}, {f, 500, f});
    const std::string path = oFolder.WriteFile("sectors", section.sBytes);
    File file;
    ASSERT_TRUE(file.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
    SceneSectorManager& sectors = *scene->GetSectorManager();
    ASSERT_TRUE(sectors.Load(file, 33));
    {
        // The inner scope destroys the terrain before the scene it refers to is released.
        Terrain terrain;
        terrain.SetScene(scene);
        MakeGrassTerrain(terrain);
        Object* camera = MakeCamera(Vector3(48, 10, 200));
        // x = 48 is above 32, leading to sector 1; z = 200 is above 0, leading to 3; y = 10 is
        // below 500, leading to 8.
        ASSERT_EQ(sectors.FindSector(camera->ComputeGlobalTranslation()), 8);
        terrain.Update(camera);
        // The baseline, taken before any chunk is assigned a sector by hand.
        const uint32_t all = terrain.GetVisibleChunks().GetCount();
        ASSERT_GT(all, 2u);
        // Chunk 0 in sector 5 (cannot see sector 8), chunk 1 in sector 6 (no set).
        terrain.GetChunkAt(0)->GetObject()->SetSector(5);
        terrain.GetChunkAt(1)->GetObject()->SetSector(6);
        terrain.Update(camera);
        std::vector<uint32_t> listed;
        for (const Terrain::VisibleChunk& visible : terrain.GetVisibleChunks())
            listed.push_back(visible.iChunk);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), 0u), 0);
        // A sector without a visibility set hides nothing, so chunk 1 stays listed.
        EXPECT_EQ(std::count(listed.begin(), listed.end(), 1u), 1);
        // Exactly one chunk fewer: the sector test removed chunk 0 and no other.
        EXPECT_EQ(listed.size(), all - 1);
    }
    scene->Release();
}

TEST_F(TerrainUpdate, VisibleChunksSortFarthestFirst)
{
    Terrain::VisibleChunk a, b;
    a.fDistance = 4.0f;
    b.fDistance = 9.0f;
    // A positive result places the first argument after the second, so the chunk at 4 follows the
    // one at 9.
    EXPECT_EQ(Terrain::ChunkSortFunc(&a, &b), 1);
    EXPECT_EQ(Terrain::ChunkSortFunc(&b, &a), -1);
    EXPECT_EQ(Terrain::ChunkSortFunc(&a, &a), 0);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
