#include "EngineCore/EditionLevel/RendererEditionTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

// What the editor pass sets up and in what order it draws: the device state it starts
// from, the order of its two queues, the records its helpers queue for boxes stored
// either way round and for the measure, and the information box's text size.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Query = RendererEditionManager::DrawQuery;

class RendererEditionPassState : public RendererEditionFixture
{
protected:
    // The editor pass run on its own over the last frame, and read back.
    Quarrion::Tests::RGBAImage PassOverLastFrame()
    {
        EXPECT_TRUE(pManager->Draw(pScene, pCamera));
        return Quarrion::Tests::ReadPixels(0, 0, kTargetWidth, kTargetHeight);
    }
    int AroundPoint(const Quarrion::Tests::RGBAImage& frame, const Vector3& point, uint32_t rgb, int radius = 2)
    {
        const Vector3 p = Project(point);
        return CountColorAround(frame, rgb, int(p.x), int(p.y), radius, 12);
    }
};

// Whatever opacity override a draw before the pass left on the device, the pass clears
// it first: its shapes are drawn at their own opacity.
TEST_F(RendererEditionPassState, ThePassClearsTheOpacityOverridesItFinds)
{
    struct Case
    {
        const char* pName;
        std::function<void(GFXDevice::InputDatas&)> fLeave;
    };
    const Case cases[] = {
        {"none", [](GFXDevice::InputDatas&) {}},
        {"no opacity, full weight",
         [](GFXDevice::InputDatas& inputs) {
             inputs.aOverriddenOpacity[0] = 0.0f;
             inputs.aOverriddenOpacity[1] = 1.0f;
         }},
        {"a tenth, full weight",
         [](GFXDevice::InputDatas& inputs) {
             inputs.aOverriddenOpacity[0] = 0.1f;
             inputs.aOverriddenOpacity[1] = 1.0f;
         }},
        {"threshold above every opacity",
         [](GFXDevice::InputDatas& inputs) {
             inputs.aOverriddenAlphaRef[0] = 1.0f;
             inputs.aOverriddenAlphaRef[1] = 1.0f;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pName);
        Frame();
        pManager->QueryDraw3DSphere(Vector3(), 1.0f, GFXColor(0xFF0000C0));
        GFXDevice::InputDatas& inputs = pDevice->GetDrawInputs();
        c.fLeave(inputs);
        const Quarrion::Tests::RGBAImage frame = PassOverLastFrame();
        // Red at 0xC0 over black, shown doubled.
        EXPECT_GT(AroundPoint(frame, Vector3(), 0xC00000), 20);
        for (const float* pair : {inputs.aOverriddenOpacity, inputs.aOverriddenAlphaRef})
        {
            EXPECT_EQ(pair[0], 0.0f);
            EXPECT_EQ(pair[1], 0.0f);
        }
    }
}

// A point light's box has the half side of its range: a negative scale makes its range
// negative and its box stored with minimum and maximum exchanged. Either way round the
// twelve edges are queued alike, from the box's true minimum.
TEST_F(RendererEditionPassState, ABoxStoredEitherWayRoundQueuesTheSameTwelveEdges)
{
    const char* const edges[12][2] = {{"---", "+--"}, {"+--", "+-+"}, {"+-+", "--+"}, {"--+", "---"},
                                      {"-+-", "++-"}, {"++-", "+++"}, {"+++", "-++"}, {"-++", "-+-"},
                                      {"---", "-+-"}, {"+--", "++-"}, {"+-+", "+++"}, {"--+", "-++"}};
    const Vector3 centre(6.0f, 12.0f, 18.0f);
    for (float scale : {5.0f, -5.0f})
    {
        SCOPED_TRACE(scale);
        Object* light = Create(Object::kTypeLight);
        light->GetLightAttributes()->SetType(ObjectLightAttributes::kLightTypePoint);
        Place(light, centre, scale);
        light->UpdateBoundingBox();
        const Box& box = light->GetBoundingBox();
        ASSERT_EQ(box.min.x < box.max.x, scale > 0.0f);
        const auto corner = [&](const char* signs) {
            return Vector3(signs[0] == '+' ? 11.0f : 1.0f, signs[1] == '+' ? 17.0f : 7.0f,
                           signs[2] == '+' ? 23.0f : 13.0f);
        };
        ASSERT_TRUE(pManager->DrawObjectBoundingBoxes(light));
        const Array<Query>& queue = pManager->Get3DQueryQueue();
        ASSERT_EQ(queue.GetCount(), 12u);
        for (uint32_t i = 0; i < 12; ++i)
        {
            EXPECT_EQ(queue[i].iKind, uint32_t(Query::k3DLine)) << i;
            EXPECT_TRUE(Near(queue[i].oSegment.vA, corner(edges[i][0]))) << i;
            EXPECT_TRUE(Near(queue[i].oSegment.vB, corner(edges[i][1]))) << i;
            EXPECT_EQ(queue[i].oColor.GetRGBA(), 0x008080FFu) << i;
        }
        // Drawn and emptied.
        Frame();
        light->SetFlags(light->GetFlags() & ~Object::kFlagVisible);
    }
}

// The measure's value is the distance between its two ends wherever the start lies.
TEST_F(RendererEditionPassState, TheMeasureShowsTheDistanceBetweenItsEnds)
{
    struct Case
    {
        Vector3 vStart, vEnd;
        const char* pText;
    };
    const Case cases[] = {
        {Vector3(0, 0, 0), Vector3(3, 4, 0), "5.00"},
        {Vector3(10, 20, 30), Vector3(13, 24, 30), "5.00"},
        {Vector3(-1, -1, -1), Vector3(1, 1, 1), "3.46"},
        {Vector3(7, 7, 7), Vector3(7, 7, 7), "0.00"},
        {Vector3(2, -3, 100), Vector3(0, 0, 0), "100.06"},
    };
    pEdition->SetMeasureMode(SceneEditionManager::kMeasureModeDistance);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pText);
        pEdition->SetMeasureDistanceStart(c.vStart);
        pEdition->SetMeasureDistanceEnd(c.vEnd);
        ASSERT_TRUE(pManager->DrawMeasureDistance(pScene));
        ASSERT_EQ(pManager->Get3DQueryQueue().GetCount(), 1u);
        ASSERT_EQ(pManager->Get2DQueryQueue().GetCount(), 1u);
        EXPECT_EQ(pManager->Get3DQueryQueue()[0].oSegment.vA, c.vStart);
        EXPECT_EQ(pManager->Get3DQueryQueue()[0].oSegment.vB, c.vEnd);
        char text[64];
        RendererEditionManager::FormatQueryText(pManager->Get2DQueryQueue()[0], text);
        EXPECT_EQ(std::string(text), c.pText);
        Frame();
    }
}

// The information box's text is 0.45 of the box's height (0.2 of the view, 48 rows of
// the window): the glyphs of the white-cell font are white cells of about 22 rows,
// centred in the box, whatever the text.
TEST_F(RendererEditionPassState, TheInformationBoxTextIsNearlyHalfTheBoxHigh)
{
    UseWhiteCellFont();
    pScene->SetBackgroundColor(GFXColor(0x808080FF));
    for (const char* text : {"W", "Info", "1234567"})
    {
        SCOPED_TRACE(text);
        pEdition->SetInfoBoxText(String(text));
        const Quarrion::Tests::RGBAImage frame = Frame();
        int rows = 0;
        int lowest = kTargetHeight, highest = -1;
        for (int y = PixelY(-0.85f); y <= PixelY(-0.55f); ++y)
            if (CountColor(frame, 0xFFFFFF, PixelX(-0.6f), y, PixelX(0.6f), y + 1, 0) > 0)
            {
                ++rows;
                lowest = std::min(lowest, y);
                highest = std::max(highest, y);
            }
        const float box = float(PixelY(-0.6f) - PixelY(-0.8f));
        EXPECT_NEAR(float(rows), 0.45f * box, 2.5f);
        EXPECT_EQ(highest - lowest + 1, rows);
        EXPECT_NEAR(float(lowest + highest) * 0.5f, float(PixelY(-0.7f)), 2.0f);
    }
}

// The 2D queue is drawn after the 3D queue, whatever the order of queuing: a 2D
// rectangle covers a 3D line (which no depth test hides) where they cross.
TEST_F(RendererEditionPassState, The2DQueueIsDrawnOverThe3DQueue)
{
    for (bool twoDimensionalFirst : {true, false})
    {
        SCOPED_TRACE(twoDimensionalFirst);
        const auto line = [this] {
            pManager->QueryDraw3DLine(Vector3(-3.0f, 0.0f, 0.0f), Vector3(3.0f, 0.0f, 0.0f), GFXColor(0x00FF00FF));
        };
        const auto rectangle = [this] {
            pManager->QueryDraw2DRectangle(Vector2(-0.1f, -0.1f), Vector2(0.1f, 0.1f), GFXColor(0x800000FF));
        };
        if (twoDimensionalFirst)
            rectangle();
        line();
        if (!twoDimensionalFirst)
            rectangle();
        const Quarrion::Tests::RGBAImage frame = Frame();
        // The rectangle shows red at 0x80, doubled; the line green outside it.
        EXPECT_EQ(CountColorAround(frame, 0xFF0000, PixelX(0.0f), PixelY(0.0f), 5, 4), 121);
        EXPECT_GT(AroundPoint(frame, Vector3(-2.0f, 0.0f, 0.0f), 0x00FF00), 0);
    }
}

// A circle queued around an object keeps a unit normal, or a zero one for a normal too
// short to have a direction, as the circle queued around a point does.
TEST_F(RendererEditionPassState, CircleNormalsAreQueuedAtUnitLengthForObjectsAndPoints)
{
    Object* centre = Create(Object::kTypeDummy);
    Place(centre, Vector3(1.0f, 2.0f, 3.0f));
    struct Case
    {
        Vector3 vNormal;
        Vector3 vQueued;
    };
    const Case cases[] = {
        {Vector3(0, 5, 0), Vector3(0, 1, 0)},         {Vector3(3, 0, 4), Vector3(0.6f, 0, 0.8f)},
        {Vector3(0, 0, -0.5f), Vector3(0, 0, -1)},    {Vector3(0, 0, 0), Vector3(0, 0, 0)},
        {Vector3(1e-6f, 0, 0), Vector3(0, 0, 0)},     {Vector3(2e-5f, 0, 0), Vector3(1, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.vNormal.x) + " " + std::to_string(c.vNormal.y) + " " +
                     std::to_string(c.vNormal.z));
        pManager->QueryDraw3DCircle(centre, c.vNormal, 2.0f, GFXColor(0xFFFFFFFF));
        pManager->QueryDraw3DCircle(Vector3(1.0f, 2.0f, 3.0f), c.vNormal, 2.0f, GFXColor(0xFFFFFFFF));
        const Array<Query>& queue = pManager->Get3DQueryQueue();
        ASSERT_EQ(queue.GetCount(), 2u);
        EXPECT_EQ(queue[0].oRound.pObject, centre);
        EXPECT_EQ(queue[1].oRound.pObject, nullptr);
        for (uint32_t i = 0; i < 2; ++i)
        {
            EXPECT_TRUE(Near(queue[i].oRound.vNormal, c.vQueued, 1e-5f)) << i;
            EXPECT_EQ(queue[i].oRound.fRadius, 2.0f) << i;
        }
        Frame();
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
