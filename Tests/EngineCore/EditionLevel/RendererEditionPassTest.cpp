#include "EngineCore/EditionLevel/RendererEditionTestSupport.h"
#include "EngineCore/EditionLevel/SceneEditionManagerTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The editor pass drawn by the renderer and read back: the display mode gate, the
// selection highlight and the depth clear made for the transform tool.
namespace Quarrion::EngineCore::Tests
{
namespace
{

class RendererEditionPass : public RendererEditionFixture
{
protected:
    // Three dark grey quads side by side, left to right.
    std::vector<Object*> ThreeQuads()
    {
        std::vector<Object*> quads;
        for (float x : {-3.0f, 0.0f, 3.0f})
            quads.push_back(Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0x202020FF)},
                                  Vector3(x, 0.0f, 0.0f)));
        return quads;
    }
    // Pixels near the colour over the window columns of quad i of ThreeQuads.
    int CountOverQuad(const Quarrion::Tests::RGBAImage& frame, int quad, uint32_t rgb, int tolerance = 12)
    {
        const float x = -3.0f + 3.0f * float(quad);
        const Vector3 low = Project(Vector3(x - 1.2f, -1.2f, 0.0f));
        const Vector3 high = Project(Vector3(x + 1.2f, 1.2f, 0.0f));
        return CountColor(frame, rgb, int(low.x), int(low.y), int(high.x), int(high.y), tolerance);
    }
};

TEST_F(RendererEditionPass, DisplayModeThreeDrawsNothingAndKeepsTheQueues)
{
    pRenderer->SetDisplayMode(Renderer::kDisplayModeNoHelpers);
    pManager->QueryDraw3DLine(Vector3(-3.0f, 0.0f, 0.0f), Vector3(3.0f, 0.0f, 0.0f), GFXColor(0xFF0000FF));
    Quarrion::Tests::RGBAImage frame = Frame();
    const Vector3 middle = Project(Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(CountColorAround(frame, 0xFF0000, int(middle.x), int(middle.y), 3), 0);
    EXPECT_FALSE(pManager->Draw(pScene, pCamera));
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 1u);

    pRenderer->SetDisplayMode(Renderer::kDisplayModeNormal);
    frame = Frame();
    EXPECT_GT(CountColorAround(frame, 0xFF0000, int(middle.x), int(middle.y), 3), 0);
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);
    EXPECT_EQ(pManager->GetCurrentScene(), pScene);
}

TEST_F(RendererEditionPass, HighlightsTheSelectionAndTheLastSelectedObject)
{
    const std::vector<Object*> quads = ThreeQuads();
    // Nothing selected: no highlight.
    Quarrion::Tests::RGBAImage frame = Frame();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(CountOverQuad(frame, i, 0xFFFFFF), 0) << i;
        EXPECT_EQ(CountOverQuad(frame, i, 0x218851), 0) << i;
    }

    for (Object* quad : quads)
        pEdition->ToggleObjectSelection(quad);
    ASSERT_EQ(pEdition->GetLastSelectedObject(Object::kTypeAny, false), quads[2]);
    frame = Frame();
    EXPECT_GT(CountOverQuad(frame, 0, 0xFFFFFF), 20);
    EXPECT_GT(CountOverQuad(frame, 1, 0xFFFFFF), 20);
    EXPECT_EQ(CountOverQuad(frame, 2, 0xFFFFFF), 0);
    // 3D colours show doubled, as 2D ones do.
    const uint32_t green = Shown(0x218851);
    EXPECT_EQ(CountOverQuad(frame, 0, green), 0);
    EXPECT_EQ(CountOverQuad(frame, 1, green), 0);
    EXPECT_GT(CountOverQuad(frame, 2, green), 20);

    // Greyed: 0x444444 (shown 0x888888) at alpha 0x44 over the quads' 0x202020 (shown
    // 0x404040), the same on all three; the diagonal both triangles share is blended
    // twice.
    pEdition->SetSelectionGrayed(true);
    frame = Frame();
    const int alpha = 0x44;
    const uint32_t once = uint32_t((0x88 * alpha + 0x40 * (255 - alpha) + 127) / 255);
    const uint32_t twice = uint32_t((0x88 * alpha + once * (255 - alpha) + 127) / 255);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(CountOverQuad(frame, i, 0xFFFFFF), 0) << i;
        EXPECT_EQ(CountOverQuad(frame, i, green), 0) << i;
        EXPECT_GT(CountOverQuad(frame, i, once * 0x010101u, 2) + CountOverQuad(frame, i, twice * 0x010101u, 2), 20)
            << i;
        EXPECT_EQ(CountOverQuad(frame, i, 0x888888, 3), 0) << i;
    }
}

TEST_F(RendererEditionPass, ThePreviewObjectIsShadedInDullRed)
{
    Object* quad = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0x000000FF)}, Vector3());
    ASSERT_TRUE(MeshOf(quad)->ComputeNormals());
    pEdition->ToggleObjectSelection(quad);
    pEdition->SetSelectionFilter(SceneEditionManager::kSelectionFilterMeshFaces);
    ASSERT_NE(pEdition->GetTemporaryPreviewObject(), nullptr);
    Quarrion::Tests::RGBAImage frame = Frame();
    const Vector3 inside = Project(Vector3(0.4f, -0.4f, 0.0f));
    EXPECT_EQ(RGB(frame, int(inside.x), int(inside.y)), 0x000000u);

    // The selected faces fill the preview's mesh: it covers the quad in 0x804040, lit by
    // the default light from above the camera's left (0.816 of the diffuse on a face
    // towards the camera) over an ambient of 0x302020 on the grey material ambient,
    // shown doubled.
    SceneEditionManagerTestAccess::SetPickedMeshSubset(*pEdition, 0);
    pEdition->ToggleObjectFaceSelection(0, 0);
    pEdition->ToggleObjectFaceSelection(0, 1);
    frame = Frame();
    const uint32_t expected = Shown((uint32_t(0x80 * 0.816f + 0x18) << 16) | (uint32_t(0x40 * 0.816f + 0x10) << 8) |
                                    uint32_t(0x40 * 0.816f + 0x10));
    for (const Vector3& point : {Vector3(0.4f, -0.4f, 0.0f), Vector3(-0.4f, 0.4f, 0.0f)})
    {
        const Vector3 p = Project(point);
        EXPECT_LE(ColorDistance(RGB(frame, int(p.x), int(p.y)), expected), 12)
            << std::hex << RGB(frame, int(p.x), int(p.y)) << " for " << expected;
    }
}

class RendererEditionToolClear : public RendererEditionPass
{
};

TEST_F(RendererEditionToolClear, ClearsDepthExactlyWhenAToolIsDrawn)
{
    Object* shape = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0x404040FF)}, Vector3());
    // The renderer's own clear of the target takes the colour as well: a clear of depth
    // and stencil alone is the tool's.
    const auto clears = [this] {
        Quarrion::Tests::GLCallRecorder calls;
        EXPECT_TRUE(pRenderer->Draw(pScene, true));
        const std::vector<std::string> clears = calls.CallsOf("glClear");
        return std::count(clears.begin(), clears.end(),
                          Quarrion::Tests::Call("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)));
    };
    struct Case
    {
        const char* pName;
        SceneEditionManager::SelectionFilter eFilter;
        SceneEditionManager::ToolMode eMode;
        bool bSelectShape;
        bool bSelectCamera;
        bool bTerrain;
        bool bRoadPoint;
        size_t iClears;
    };
    using SEM = SceneEditionManager;
    const Case cases[] = {
        {"nothing selected", SEM::kSelectionFilterAll, SEM::kToolModeTranslation, false, false, false, false, 0},
        {"a shape", SEM::kSelectionFilterAll, SEM::kToolModeTranslation, true, false, false, false, 1},
        {"a shape, no tool mode", SEM::kSelectionFilterAll, SEM::kToolModeNone, true, false, false, false, 1},
        {"a shape, rotation", SEM::kSelectionFilterShapes, SEM::kToolModeRotation, true, false, false, false, 1},
        {"the active camera last", SEM::kSelectionFilterAll, SEM::kToolModeTranslation, true, true, false, false, 0},
        {"terrain chunks", SEM::kSelectionFilterTerrainChunks, SEM::kToolModeTranslation, true, false, false, false,
         0},
        {"road point, no terrain", SEM::kSelectionFilterRoadPoints, SEM::kToolModeTranslation, false, false, false,
         true, 0},
        {"terrain, no road point", SEM::kSelectionFilterRoadPoints, SEM::kToolModeTranslation, false, false, true,
         false, 0},
        {"road point", SEM::kSelectionFilterRoadPoints, SEM::kToolModeTranslation, false, false, true, true, 1},
        {"road point, no tool mode", SEM::kSelectionFilterRoadPoints, SEM::kToolModeNone, false, false, true, true,
         1},
    };
    for (const Case& c : cases)
    {
        pEdition->SetSelectionFilter(c.eFilter);
        pEdition->ClearObjectSelection(true);
        pEdition->ClearTerrainRoadPointSelection();
        if (c.bTerrain && !pScene->GetTerrain())
            ASSERT_TRUE(pScene->CreateTerrain());
        else if (!c.bTerrain)
            pScene->DestroyTerrain();
        pEdition->SetToolMode(c.eMode);
        if (c.bSelectShape)
            pEdition->ToggleObjectSelection(shape);
        if (c.bSelectCamera)
            pEdition->ToggleObjectSelection(pCamera);
        if (c.bRoadPoint)
            pEdition->SetTerrainRoadPointSelected(pEdition->EncodeTerrainRoadPoint(0, 0, 0), true);
        EXPECT_EQ(clears(), c.iClears) << c.pName;
    }
    pScene->DestroyTerrain();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
