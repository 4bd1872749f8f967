#include "EngineCore/EditionLevel/RendererEditionTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// The grid, the sectors, the bounding volumes and the bottom-left tripod.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Query = RendererEditionManager::DrawQuery;

class RendererEditionSceneHelper : public RendererEditionFixture
{
protected:
    // A horizontal square of half-side 4 at height y, facing up.
    Object* Floor(float y, uint32_t rgba)
    {
        const Vector3 a(-4, y, 4), b(4, y, 4), c(4, y, -4), d(-4, y, -4);
        return Shape({{a, b, c, a, c, d}}, {Emissive(rgba)}, Vector3());
    }
    // The draw calls a helper makes.
    template <typename Call>
    size_t DrawsOf(Call call)
    {
        Quarrion::Tests::GLCallRecorder calls;
        EXPECT_TRUE(call());
        return DrawCalls(calls);
    }
    int Around(const Quarrion::Tests::RGBAImage& frame, const Vector3& point, uint32_t rgb, int radius = 2,
               int tolerance = 12)
    {
        const Vector3 p = Project(point);
        return CountColorAround(frame, rgb, int(p.x), int(p.y), radius, tolerance);
    }
};

TEST_F(RendererEditionSceneHelper, TheGridIsDrawnWithItsBitAndHidesWhatLiesBelowIt)
{
    Aim(Vector3(0.0f, 4.0f, 10.0f), Vector3(1.0f, 0.0f, 0.0f), 0.35f);
    Floor(-0.5f, 0xFF00FFFF);
    const Vector3 onX(2.5f, 0.0f, 0.0f), onY(0.0f, 1.0f, 0.0f), onZ(0.0f, 0.0f, 2.5f);
    const uint32_t darkGrey = 0x4C4C4C;

    Quarrion::Tests::RGBAImage frame = Frame();
    EXPECT_EQ(Around(frame, onX, darkGrey), 0);
    EXPECT_EQ(Around(frame, onX, 0xFF0000), 0);
    EXPECT_GT(Around(frame, onX, 0xFF00FF), 0);

    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterGrid);
    frame = Frame();
    EXPECT_GT(Around(frame, onX, darkGrey, 1, 4), 0);
    EXPECT_GT(Around(frame, onZ, darkGrey, 1, 4), 0);
    EXPECT_EQ(Around(frame, onX, 0xFF0000), 0);
    EXPECT_EQ(Around(frame, onY, 0x00FF00), 0);
    EXPECT_EQ(Around(frame, onZ, 0x0000FF), 0);

    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterGrid | SceneEditionManager::kDisplayFilterGridAxes);
    frame = Frame();
    EXPECT_GT(Around(frame, onX, 0xFF0000, 1, 4), 0);
    EXPECT_GT(Around(frame, onY, 0x00FF00, 1, 4), 0);
    EXPECT_GT(Around(frame, onZ, 0x0000FF, 1, 4), 0);
    // The grid's own lines stay grey.
    EXPECT_GT(Around(frame, Vector3(2.5f, 0.0f, 3.0f), 0x666666, 1, 4), 0);
}

class RendererEditionSectors : public RendererEditionSceneHelper
{
protected:
    void SetUp() override
    {
        RendererEditionSceneHelper::SetUp();
        if (HasFatalFailure())
            return;
        pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterSectors);
    }
    size_t SectorDraws()
    {
        return DrawsOf([this] { return pManager->DrawSectors(pScene); });
    }
};

TEST_F(RendererEditionSectors, DrawsTheLeavesOrTheSectorsOfTheSelection)
{
    const std::vector<Vector3> quad = FacingQuad(-0.5f, -0.5f, 0.5f, 0.5f);
    Object* left = Shape({quad}, {Emissive(0xFFFFFFFF)}, Vector3(-5.0f, 0.0f, 0.0f));
    Object* leftToo = Shape({quad}, {Emissive(0xFFFFFFFF)}, Vector3(-4.0f, 0.0f, 0.0f));
    Object* right = Shape({quad}, {Emissive(0xFFFFFFFF)}, Vector3(5.0f, 0.0f, 0.0f));
    Object* outside = Create(Object::kTypeDummy);
    SceneSectorManager* sectors = pScene->GetSectorManager();
    sectors->SetMaxDepth(1);
    sectors->SetMinLeafSize(Vector3(0.1f, 0.1f, 0.1f));
    ASSERT_TRUE(sectors->Sectorize());
    ASSERT_EQ(sectors->GetSectorCount(), 3u);
    ASSERT_NE(sectors->GetSectorAt(0).iFirstChild, SceneSectorManager::kNoSector);
    ASSERT_EQ(left->GetSector(), leftToo->GetSector());
    ASSERT_NE(left->GetSector(), right->GetSector());
    outside->SetSector(SceneSectorManager::kNoSector);

    // Nothing selected: the two leaves, not the root.
    EXPECT_EQ(SectorDraws(), 2u);
    pEdition->ToggleObjectSelection(right);
    EXPECT_EQ(SectorDraws(), 1u);
    // Two selected objects in one sector draw it twice.
    pEdition->ClearObjectSelection(true);
    pEdition->ToggleObjectSelection(left);
    pEdition->ToggleObjectSelection(leftToo);
    EXPECT_EQ(SectorDraws(), 2u);
    pEdition->ClearObjectSelection(true);
    pEdition->ToggleObjectSelection(outside);
    EXPECT_EQ(SectorDraws(), 0u);

    // A selected chunk wins over the selected objects; chunks the terrain does not have
    // draw nothing.
    pEdition->ToggleObjectSelection(right);
    ASSERT_TRUE(pScene->CreateTerrain());
    for (int i = 0; i < 4; ++i)
    {
        uint32_t index = 0;
        ASSERT_TRUE(pScene->GetTerrain()->AddChunk(index));
        pScene->GetTerrain()->GetChunkAt(index)->GetObject()->SetSector(i == 2 ? 1 : SceneSectorManager::kNoSector);
    }
    pEdition->SetTerrainChunkSelected(2, true, false);
    EXPECT_EQ(SectorDraws(), 1u);
    pEdition->SetTerrainChunkSelected(1, true, false);
    EXPECT_EQ(SectorDraws(), 1u);
    pEdition->ClearTerrainChunkSelection();
    pEdition->SetTerrainChunkSelected(99, true, false);
    EXPECT_EQ(SectorDraws(), 0u);
    pEdition->SetTerrainChunkSelected(2, true, false);
    EXPECT_EQ(SectorDraws(), 1u);
    // The terrain gone, its chunks still listed: nothing.
    pScene->DestroyTerrain();
    EXPECT_EQ(SectorDraws(), 0u);

    // Sectors cleared: the selected object's index names none any more.
    pEdition->ClearTerrainChunkSelection();
    ASSERT_NE(right->GetSector(), SceneSectorManager::kNoSector);
    sectors->Clear();
    ASSERT_EQ(sectors->GetSectorCount(), 0u);
    EXPECT_EQ(SectorDraws(), 0u);

    // Without the display bit, nothing.
    ASSERT_TRUE(sectors->Sectorize());
    pEdition->SetDisplayFilter(0);
    EXPECT_EQ(SectorDraws(), 0u);
}

TEST_F(RendererEditionSectors, ABoxIsTranslucentAndSeenFromBothSides)
{
    // One sector exactly around a hidden triangle from (0, 0, 0) to (4, 2, 6).
    Object* span = Shape({{Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(4, 2, 6)}}, {Emissive(0xFFFFFFFF)}, Vector3());
    span->SetFlags(span->GetFlags() & ~Object::kFlagVisible);
    SceneSectorManager* sectors = pScene->GetSectorManager();
    sectors->SetMaxDepth(0);
    sectors->SetMinLeafSize(Vector3(1.0f, 1.0f, 1.0f));
    ASSERT_TRUE(sectors->Sectorize());
    ASSERT_EQ(sectors->GetSectorCount(), 1u);
    const Box& box = sectors->GetSectorAt(0).oBox;
    ASSERT_EQ(box.min, Vector3(0, 0, 0));
    ASSERT_EQ(box.max, Vector3(4, 2, 6));

    // 0x008000 (shown 0x00FF00) at opacity 51 over black, once per face in front of the
    // pixel.
    const int one = (0xFF * 51 + 127) / 255;
    const int two = one + (one * (255 - 51) + 127) / 255;
    Place(pCamera, Vector3(2.0f, 1.0f, 20.0f));
    Quarrion::Tests::RGBAImage frame = Frame();
    EXPECT_EQ(Around(frame, Vector3(2.0f, 1.0f, 6.0f), uint32_t(two) << 8, 3, 3), 49);
    EXPECT_EQ(Around(frame, Vector3(5.0f, 1.0f, 6.0f), 0x000000, 3, 0), 49);
    Place(pCamera, Vector3(2.0f, 1.0f, 3.0f));
    frame = Frame();
    EXPECT_EQ(CountColorAround(frame, uint32_t(one) << 8, kTargetWidth / 2, kTargetHeight / 2, 3, 3), 49);

    GFXMaterial* green = pManager->GetInternalMaterial(RendererEditionManager::kMaterialFlatGreen);
    EXPECT_EQ(green->GetOpacity(), 255);
    EXPECT_EQ(green->GetMaterialFlags() & GFXMaterial::kFlagDoubleSided, 0u);
    EXPECT_NE(green->GetMaterialFlags() & GFXMaterial::kFlagDepthWrite, 0u);
}

TEST_F(RendererEditionSceneHelper, BoundingSpheresAreThreeWorldCircles)
{
    Object* quad = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0x000000FF)}, Vector3());
    // A shape whose one triangle has no extent has a bounding sphere of radius 0.
    const Vector3 point(2.0f, 2.0f, 0.0f);
    Object* dummy = Shape({{point, point, point}}, {nullptr}, Vector3());
    ASSERT_GT(quad->GetBoundingSphere().radius, 1.0f);
    ASSERT_EQ(dummy->GetBoundingSphere().radius, 0.0f);
    Frame();
    EXPECT_EQ(DrawsOf([&] { return pManager->DrawObjectBoundingSphere(quad); }), 3u);
    EXPECT_EQ(DrawsOf([&] { return pManager->DrawObjectBoundingSphere(dummy); }), 0u);
    // The dummy still gets its twelve box lines.
    EXPECT_TRUE(pManager->DrawObjectBoundingBoxes(dummy));
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 12u);

    // Drawn for the selection: the circle facing the camera surrounds the quad.
    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterBoundingVolumes);
    pEdition->ToggleObjectSelection(quad);
    const Quarrion::Tests::RGBAImage frame = Frame();
    const float r = quad->GetBoundingSphere().radius;
    const uint32_t blue = Shown(0x000080);
    EXPECT_GT(Around(frame, Vector3(0.0f, r, 0.0f), blue, 2, 4), 0);
    EXPECT_GT(Around(frame, Vector3(-r, 0.0f, 0.0f), blue, 2, 4), 0);
    // The circles of the YZ and XZ planes are seen edge on, through the centre.
    EXPECT_GT(Around(frame, Vector3(0.0f, 0.0f, 0.0f), blue, 2, 4), 0);
    EXPECT_EQ(Around(frame, Vector3(0.4f * r, 0.4f * r, 0.0f), blue, 2, 4), 0);
}

TEST_F(RendererEditionSceneHelper, QueuesTheTwelveEdgesOfTheBoundingBox)
{
    Object* span = Shape({{Vector3(1, 2, 3), Vector3(11, 2, 3), Vector3(11, 22, 33)}}, {nullptr}, Vector3());
    ASSERT_EQ(span->GetBoundingBox().min, Vector3(1, 2, 3));
    ASSERT_EQ(span->GetBoundingBox().max, Vector3(11, 22, 33));
    EXPECT_TRUE(pManager->DrawObjectBoundingBoxes(span));
    // Corners named by the signs of their offsets along X, Y and Z.
    const auto corner = [](const char* signs) {
        return Vector3(signs[0] == '+' ? 11.0f : 1.0f, signs[1] == '+' ? 22.0f : 2.0f, signs[2] == '+' ? 33.0f : 3.0f);
    };
    const char* const edges[12][2] = {{"---", "+--"}, {"+--", "+-+"}, {"+-+", "--+"}, {"--+", "---"},
                                      {"-+-", "++-"}, {"++-", "+++"}, {"+++", "-++"}, {"-++", "-+-"},
                                      {"---", "-+-"}, {"+--", "++-"}, {"+-+", "+++"}, {"--+", "-++"}};
    const Array<Query>& queue = pManager->Get3DQueryQueue();
    ASSERT_EQ(queue.GetCount(), 12u);
    for (uint32_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ(queue[i].iKind, uint32_t(Query::k3DLine)) << i;
        EXPECT_EQ(queue[i].oSegment.vA, corner(edges[i][0])) << i;
        EXPECT_EQ(queue[i].oSegment.vB, corner(edges[i][1])) << i;
        EXPECT_EQ(queue[i].oSegment.pA, nullptr) << i;
        EXPECT_EQ(queue[i].oSegment.pB, nullptr) << i;
        EXPECT_EQ(queue[i].oColor.GetRGBA(), 0x008080FFu) << i;
    }
}

TEST_F(RendererEditionSceneHelper, TheTripodShowsTheWorldAxesInTheBottomLeftCorner)
{
    UseWhiteCellFont();
    Quarrion::Tests::RGBAImage frame = Frame();
    const int ox = PixelX(-0.9f), oy = PixelY(-0.9f);
    EXPECT_EQ(CountColorAround(frame, 0x000000, ox, oy, 20, 0), 41 * 41);

    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterBottomLeftAxis);
    frame = Frame();
    // The 2D offset of a unit step along an axis seen 35 units ahead, in pixels.
    const Vector3 origin = Project(Vector3(0.0f, 0.0f, 10.0f - 35.0f));
    const Vector3 xEnd = Project(Vector3(1.0f, 0.0f, -25.0f));
    const Vector3 yEnd = Project(Vector3(0.0f, 1.0f, -25.0f));
    ASSERT_NEAR(origin.x, kTargetWidth / 2, 0.01f);
    const float dx = xEnd.x - origin.x, dy = yEnd.y - origin.y;
    ASSERT_GT(dx, 6.0f);
    ASSERT_GT(dy, 6.0f);
    // X to the right in red, Y up in green, their labels half as far again; Z points at
    // the camera, so its line has no length and its label sits on the origin.
    // (The device shows 2D lines at half their doubled colour: judged by their hue.)
    const int red = 16, green = 8, blue = 0;
    EXPECT_GT(CountHue(frame, red, ox + int(dx * 0.5f), oy, 1), 0);
    EXPECT_GT(CountHue(frame, green, ox, oy + int(dy * 0.5f), 1), 0);
    EXPECT_GT(CountHue(frame, red, ox + int(dx * 1.5f), oy, 1), 0);
    EXPECT_GT(CountHue(frame, green, ox, oy + int(dy * 1.5f), 1), 0);
    EXPECT_GT(CountHue(frame, blue, ox, oy, 1), 0);
    EXPECT_EQ(CountHue(frame, red, ox - int(dx * 0.5f) - 2, oy, 1), 0);
    EXPECT_EQ(CountHue(frame, green, ox, oy - int(dy * 0.5f) - 2, 1), 0);
    EXPECT_EQ(CountHue(frame, blue, ox + int(dx), oy + int(dy), 2), 0);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
