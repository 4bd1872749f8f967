/*
 * Shapes are queued on the manager, one frame is rendered and read back, and pixels near projected
 * world points or 2D positions are counted by colour. A drawn frame empties both query queues, so
 * a shape appears in one picture and must be queued again for the next. The material test bypasses
 * the queues: a prepare-draw callback hands records straight to ProcessDrawQuery during the pass
 * and samples the shared query material after each. Checks of absence are paired with checks of
 * presence or a reference frame, so that an empty picture does not pass by accident.
 */
#include "EngineCore/EditionLevel/RendererEditionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// Queued debug shapes as the editor pass draws them, read back from the window.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Query = RendererEditionManager::DrawQuery;

class RendererEditionQueryDraw : public RendererEditionFixture
{
protected:
    // Pixels of the colour around the window position of a world point.
    int Around(const Quarrion::Tests::RGBAImage& frame, const Vector3& point, uint32_t rgb, int radius = 1,
               int tolerance = 8)
    {
        // The projected position is truncated to a whole pixel, and the radius then spans a square
        // of side 2 * radius + 1: the default 1 looks at 9 pixels, 3 at 49. This absorbs rounding
        // on lines that are thin on screen.
        const Vector3 p = Project(point);
        return CountColorAround(frame, rgb, int(p.x), int(p.y), radius, tolerance);
    }
};

TEST_F(RendererEditionQueryDraw, LinesAreDrawnOverTheSceneWhileShapesAreDepthTested)
{
    // The blue quad stands at z = 0 and all three queued shapes at z = -2, further from the
    // camera. The line and the first sphere pass behind it; the second sphere, at x = -3, is clear
    // of it and shows that spheres do get drawn.
    Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0x0000FFFF)}, Vector3());
    pManager->QueryDraw3DLine(Vector3(-3.0f, 0.0f, -2.0f), Vector3(3.0f, 0.0f, -2.0f), GFXColor(0xFF0000FF));
    pManager->QueryDraw3DSphere(Vector3(0.0f, 0.5f, -2.0f), 0.3f, GFXColor(0x00FF00FF));
    pManager->QueryDraw3DSphere(Vector3(-3.0f, 2.0f, -2.0f), 0.5f, GFXColor(0x00FF00FF));
    const Quarrion::Tests::RGBAImage frame = Frame();
    EXPECT_GT(Around(frame, Vector3(0.0f, 0.0f, -2.0f), 0xFF0000), 0);
    EXPECT_GT(Around(frame, Vector3(-2.5f, 0.0f, -2.0f), 0xFF0000), 0);
    EXPECT_EQ(Around(frame, Vector3(0.0f, 0.5f, -2.0f), 0x00FF00, 3), 0);
    // More than 40 of the 49 pixels must be the quad's blue, so the missing green means the sphere
    // is covered and not that the probe looked beside the quad.
    EXPECT_GT(Around(frame, Vector3(0.0f, 0.5f, -2.0f), 0x0000FF, 3), 40);
    EXPECT_GT(Around(frame, Vector3(-3.0f, 2.0f, -2.0f), 0x00FF00, 3), 40);
}

TEST_F(RendererEditionQueryDraw, TheColoursAlphaIsTheShapesOpacity)
{
    // Alpha 0x80 is 128 of 255, so red blended over the black background gives 255 * 128 / 255 =
    // 128, which is 0x80. Full red is 127 away from that, well outside the tolerance of 60 used to
    // rule it out.
    pManager->QueryDraw3DLine(Vector3(-3.0f, 0.0f, 0.0f), Vector3(3.0f, 0.0f, 0.0f), GFXColor(0xFF000080));
    const Quarrion::Tests::RGBAImage frame = Frame();
    EXPECT_GT(Around(frame, Vector3(0.0f, 0.0f, 0.0f), 0x800000, 1, 2), 0);
    EXPECT_EQ(Around(frame, Vector3(0.0f, 0.0f, 0.0f), 0xFF0000, 2, 60), 0);
}

TEST_F(RendererEditionQueryDraw, DrawsBoxesCornersAndCylinders)
{
    struct Case
    {
        const char* pName;
        std::function<void(RendererEditionManager&)> oQueue;
        std::vector<Vector3> aCovered;
        std::vector<Vector3> aEmpty;
    };
    const GFXColor green(0x00FF00FF);
    // The camera looks along -Z, so the boxes are probed on their near face at z = 1. The corner
    // variant must leave the middle of the face and of its top edge empty. The cylinder runs along
    // X with radius 0.5: y = 0.4 is inside its outline, y = 0.8 outside, and x = 2.6 lies past its
    // end at 2.
    const std::vector<Case> cases = {
        {"box", [&](RendererEditionManager& m) { m.QueryDraw3DAABox(Vector3(-1, -1, -1), Vector3(1, 1, 1), green); },
         {Vector3(0, 0, 1), Vector3(0.8f, 0.8f, 1), Vector3(-0.8f, -0.8f, 1)},
         {Vector3(1.4f, 0, 1), Vector3(0, -1.4f, 1)}},
        {"box corners",
         [&](RendererEditionManager& m) { m.QueryDraw3DAABoxCorners(Vector3(-1, -1, -1), Vector3(1, 1, 1), green); },
         {Vector3(1, 1, 1), Vector3(-1, -1, 1)},
         {Vector3(0, 0, 1), Vector3(0, 1, 1), Vector3(1.4f, 1.4f, 1)}},
        {"cylinder",
         [&](RendererEditionManager& m) { m.QueryDraw3DCylinder(Vector3(-2, 0, 0), Vector3(2, 0, 0), 0.5f, green); },
         {Vector3(0, 0, 0.5f), Vector3(1.5f, 0.4f, 0), Vector3(-1.5f, -0.4f, 0)},
         {Vector3(0, 0.8f, 0), Vector3(2.6f, 0, 0), Vector3(-2.6f, 0, 0)}},
    };
    for (const Case& c : cases)
    {
        // Queued inside the loop because the frame below consumes the record; a case therefore
        // never sees the shape of the one before it.
        c.oQueue(*pManager);
        const Quarrion::Tests::RGBAImage frame = Frame();
        for (const Vector3& point : c.aCovered)
            EXPECT_GT(Around(frame, point, 0x00FF00), 0) << c.pName << " at " << point.x << ", " << point.y;
        for (const Vector3& point : c.aEmpty)
            EXPECT_EQ(Around(frame, point, 0x00FF00, 2), 0) << c.pName << " at " << point.x << ", " << point.y;
    }
}

TEST_F(RendererEditionQueryDraw, ACircleLiesAcrossItsNormal)
{
    // Seen from above: a circle about the Y axis is a ring of its radius on screen.
    Aim(Vector3(0.0f, 10.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f), 1.5707964f);
    Frame();
    // The normal has length 5 while the radius is 2: only its direction may matter. The ring must
    // pass through (1.4142, 0, 1.4142), since 2 * cos 45° = 1.4142.
    pManager->QueryDraw3DCircle(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 5.0f, 0.0f), 2.0f, GFXColor(0xFFFF00FF));
    const Quarrion::Tests::RGBAImage frame = Frame();
    for (const Vector3& point : {Vector3(2, 0, 0), Vector3(-2, 0, 0), Vector3(0, 0, 2), Vector3(0, 0, -2),
                                 Vector3(1.4142f, 0, 1.4142f)})
        EXPECT_GT(Around(frame, point, 0xFFFF00, 2), 0) << point.x << ", " << point.z;
    // Points inside the radius tell a ring from a filled disc; 2.6 lies beyond it.
    for (const Vector3& point : {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(2.6f, 0, 0)})
        EXPECT_EQ(Around(frame, point, 0xFFFF00, 2), 0) << point.x << ", " << point.z;
}

TEST_F(RendererEditionQueryDraw, DegenerateLinesAndCylindersDrawNothing)
{
    const Quarrion::Tests::RGBAImage before = Frame();
    pManager->QueryDraw3DLine(Vector3(1, 1, 1), Vector3(1, 1, 1), GFXColor(0xFF0000FF));
    pManager->QueryDraw3DCylinder(Vector3(0, 0, 0), Vector3(0, 0, 0), 2.0f, GFXColor(0xFF0000FF));
    Object* object = Create(Object::kTypeDummy);
    Place(object, Vector3(0.5f, 0.5f, 0.0f));
    // The end taken from the object coincides with the fixed end, so this line has no length
    // either, though its two ends are given in different ways.
    pManager->QueryDraw3DLine(object, Vector3(0.5f, 0.5f, 0.0f), GFXColor(0xFF0000FF));
    // This triangle has a real area, base 2 by height 2, yet the picture must stay unchanged: a
    // queued face leaves no pixels.
    pManager->QueryDraw3DFace(Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(0, 1, 0), GFXColor(0xFF0000FF));
    const Quarrion::Tests::RGBAImage after = Frame();
    EXPECT_EQ(after.aPixels, before.aPixels);
}

TEST_F(RendererEditionQueryDraw, ALineEndFollowsItsObject)
{
    Object* object = Create(Object::kTypeDummy);
    Place(object, Vector3(-3.0f, 2.0f, 0.0f));
    pManager->QueryDraw3DLine(Vector3(-3.0f, -2.0f, 0.0f), object, GFXColor(0xFF0000FF));
    // Moved after queuing: the end is read from the object when the line is drawn. The line then
    // runs from (-3, -2) to (3, 2), through (0, 0) and (1.5, 1). With the old position it would
    // have been vertical at x = -3, where the last check looks.
    object->GetTransform().SetTranslation(Vector3(3.0f, 2.0f, 0.0f), Transform::kParentSpace);
    object->Update(true);
    const Quarrion::Tests::RGBAImage frame = Frame();
    EXPECT_GT(Around(frame, Vector3(0.0f, 0.0f, 0.0f), 0xFF0000), 0);
    EXPECT_GT(Around(frame, Vector3(1.5f, 1.0f, 0.0f), 0xFF0000), 0);
    EXPECT_EQ(Around(frame, Vector3(-3.0f, 1.0f, 0.0f), 0xFF0000, 2), 0);
}

TEST_F(RendererEditionQueryDraw, DrawsRectanglesAndTextsIn2D)
{
    UseWhiteCellFont();
    pManager->QueryDraw2DRectangle(Vector2(-0.5f, -0.5f), Vector2(0.0f, 0.25f), GFXColor(0x00FF00FF));
    static const char letter[] = "A";
    pManager->QueryDraw2DText(letter, Vector2(0.5f, 0.5f), 0.1f, GFXColor(0xFFFFFFFF));
    pManager->QueryDraw2DValueS32(-1, Vector2(0.5f, -0.5f), 0.05f, GFXColor(0xFFFFFFFF));
    const Quarrion::Tests::RGBAImage frame = Frame();
    // Radius 0 examines a single pixel, so the count is exactly 1 or 0.
    const auto at = [&frame](float x, float y, uint32_t rgb) {
        return CountColorAround(frame, rgb, PixelX(x), PixelY(y), 0);
    };
    // The rectangle fills its corners and no more.
    EXPECT_EQ(at(-0.48f, -0.48f, 0x00FF00), 1);
    EXPECT_EQ(at(-0.02f, 0.23f, 0x00FF00), 1);
    EXPECT_EQ(at(-0.25f, 0.0f, 0x00FF00), 1);
    EXPECT_EQ(at(-0.52f, -0.3f, 0x00FF00), 0);
    EXPECT_EQ(at(0.02f, 0.0f, 0x00FF00), 0);
    EXPECT_EQ(at(-0.25f, 0.27f, 0x00FF00), 0);
    // A text is centred on its position with half-height its size.
    EXPECT_EQ(at(0.5f, 0.5f, 0xFFFFFF), 1);
    EXPECT_EQ(at(0.5f, 0.58f, 0xFFFFFF), 1);
    EXPECT_EQ(at(0.5f, 0.42f, 0xFFFFFF), 1);
    EXPECT_EQ(at(0.5f, 0.62f, 0xFFFFFF), 0);
    EXPECT_EQ(at(0.5f, 0.38f, 0xFFFFFF), 0);
    // The number has size 0.05, so it reaches up to -0.45 and the probe at -0.43 is just above it.
    EXPECT_EQ(at(0.5f, -0.5f, 0xFFFFFF), 1);
    EXPECT_EQ(at(0.5f, -0.43f, 0xFFFFFF), 0);
}

// Processes its records inside the editor pass, noting the query material after each.
struct MaterialProbe
{
    // The three arrays run in parallel: entry i of the opacities and emissives is what the
    // material held right after query i.
    std::vector<Query> aQueries;
    std::vector<uint32_t> aOpacities;
    std::vector<uint32_t> aEmissives;
    static void Run(RendererEditionManager* manager, void* self)
    {
        // The callback carries its state as an untyped pointer, so it must be registered with the
        // address of a MaterialProbe.
        auto* probe = static_cast<MaterialProbe*>(self);
        GFXMaterial* material = manager->GetInternalMaterial(RendererEditionManager::kMaterialQuery);
        for (const Query& query : probe->aQueries)
        {
            manager->ProcessDrawQuery(query);
            probe->aOpacities.push_back(material->GetOpacity());
            probe->aEmissives.push_back(material->GetEmissive().GetRGBA());
        }
    }
};

TEST_F(RendererEditionQueryDraw, TheQueryMaterialIsOpaqueAgainAfterEveryRecord)
{
    MaterialProbe probe;
    for (uint32_t kind = 0; kind <= 14; ++kind)
    {
        Query query;
        // Kinds 0 to 13 are passed as they are and the last record gets 99, a value outside that
        // run, to show that the material is restored for it too.
        query.iKind = kind == 14 ? 99 : kind;
        // The low byte is the alpha, so it equals the loop index: index 3 gives 0x10203003 with
        // alpha 3. No record has alpha 255, so an opacity of 255 afterwards cannot come from the
        // record's own colour.
        query.oColor = GFXColor(0x10203000 | kind);
        query.oSegment.vB = Vector3(1.0f, 1.0f, 1.0f);
        probe.aQueries.push_back(query);
    }
    pManager->RegisterPrepareDrawCallback(&MaterialProbe::Run, &probe, 0);
    Frame();
    // The probe is a local, so the manager must drop its pointer before the test returns.
    pManager->UnregisterPrepareDrawCallback(&MaterialProbe::Run, &probe);
    // Guards the indexing below and also shows that the callback ran exactly once in the frame: 15
    // samples for 15 records.
    ASSERT_EQ(probe.aOpacities.size(), probe.aQueries.size());
    for (size_t i = 0; i < probe.aQueries.size(); ++i)
    {
        EXPECT_EQ(probe.aOpacities[i], 255u) << i;
        // Unlike the opacity, the emissive is not reset: it keeps the whole colour of the last
        // record, alpha byte included.
        EXPECT_EQ(probe.aEmissives[i], probe.aQueries[i].oColor.GetRGBA()) << i;
    }
}

TEST_F(RendererEditionQueryDraw, TheQueuesAreEmptiedAndKeepTheirStorage)
{
    for (int i = 0; i < 10; ++i)
    {
        pManager->QueryDraw3DLine(Vector3(float(i), 0, 0), Vector3(float(i), 1, 0), GFXColor(0xFFFFFFFF));
        pManager->QueryDraw2DValueFloat(float(i), Vector2(), 0.01f, GFXColor(0xFFFFFFFF));
    }
    // Read after the ten records of each kind are in, so any growth has already happened; emptying
    // must set the count to 0 without giving that storage back.
    const uint32_t capacity3D = pManager->Get3DQueryQueue().GetCapacity();
    const uint32_t capacity2D = pManager->Get2DQueryQueue().GetCapacity();
    Frame();
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);
    EXPECT_EQ(pManager->Get2DQueryQueue().GetCount(), 0u);
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCapacity(), capacity3D);
    EXPECT_EQ(pManager->Get2DQueryQueue().GetCapacity(), capacity2D);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
