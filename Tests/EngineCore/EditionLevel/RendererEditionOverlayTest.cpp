/*
 * Checks what the editor renderer adds to a frame, at three levels: the GL calls one draw issues,
 * the records a draw leaves in the 2D and 3D queues, and the pixels of a rendered frame. Each test
 * sets a mode or filter on the edition manager, then either calls one draw method directly and
 * reads its result, or renders a whole frame and counts colours. Queue tests must read the records
 * before the next rendered frame, because rendering draws the queues and empties them. Several
 * tests first run with the mode or text unset, so that what appears later can be put down to that
 * setting.
 */
#include "EngineCore/EditionLevel/RendererEditionTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The editor's overlays: the navigation mesh's point batches, the tags, the measure and
// paint tools as queued records, and the 2D frames drawn at once.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Query = RendererEditionManager::DrawQuery;
using Node = SceneNavigationManager::Node;
// A point batch: its point size and its point count.
using Batch = std::pair<int, int>;

class RendererEditionOverlay : public RendererEditionFixture
{
protected:
    // Appends nodes that share the same flags and selection. The x position follows the running
    // node count modulo 16, so nodes spread from 0.0 to 1.5 and then overlap; batch counts do not
    // depend on position. The first node after a clear lands on the origin.
    void AddNodes(uint32_t count, uint16_t flags, uint8_t selection)
    {
        SceneNavigationManager* navigation = pScene->GetNavigationManager();
        ASSERT_NE(navigation, nullptr);
        for (uint32_t i = 0; i < count; ++i)
        {
            Node node;
            node.iFlags = flags;
            node.iSelectionFlags = selection;
            node.vPosition = Vector3(float(navigation->GetNodeCount() % 16) * 0.1f, 0.0f, 0.0f);
            navigation->GetNodes().Add(node);
        }
    }
    // The point batches DrawNavMesh issues, read from the GL calls.
    std::vector<Batch> NavMeshBatches()
    {
        Quarrion::Tests::GLCallRecorder calls;
        EXPECT_TRUE(pManager->DrawNavMesh(pScene));
        std::vector<Batch> batches;
        int size = 0;
        bool open = false;
        for (const std::string& call : calls.Calls())
        {
            // The prefix is 12 characters long, so the rest starts with the number, and stoi stops
            // at the first character that is not part of an integer. The size is kept until the
            // next glPointSize, because one size can serve several glBegin blocks.
            if (call.rfind("glPointSize(", 0) == 0)
                size = std::stoi(call.substr(12));
            else if (call.rfind("glBegin(", 0) == 0)
            {
                // A batch is recorded as soon as it begins, so a pass that takes no node still
                // shows up as a pair with a count of 0.
                batches.push_back({size, 0});
                open = true;
            }
            else if (call.rfind("glVertex3f(", 0) == 0 && open)
                ++batches.back().second;
            else if (call == "glEnd()")
                open = false;
        }
        return batches;
    }
};

TEST_F(RendererEditionOverlay, NavigationNodesAreDrawnInBatchesOfSixtyFourPerPass)
{
    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterNavigation);
    // No nodes: no batch at all.
    EXPECT_TRUE(NavMeshBatches().empty());

    AddNodes(130, 0, 0);
    // Five passes in order, with sizes 5, 7, 3, 3 and 5. Plain nodes belong to the fourth, where
    // 130 splits into 64 + 64 + 2; the other four passes each issue one empty batch.
    EXPECT_EQ(NavMeshBatches(), (std::vector<Batch>{{5, 0}, {7, 0}, {3, 0}, {3, 64}, {3, 64}, {3, 2}, {5, 0}}));

    pScene->GetNavigationManager()->Clear();
    AddNodes(64, 0, SceneEditionManager::kNavigationNodeSelectedMark);
    // Exactly 64 nodes fill one batch and leave no empty batch behind it.
    EXPECT_EQ(NavMeshBatches(), (std::vector<Batch>{{5, 64}, {7, 0}, {3, 0}, {3, 0}, {5, 0}}));
    AddNodes(1, 0, 0);
    // The full batch is closed when a further node is visited, even one the pass does not take:
    // the 65th node is not selected, yet the first pass now ends with an empty second batch. That
    // node is then counted in the fourth pass.
    EXPECT_EQ(NavMeshBatches(), (std::vector<Batch>{{5, 64}, {5, 0}, {7, 0}, {3, 0}, {3, 1}, {5, 0}}));

    // Each node in the first pass that takes it.
    pScene->GetNavigationManager()->Clear();
    AddNodes(1, SceneNavigationManager::kNodeFlagBorder, 0);
    AddNodes(1, SceneNavigationManager::kNodeFlagDisabled | SceneNavigationManager::kNodeFlagBorder, 0);
    AddNodes(1, SceneNavigationManager::kNodeFlagOccupied | SceneNavigationManager::kNodeFlagDisabled, 0);
    AddNodes(1, SceneNavigationManager::kNodeFlagOccupied, SceneEditionManager::kNavigationNodeSelectedMark);
    // The selected node goes to the first pass although it is occupied. The occupied and disabled
    // node goes to the size 7 pass, the disabled border node to the first size 3 pass, and the
    // pure border node to the last. Nothing is left for the plain pass, and no node is counted
    // twice.
    EXPECT_EQ(NavMeshBatches(), (std::vector<Batch>{{5, 1}, {7, 1}, {3, 1}, {3, 0}, {5, 1}}));

    // Without its display bit, nothing.
    pEdition->SetDisplayFilter(0);
    EXPECT_TRUE(NavMeshBatches().empty());
}

TEST_F(RendererEditionOverlay, ASelectedDisabledNodeIsRed)
{
    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterNavigation);
    AddNodes(1, SceneNavigationManager::kNodeFlagDisabled, SceneEditionManager::kNavigationNodeSelectedMark);
    const Quarrion::Tests::RGBAImage frame = Frame();
    const Vector3 p = Project(Vector3(0.0f, 0.0f, 0.0f));
    // Selection wins over the disabled state. A size 5 point covers about 25 pixels of the 7 by 7
    // window, so the minimum of 16 leaves room for rasterisation differences.
    EXPECT_GE(CountColorAround(frame, 0xFF0000, int(p.x), int(p.y), 3), 16);
    EXPECT_EQ(CountColorAround(frame, 0x404040, int(p.x), int(p.y), 3), 0);
}

TEST_F(RendererEditionOverlay, TagsAreQueuedForVisibleObjectsInView)
{
    pEdition->SetDisplayFilter(SceneEditionManager::kDisplayFilterShapes);
    const std::vector<Vector3> quad = FacingQuad(-0.5f, -0.5f, 0.5f, 0.5f);
    Object* near = Shape({quad}, {Emissive(0xFFFFFFFF)}, Vector3(1.0f, 1.0f, 0.0f));
    Object* left = Shape({quad}, {Emissive(0xFFFFFFFF)}, Vector3(-2.0f, -1.0f, 0.0f));
    Object* behind = Shape({quad}, {Emissive(0xFFFFFFFF)}, Vector3(0.0f, 0.0f, 20.0f));
    Object* hidden = Shape({quad}, {Emissive(0xFFFFFFFF)}, Vector3(0.0f, 1.0f, 0.0f));
    hidden->SetFlags(hidden->GetFlags() & ~Object::kFlagVisible);
    ASSERT_TRUE(pScene->AddObjectTag(String("alpha"), near->GetID()));
    ASSERT_TRUE(pScene->AddObjectTag(String("b"), left->GetID()));
    ASSERT_TRUE(pScene->AddObjectTag(String("behind"), behind->GetID()));
    ASSERT_TRUE(pScene->AddObjectTag(String("hidden"), hidden->GetID()));
    Frame();
    // The tag table and its objects read by the same index.
    for (uint32_t i = 0; i < pScene->GetObjectTagCount(); ++i)
        EXPECT_EQ(pScene->GetTaggedObject(pScene->GetObjectTagAt(i)), pScene->GetObjectTagObjectAt(i)) << i;

    // The result is false even though two tags are queued, so it cannot be used to tell whether
    // anything was drawn; the queue is what counts.
    EXPECT_FALSE(pManager->DrawObjectTags(pScene));
    const Array<Query>& queue = pManager->Get2DQueryQueue();
    ASSERT_EQ(queue.GetCount(), 2u);
    // The queue order is not the order of adding: "alpha" was added before "b" but comes after it.
    const std::pair<Object*, const char*> expected[] = {{left, "b"}, {near, "alpha"}};
    for (uint32_t i = 0; i < 2; ++i)
    {
        const Query& query = queue[i];
        EXPECT_EQ(query.iKind, uint32_t(Query::k2DText));
        EXPECT_EQ(std::string(query.oLabel.pText), expected[i].second);
        // The record points at the tag's own characters in the tag table.
        const char* own = nullptr;
        for (uint32_t j = 0; j < pScene->GetObjectTagCount(); ++j)
            if (pScene->GetObjectTagObjectAt(j) == expected[i].first)
                own = pScene->GetObjectTagAt(j).GetBuffer();
        // Compares pointers, not text. The record holds no copy, so the tag table must keep these
        // characters in place until the queue has been drawn.
        EXPECT_EQ(query.oLabel.pText, own);
        const Vector3 window = Project(expected[i].first->GetBoundingBox().GetCenter());
        // Window pixels are mapped to the -1 to 1 range of the view: the middle of the window
        // gives 0 and its far edge gives 1.
        EXPECT_NEAR(query.oLabel.vPosition.x, window.x / kTargetWidth * 2.0f - 1.0f, 1e-4f);
        EXPECT_NEAR(query.oLabel.vPosition.y, window.y / kTargetHeight * 2.0f - 1.0f, 1e-4f);
        EXPECT_EQ(query.oLabel.fSize, 0.03f);
        EXPECT_EQ(query.oColor.GetRGBA(), 0xFFFFFFFFu);
    }
    // Without an active camera no tag is placed.
    Frame();
    // The frame just rendered emptied the two earlier records, so a count of 0 below means that
    // this call queued nothing.
    pScene->SetActiveCamera(nullptr);
    EXPECT_FALSE(pManager->DrawObjectTags(pScene));
    EXPECT_EQ(pManager->Get2DQueryQueue().GetCount(), 0u);
    pScene->SetActiveCamera(pCamera);
}

TEST_F(RendererEditionOverlay, TheMeasureShowsItsSegmentAndLength)
{
    EXPECT_TRUE(pManager->DrawMeasureDistance(pScene));
    // With no measure mode set, the call succeeds and queues nothing.
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount() + pManager->Get2DQueryQueue().GetCount(), 0u);
    pEdition->SetMeasureMode(SceneEditionManager::kMeasureModeDistance);
    pEdition->SetMeasureDistanceStart(Vector3(0.0f, 0.0f, 0.0f));
    pEdition->SetMeasureDistanceEnd(Vector3(3.0f, 4.0f, 0.0f));
    EXPECT_TRUE(pManager->DrawMeasureDistance(pScene));
    ASSERT_EQ(pManager->Get3DQueryQueue().GetCount(), 1u);
    ASSERT_EQ(pManager->Get2DQueryQueue().GetCount(), 1u);
    const Query& line = pManager->Get3DQueryQueue()[0];
    EXPECT_EQ(line.iKind, uint32_t(Query::k3DLine));
    EXPECT_EQ(line.oSegment.vB, Vector3(3.0f, 4.0f, 0.0f));
    EXPECT_EQ(line.oColor.GetRGBA(), 0x808022FFu);
    const Query& value = pManager->Get2DQueryQueue()[0];
    EXPECT_EQ(value.iKind, uint32_t(Query::k2DValueFloat));
    EXPECT_EQ(value.oLabel.vPosition.x, 0.0f);
    EXPECT_EQ(value.oLabel.vPosition.y, -0.75f);
    EXPECT_EQ(value.oLabel.fSize, 0.05f);
    EXPECT_EQ(value.oColor.GetRGBA(), 0x808022FFu);
    char text[64];
    RendererEditionManager::FormatQueryText(value, text);
    // The ends are 3 and 4 apart on two axes, so the length is the square root of 9 + 16, printed
    // with two decimals.
    EXPECT_EQ(std::string(text), "5.00");
}

TEST_F(RendererEditionOverlay, ThePaintToolQueuesItsBrushOrItsCircles)
{
    pEdition->SetPaintMode(SceneEditionManager::kPaintModeCircles2);
    for (int i = 0; i < 16; ++i)
        pEdition->AddPaintBrushInnerCircleVertex(Vector3(float(i), 0.0f, 0.0f));
    // Two outer vertices do not make a circle that is drawn: the count below stays at the 16
    // segments of the inner one.
    pEdition->AddPaintBrushOuterCircleVertex(Vector3(0.0f, 1.0f, 0.0f));
    pEdition->AddPaintBrushOuterCircleVertex(Vector3(0.0f, 2.0f, 0.0f));
    EXPECT_TRUE(pManager->DrawPaintTool(pScene));
    const Array<Query>& queue = pManager->Get3DQueryQueue();
    ASSERT_EQ(queue.GetCount(), 16u);
    for (uint32_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ(queue[i].oSegment.vA, Vector3(float(i), 0.0f, 0.0f)) << i;
        // The modulo closes the loop, so segment 15 runs from vertex 15 back to vertex 0.
        EXPECT_EQ(queue[i].oSegment.vB, Vector3(float((i + 1) % 16), 0.0f, 0.0f)) << i;
        EXPECT_EQ(queue[i].oColor.GetRGBA(), 0x808022FFu);
    }
    Frame();

    pEdition->SetPaintMode(SceneEditionManager::kPaintModeBrush);
    pEdition->SetPaintBrushPosition(Vector3(1.0f, 2.0f, 3.0f));
    pEdition->SetPaintBrushNormal(Vector3(0.0f, 2.0f, 0.0f));
    pEdition->SetPaintBrushSize(4.0f);
    EXPECT_TRUE(pManager->DrawPaintTool(pScene));
    // The queue is a reference to the manager's own array, so it shows the new records without
    // being fetched again. The earlier 16 are gone because a frame was rendered in between.
    ASSERT_EQ(queue.GetCount(), 2u);
    EXPECT_EQ(queue[0].iKind, uint32_t(Query::k3DSphere));
    EXPECT_EQ(queue[0].oRound.vCentre, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(queue[0].oRound.fRadius, 4.0f);
    EXPECT_EQ(queue[0].oColor.GetRGBA(), 0x80802244u);
    EXPECT_EQ(queue[1].iKind, uint32_t(Query::k3DCircle));
    // The normal was given with length 2 and is queued at unit length, while the radius keeps the
    // brush size of 4.
    EXPECT_EQ(queue[1].oRound.vNormal, Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(queue[1].oRound.fRadius, 4.0f);
    EXPECT_EQ(queue[1].oColor.GetRGBA(), 0x808022FFu);
    Frame();

    for (SceneEditionManager::PaintMode mode : {SceneEditionManager::kPaintModeSplat, SceneEditionManager::kPaintModeNone})
    {
        pEdition->SetPaintMode(mode);
        EXPECT_TRUE(pManager->DrawPaintTool(pScene));
        // These modes queue nothing, yet the call still reports success.
        EXPECT_EQ(queue.GetCount(), 0u) << mode;
    }
}

TEST_F(RendererEditionOverlay, TheSelectionRectangleIsATranslucentFillWithALightBorder)
{
    pEdition->SetRectangleSelectionStart(Vector2(-0.5f, -0.5f));
    pEdition->SetRectangleSelectionEnd(Vector2(0.5f, 0.5f));
    Quarrion::Tests::RGBAImage frame = Frame();
    // The two corners alone draw nothing; the rectangle also needs its selection mode.
    EXPECT_EQ(CountColor(frame, 0x000000, 0, 0, kTargetWidth, kTargetHeight, 0), kTargetWidth * kTargetHeight);

    pEdition->SetSelectionMode(SceneEditionManager::kSelectionModeRectangle);
    frame = Frame();
    // 2D colours count double: the fill is 0x444444 at alpha 0x44 over black; the
    // border is drawn light grey (the device shows its lines at half the doubled
    // colour, 0x808080 here), the background's black outside.
    const uint32_t fill = uint32_t((0x44 * 0x44 + 127) / 255) * 0x010101u;
    EXPECT_EQ(CountColorAround(frame, fill, PixelX(0.0f), PixelY(0.0f), 10, 2), 21 * 21);
    const uint32_t light = 0xB0B0B0;
    // The tolerance of 0x50 around 0xB0 accepts greys from 0x60 up, which takes in the 0x80 border
    // and leaves out the 0x12 fill. The strip is five columns wide, so the line may land a pixel
    // or two off the computed edge.
    EXPECT_GT(CountColor(frame, light, PixelX(-0.5f) - 2, PixelY(-0.4f), PixelX(-0.5f) + 3, PixelY(0.4f), 0x50), 150);
    EXPECT_GT(CountColor(frame, light, PixelX(-0.4f), PixelY(0.5f) - 2, PixelX(0.4f), PixelY(0.5f) + 3, 0x50), 200);
    // The same count over the inside must be zero, so the light pixels belong to the edges and not
    // to the fill.
    EXPECT_EQ(CountColor(frame, light, PixelX(-0.4f), PixelY(-0.4f), PixelX(0.4f), PixelY(0.4f), 0x50), 0);
    EXPECT_EQ(CountColorAround(frame, 0x000000, PixelX(0.0f), PixelY(0.7f), 5, 0), 11 * 11);
}

TEST_F(RendererEditionOverlay, TheInformationBoxShowsItsText)
{
    UseWhiteCellFont();
    pScene->SetBackgroundColor(GFXColor(0x808080FF));
    Quarrion::Tests::RGBAImage frame = Frame();
    // Without a text there is no box: the place where it will appear still shows the plain
    // background.
    EXPECT_EQ(CountColorAround(frame, 0x808080, PixelX(0.0f), PixelY(-0.7f), 20, 0), 41 * 41);

    static const char letter[] = "W";
    pEdition->SetInfoBoxText(String(letter));
    frame = Frame();
    // The letter's cell in the middle, the box half darkening the grey around it, the
    // view's grey outside.
    EXPECT_EQ(CountColorAround(frame, 0xFFFFFF, PixelX(0.0f), PixelY(-0.7f), 2, 0), 25);
    // Sampled beside the single letter but still inside the box, where half of 0x80 gives 0x40.
    // The last two samples lie above and below the box and bound its height.
    EXPECT_EQ(CountColorAround(frame, 0x404040, PixelX(0.4f), PixelY(-0.7f), 3, 2), 49);
    EXPECT_EQ(CountColorAround(frame, 0x808080, PixelX(0.0f), PixelY(-0.5f), 3, 0), 49);
    EXPECT_EQ(CountColorAround(frame, 0x808080, PixelX(0.0f), PixelY(-0.9f), 3, 0), 49);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
