#include "EngineCore/EditionLevel/RendererEditionTestSupport.h"
#include "EngineCore/EditionLevel/SceneEditionManagerTestAccess.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(CountOverQuad(frame, 0, 0x218851), 0);
    EXPECT_EQ(CountOverQuad(frame, 1, 0x218851), 0);
    EXPECT_GT(CountOverQuad(frame, 2, 0x218851), 20);

    // Greyed: 0x444444 at alpha 0x44 over the quads' 0x202020, the same on all three.
    pEdition->SetSelectionGrayed(true);
    frame = Frame();
    const int alpha = 0x44;
    const uint32_t blended = uint32_t((0x44 * alpha + 0x20 * (255 - alpha) + 127) / 255) * 0x010101u;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(CountOverQuad(frame, i, 0xFFFFFF), 0) << i;
        EXPECT_EQ(CountOverQuad(frame, i, 0x218851), 0) << i;
        EXPECT_GT(CountOverQuad(frame, i, blended, 2), 20) << i;
        EXPECT_EQ(CountOverQuad(frame, i, 0x444444, 3), 0) << i;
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
        return calls.Count(Quarrion::Tests::Call("glClear", 0x100u | 0x400u));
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
        SceneEditionManagerTestAccess::SetTool(*pEdition, c.eMode, 0);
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
