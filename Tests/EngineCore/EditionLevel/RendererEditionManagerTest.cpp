/*
 * Compares the manager's internal meshes and materials with tables of expected values, then
 * exercises its prepare-draw callbacks, its default light and its two debug-draw queues. The
 * fixture supplies the manager, device, scene and recorder, and Frame() renders one frame. A frame
 * that includes the editor pass first runs the callbacks, then draws the queued shapes and leaves
 * the 3D queue empty. For that reason the record tests read the queues straight after the
 * QueryDraw calls, and the overflow test turns the editor pass off before it calls Frame().
 */
#include "EngineCore/EditionLevel/RendererEditionManager.h"
#include "EngineCore/EditionLevel/RendererEditionTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The renderer edition manager's own resources, its prepare-draw callbacks, the
// default light, and the debug-draw queues as records.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Manager = RendererEditionManager;
using Query = RendererEditionManager::DrawQuery;

class RendererEditionManagerTest : public RendererEditionFixture
{
};

// The tolerance applies to each axis separately, not to the distance between the points. The
// checks don't stop the test, so one run reports every axis that is off.
void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Fifteen meshes are checked by table and the camera gizmo after it. A mesh of two subsets takes
// two rows, because the bounds belong to a subset and not to the mesh.
TEST_F(RendererEditionManagerTest, MakesTheSixteenMeshesOfTheTable)
{
    // A hexagon of radius 1 with corners on one axis reaches 1 along that axis but only cos 30
    // along the other. The arrow head of radius 0.8 therefore spans 0.8 * 0.8660254 = 0.693 in y.
    const float c30 = 0.8660254f; // cos 30 degrees: a six-sided cone's half width across its flats
    struct Case
    {
        Manager::InternalMesh eMesh;
        // The subset count of the whole mesh, repeated on each row of the same mesh.
        uint32_t iSubsets;
        uint32_t iSubset; // whose bounds are checked
        Vector3 vMin;
        Vector3 vMax;
    };
    // The unit line is the diagonal from (0, 0, 0) to (1, 1, 1). Scaling it by end minus start and
    // moving it to start puts it between any two points, which is why its box is a full cube.
    const Case cases[] = {
        {Manager::kMeshHelperBox, 1, 0, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {Manager::kMeshSecondBox, 1, 0, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {Manager::kMeshArrow, 2, 0, {-0.05f, -0.05f, 0.0f}, {0.05f, 0.05f, 0.7f}},
        {Manager::kMeshArrow, 2, 1, {-0.8f, -0.8f * c30, 0.7f}, {0.8f, 0.8f * c30, 1.0f}},
        {Manager::kMeshDownwardCone, 1, 0, {-0.8f, -0.3f, -0.8f * c30}, {0.8f, 0.0f, 0.8f * c30}},
        {Manager::kMeshUnitSphere, 1, 0, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}},
        {Manager::kMeshScaleHandle, 2, 0, {-0.05f, -0.05f, 0.0f}, {0.05f, 0.05f, 0.8f}},
        {Manager::kMeshScaleHandle, 2, 1, {-0.75f, -0.75f, 0.725f}, {0.75f, 0.75f, 0.875f}},
        {Manager::kMeshRotationHandle, 2, 0, {-0.005f, -0.005f, 0.0f}, {0.005f, 0.005f, 0.8f}},
        {Manager::kMeshRotationHandle, 2, 1, {-0.1f, -0.1f, 0.7f}, {0.1f, 0.1f, 0.9f}},
        {Manager::kMeshUnitCircle, 1, 0, {-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}},
        {Manager::kMeshUnitLine, 1, 0, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
        {Manager::kMeshUnitCylinder, 1, 0, {-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
        {Manager::kMeshUnitDisk, 1, 0, {-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}},
        {Manager::kMeshUnitCone, 1, 0, {-1.0f, -c30, 0.0f}, {1.0f, c30, 1.0f}},
        {Manager::kMeshUnitBox, 1, 0, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {Manager::kMeshUnitBoxCorners, 1, 0, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {Manager::kMeshUnitPyramid, 1, 0, {-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
    };
    EXPECT_TRUE(pManager->AreInternalResourcesReady());
    for (const Case& c : cases)
    {
        const std::string what = "mesh " + std::to_string(c.eMesh) + " subset " + std::to_string(c.iSubset);
        GFXMesh* mesh = pManager->GetInternalMesh(c.eMesh);
        // A missing mesh ends the test here, since the next lines dereference it.
        ASSERT_NE(mesh, nullptr) << what;
        // The count is settled before GetSubset is called, so the row's subset index is known to
        // be in range.
        ASSERT_EQ(mesh->GetSubsetCount(), c.iSubsets) << what;
        GFXMeshSubset* subset = mesh->GetSubset(c.iSubset);
        // The bounds are compared only after they have been computed from the geometry; a subset
        // that cannot compute them ends the test.
        ASSERT_TRUE(subset->ComputeBoundingBox()) << what;
        ExpectNear(subset->GetBoundingBoxMin(), c.vMin, 1e-4f, what.c_str());
        ExpectNear(subset->GetBoundingBoxMax(), c.vMax, 1e-4f, what.c_str());
    }
    // The camera gizmo is the generator's own model, in one subset.
    ASSERT_NE(pManager->GetInternalMesh(Manager::kMeshCameraGizmo), nullptr);
    EXPECT_EQ(pManager->GetInternalMesh(Manager::kMeshCameraGizmo)->GetSubsetCount(), 1u);
    // The pyramid has four sides and no base: four triangles.
    GFXMeshSubset* pyramid = pManager->GetInternalMesh(Manager::kMeshUnitPyramid)->GetSubset(0);
    // Corners are the indices of an indexed subset or the vertices of a plain one. Both give three
    // per triangle, so the check doesn't depend on how the generator stores the mesh: 4 * 3 = 12.
    const uint32_t pyramidCorners =
        pyramid->GetIB() ? pyramid->GetIB()->GetIndexCount() : pyramid->GetVB()->GetVertexCount();
    EXPECT_EQ(pyramidCorners, 12u);
    // The unit cone has a base: more than its six sides.
    GFXMeshSubset* cone = pManager->GetInternalMesh(Manager::kMeshUnitCone)->GetSubset(0);
    const uint32_t coneCorners = cone->GetIB() ? cone->GetIB()->GetIndexCount() : cone->GetVB()->GetVertexCount();
    // Six side triangles use 6 * 3 = 18 corners, so any larger number means that base triangles
    // exist, however the base is divided.
    EXPECT_GT(coneCorners, 18u);
}

// Nine colours come in pairs: the lit material carries the colour in its diffuse part and the flat
// one in its emissive part, the other part being black. With plain black that makes nineteen rows,
// and the query material is checked apart.
TEST_F(RendererEditionManagerTest, MakesTheTwentyMaterialsOfTheTable)
{
    // Colours are packed as RGBA with alpha in the low byte, so this is opaque black and not a
    // faint blue.
    const uint32_t black = 0x000000FF;
    struct Case
    {
        Manager::InternalMaterial eMaterial;
        uint32_t iEmissive;
        uint32_t iDiffuse;
    };
    const Case cases[] = {
        {Manager::kMaterialLitRed, black, 0x800000FF},       {Manager::kMaterialFlatRed, 0x800000FF, black},
        {Manager::kMaterialLitGreen, black, 0x008000FF},     {Manager::kMaterialFlatGreen, 0x008000FF, black},
        {Manager::kMaterialLitBlue, black, 0x000080FF},      {Manager::kMaterialFlatBlue, 0x000080FF, black},
        {Manager::kMaterialLitOlive, black, 0x808000FF},     {Manager::kMaterialFlatOlive, 0x808000FF, black},
        {Manager::kMaterialLitTeal, black, 0x008080FF},      {Manager::kMaterialFlatTeal, 0x008080FF, black},
        {Manager::kMaterialLitBrown, black, 0x804000FF},     {Manager::kMaterialFlatBrown, 0x804000FF, black},
        {Manager::kMaterialLitPurple, black, 0x800080FF},    {Manager::kMaterialFlatPurple, 0x800080FF, black},
        {Manager::kMaterialLitGrey, black, 0x808080FF},      {Manager::kMaterialFlatGrey, 0x808080FF, black},
        {Manager::kMaterialLitDarkGrey, black, 0x404040FF},  {Manager::kMaterialFlatDarkGrey, 0x404040FF, black},
        {Manager::kMaterialBlack, black, black},
    };
    // An untouched material from the same factory is the reference for whatever the manager leaves
    // alone, so the test holds no copy of the default colours.
    auto* fresh = static_cast<GFXMaterial*>(
        oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMaterial));
    ASSERT_NE(fresh, nullptr);
    aResources.push_back(fresh);
    const GFXMaterial& defaults = *fresh;
    for (const Case& c : cases)
    {
        GFXMaterial* material = pManager->GetInternalMaterial(c.eMaterial);
        ASSERT_NE(material, nullptr) << c.eMaterial;
        EXPECT_EQ(material->GetEmissive().GetRGBA(), c.iEmissive) << c.eMaterial;
        EXPECT_EQ(material->GetDiffuse().GetRGBA(), c.iDiffuse) << c.eMaterial;
        EXPECT_EQ(material->GetSpecular().GetRGBA(), black) << c.eMaterial;
        // The ambient colour is never written.
        EXPECT_EQ(material->GetAmbient(), defaults.GetAmbient()) << c.eMaterial;
        EXPECT_EQ(material->GetOpacity(), 255) << c.eMaterial;
    }
    // This material has no row of its own because all four of its colours are expected to be the
    // factory's.
    GFXMaterial* query = pManager->GetInternalMaterial(Manager::kMaterialQuery);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->GetEmissive(), defaults.GetEmissive());
    EXPECT_EQ(query->GetDiffuse(), defaults.GetDiffuse());
    EXPECT_EQ(query->GetSpecular(), defaults.GetSpecular());
    EXPECT_EQ(query->GetAmbient(), defaults.GetAmbient());
}

// Callbacks append their user data (a name) to the shared list.
std::vector<std::string> gCalled;
// The user data must point to a null-terminated string. It is copied into the list, which keeps
// growing until a test clears it.
void Record(Manager* /*manager*/, void* userData)
{
    gCalled.push_back(static_cast<const char*>(userData));
}
// Is never registered. It exists so that an unregister call can name a function the manager
// doesn't know.
void Other(Manager* /*manager*/, void* /*userData*/) {}

// A registration is identified by function and user data together. Higher priorities run first and
// equal ones keep the order of registration, so 5, 9, 5 runs as 9, first 5, second 5.
TEST_F(RendererEditionManagerTest, RunsPrepareDrawCallbacksByPriorityThenRegistration)
{
    // Three arrays give three distinct addresses, which is what lets the same function be
    // registered three times.
    static char first[] = "first 5", nine[] = "9", second[] = "second 5";
    pManager->RegisterPrepareDrawCallback(&Record, first, 5);
    pManager->RegisterPrepareDrawCallback(&Record, nine, 9);
    pManager->RegisterPrepareDrawCallback(&Record, second, 5);
    // The same pair again, at another priority, changes nothing.
    pManager->RegisterPrepareDrawCallback(&Record, first, 200);
    EXPECT_EQ(pManager->GetPrepareDrawCallbacks().GetCount(), 3u);
    // An unknown pair, or a known callback with other data, is not removed.
    pManager->UnregisterPrepareDrawCallback(&Other, first);
    // Here the function is known and the data is not; the call before it has known data and an
    // unknown function. Neither half of the pair is enough on its own.
    pManager->UnregisterPrepareDrawCallback(&Record, nullptr);
    EXPECT_EQ(pManager->GetPrepareDrawCallbacks().GetCount(), 3u);

    gCalled.clear();
    Frame();
    // This order also shows that the repeated registration did not change the priority: at 200,
    // "first 5" would have run ahead of "9".
    EXPECT_EQ(gCalled, (std::vector<std::string>{"9", "first 5", "second 5"}));

    pManager->UnregisterPrepareDrawCallback(&Record, nine);
    gCalled.clear();
    Frame();
    // Removing the front entry leaves the other two in their old order.
    EXPECT_EQ(gCalled, (std::vector<std::string>{"first 5", "second 5"}));
    pManager->UnregisterPrepareDrawCallback(&Record, first);
    pManager->UnregisterPrepareDrawCallback(&Record, second);
    EXPECT_EQ(pManager->GetPrepareDrawCallbacks().GetCount(), 0u);
}

// The line runs along x through the origin, so its middle lies where the origin projects. Red is
// 0xFF0000FF here with alpha, and 0xFF0000 in the image.
void QueueRedLine(Manager* manager, void* /*userData*/)
{
    manager->QueryDraw3DLine(Vector3(-3.0f, 0.0f, 0.0f), Vector3(3.0f, 0.0f, 0.0f), GFXColor(0xFF0000FF));
}

// If the callbacks ran after the queue had been drawn, the line would be missing from this frame
// and its record would still be waiting at the end.
TEST_F(RendererEditionManagerTest, ShapesQueuedByACallbackAreDrawnInTheSamePass)
{
    pManager->RegisterPrepareDrawCallback(&QueueRedLine, nullptr, 1);
    const Quarrion::Tests::RGBAImage frame = Frame();
    pManager->UnregisterPrepareDrawCallback(&QueueRedLine, nullptr);
    const Vector3 middle = Project(Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_GT(CountColorAround(frame, 0xFF0000, int(middle.x), int(middle.y), 2), 0);
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);
}

TEST_F(RendererEditionManagerTest, DefaultLightFollowsTheActiveCamera)
{
    // No current scene yet: nothing is set up.
    pDevice->RemoveAllLights();
    pManager->SetupDefaultLight();
    EXPECT_EQ(pDevice->GetInputDatas().aDirectionalLights.GetCount(), 0u);
    EXPECT_EQ(pManager->GetDefaultLight().eType, 0u);

    // Rendering a frame makes the scene current, which SetupDefaultLight needs before it does
    // anything.
    Frame();
    pManager->SetupDefaultLight();
    const GFXDevice::InputDatas& inputs = pDevice->GetInputDatas();
    ASSERT_EQ(inputs.aDirectionalLights.GetCount(), 1u);
    EXPECT_EQ(inputs.aPointLights.GetCount(), 0u);
    const GFXLight* light = inputs.aDirectionalLights[0];
    // The device holds the address of the manager's own light rather than a copy, so later changes
    // to that light reach the device as well.
    EXPECT_EQ(light, &pManager->GetDefaultLight());
    EXPECT_EQ(light->eType, uint32_t(GFXLight::kLightTypeDirectional));
    EXPECT_EQ(light->oColor.GetRGBA(), 0xFFFFFFFFu);
    // This is (-1, -1, -2) divided by its length, the square root of 6: 1 / 2.449 = 0.408 and 2 /
    // 2.449 = 0.816.
    ExpectNear(light->vPositionOrDirection, Vector3(-0.408f, -0.408f, -0.816f), 5e-4f, "direction");
    EXPECT_EQ(inputs.oSceneAmbient.GetRGBA(), 0x000000FFu);

    // Without an active camera the lights stay as they are.
    pDevice->RemoveAllLights();
    pScene->SetActiveCamera(nullptr);
    pManager->SetupDefaultLight();
    EXPECT_EQ(pDevice->GetInputDatas().aDirectionalLights.GetCount(), 0u);
}

// Each query call must add exactly one record, in call order, because the checks below find the
// records by index.
TEST_F(RendererEditionManagerTest, QueriesAppendOneRecordToTheirQueue)
{
    Object* object = Create(Object::kTypeDummy);
    const GFXColor color(0x11223344);
    // Nine different numbers, so that swapped points or components cannot pass unnoticed.
    const Vector3 a(1.0f, 2.0f, 3.0f), b(4.0f, 5.0f, 6.0f), c(7.0f, 8.0f, 9.0f);
    pManager->QueryDraw3DLine(a, b, color);
    pManager->QueryDraw3DLine(a, object, color);
    pManager->QueryDraw3DLine(object, b, color);
    pManager->QueryDraw3DLine(object, object, color);
    pManager->QueryDraw3DFace(a, b, c, color);
    // A normal of length 5, which must be stored as (0, 1, 0). The two circles after it take a
    // zero and a nearly zero normal, the cases where dividing by the length would fail.
    pManager->QueryDraw3DCircle(a, Vector3(0.0f, 5.0f, 0.0f), 2.0f, color);
    pManager->QueryDraw3DCircle(object, Vector3(0.0f, 0.0f, 0.0f), 2.0f, color);
    pManager->QueryDraw3DCircle(a, Vector3(1e-6f, 0.0f, 0.0f), 2.0f, color);
    pManager->QueryDraw3DSphere(a, 3.0f, color);
    pManager->QueryDraw3DSphere(object, 3.0f, color);
    pManager->QueryDraw3DCylinder(a, b, 0.5f, color);
    pManager->QueryDraw3DCylinder(object, b, 0.5f, color);
    pManager->QueryDraw3DAABox(a, b, color);
    pManager->QueryDraw3DAABoxCorners(a, b, color);
    pManager->QueryDraw2DRectangle(Vector2(0.1f, 0.2f), Vector2(0.3f, 0.4f), color);
    static const char text[] = "label";
    pManager->QueryDraw2DText(text, Vector2(0.5f, 0.6f), 0.7f, color);
    pManager->QueryDraw2DValueU32(7u, Vector2(), 0.1f, color);

    const Array<Query>& queue3D = pManager->Get3DQueryQueue();
    const Array<Query>& queue2D = pManager->Get2DQueryQueue();
    ASSERT_EQ(queue3D.GetCount(), 14u);
    ASSERT_EQ(queue2D.GetCount(), 3u);
    // Four lines, one face, three circles, two spheres, two cylinders, one box and one set of box
    // corners make fourteen. The overload for an object shares its kind with the one for a point.
    const uint32_t kinds[] = {0, 0, 0, 0, 1, 2, 2, 2, 3, 3, 4, 4, 5, 6};
    for (uint32_t i = 0; i < 14; ++i)
    {
        EXPECT_EQ(queue3D[i].iKind, kinds[i]) << i;
        EXPECT_EQ(queue3D[i].oColor, color) << i;
    }
    EXPECT_EQ(queue3D[0].oSegment.vA, a);
    EXPECT_EQ(queue3D[0].oSegment.vB, b);
    EXPECT_EQ(queue3D[0].oSegment.pA, nullptr);
    EXPECT_EQ(queue3D[0].oSegment.pB, nullptr);
    // The object pointers tell the overloads apart: an end given as a point has a null pointer, an
    // end given as an object stores that object.
    EXPECT_EQ(queue3D[1].oSegment.pA, nullptr);
    EXPECT_EQ(queue3D[1].oSegment.pB, object);
    EXPECT_EQ(queue3D[2].oSegment.pA, object);
    EXPECT_EQ(queue3D[2].oSegment.pB, nullptr);
    EXPECT_EQ(queue3D[2].oSegment.vB, b);
    EXPECT_EQ(queue3D[4].oFace.vC, c);
    // Normals are normalised when queued; a near-zero one becomes zero.
    EXPECT_EQ(queue3D[5].oRound.vNormal, Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(queue3D[5].oRound.pObject, nullptr);
    EXPECT_EQ(queue3D[6].oRound.vNormal, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(queue3D[6].oRound.pObject, object);
    EXPECT_EQ(queue3D[7].oRound.vNormal, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(queue3D[8].oRound.fRadius, 3.0f);
    EXPECT_EQ(queue3D[9].oRound.pObject, object);
    // Cylinders use the same segment record as lines, with the radius as an extra field.
    EXPECT_EQ(queue3D[10].oSegment.fRadius, 0.5f);
    EXPECT_EQ(queue3D[11].oSegment.pA, object);
    EXPECT_EQ(queue3D[13].oBox.vMax, b);
    EXPECT_EQ(queue2D[0].iKind, 7u);
    EXPECT_EQ(queue2D[0].oRectangle.vCorner2.y, 0.4f);
    EXPECT_EQ(queue2D[1].iKind, 8u);
    // The label keeps the caller's pointer and not a copy of the characters, so the string has to
    // live until the queue is drawn.
    EXPECT_EQ(queue2D[1].oLabel.pText, text);
    EXPECT_EQ(queue2D[1].oLabel.vPosition.x, 0.5f);
    EXPECT_EQ(queue2D[1].oLabel.fSize, 0.7f);
    EXPECT_EQ(queue2D[2].iKind, 10u);
}

// The expected strings stand in the order of the calls. Text that is too long is cut to 63
// characters, which leaves room for the terminator in a buffer of 64, and a null text still takes
// a record but formats as an empty string.
TEST_F(RendererEditionManagerTest, FormatsTextsAndValuesInTheirBuffer)
{
    static const char longText[] =
        "0123456789012345678901234567890123456789012345678901234567890123456789";
    pManager->QueryDraw2DValueU32(4294967295u, Vector2(), 0.1f, GFXColor(0xFFFFFFFF));
    pManager->QueryDraw2DValueS32(-12, Vector2(), 0.1f, GFXColor(0xFFFFFFFF));
    pManager->QueryDraw2DValueFloat(2.5f, Vector2(), 0.1f, GFXColor(0xFFFFFFFF));
    pManager->QueryDraw2DValueVector2(Vector2(1.0f, 2.0f), Vector2(), 0.1f, GFXColor(0xFFFFFFFF));
    pManager->QueryDraw2DValueVector3(Vector3(1.0f, 2.0f, 3.0f), Vector2(), 0.1f, GFXColor(0xFFFFFFFF));
    pManager->QueryDraw2DValueVector3(Vector3(1e30f, 1e30f, 1e30f), Vector2(), 0.1f, GFXColor(0xFFFFFFFF));
    pManager->QueryDraw2DText(longText, Vector2(), 0.1f, GFXColor(0xFFFFFFFF));
    pManager->QueryDraw2DText(nullptr, Vector2(), 0.1f, GFXColor(0xFFFFFFFF));
    char big[128];
    // The value passes through float first because the query stores floats, and the nearest float
    // to 1e30 prints other digits than the double does. Each number takes 31 digits and three more
    // characters, so the whole text has 3 * 34 + 4 = 106 and fits in 128.
    const double huge = double(1e30f);
    std::snprintf(big, sizeof(big), "[%.2f,%.2f,%.2f]", huge, huge, huge);
    const std::string bigCut = std::string(big).substr(0, 63);
    // Makes sure the text really is longer than the buffer; otherwise the cut would not be tested.
    ASSERT_GT(std::strlen(big), 63u);
    const std::string expected[] = {"-1", "-12", "2.50", "[1.00,2.00]", "[1.00,2.00,3.00]", bigCut,
                                    std::string(longText).substr(0, 63), ""};
    const Array<Query>& queue = pManager->Get2DQueryQueue();
    ASSERT_EQ(queue.GetCount(), 8u);
    for (uint32_t i = 0; i < queue.GetCount(); ++i)
    {
        char text[64];
        Manager::FormatQueryText(queue[i], text);
        EXPECT_EQ(std::string(text), expected[i]) << i;
    }
}

TEST_F(RendererEditionManagerTest, AFullQueueDropsQueriesWithOneWarningPerFrame)
{
    // Counts the warnings since the start of the test, not those of one frame, hence 1 after the
    // first drops and 2 after the next.
    const auto warnings = [this] {
        return oRecorder.Names("warning: Renderer edition manager : debug draw queue full").size();
    };
    // This mode leaves out the editor pass, which would otherwise empty the queue during the
    // Frame() call below.
    pRenderer->SetDisplayMode(Renderer::kDisplayModeNoHelpers);
    for (uint32_t i = 0; i < Manager::kMaxQueuedQueries; ++i)
        pManager->QueryDraw3DLine(Vector3(), Vector3(1.0f, 1.0f, 1.0f), GFXColor(0xFFFFFFFF));
    // The last record that fits must not warn; only a dropped one does.
    EXPECT_EQ(warnings(), 0u);
    pManager->QueryDraw3DLine(Vector3(), Vector3(), GFXColor(0xFFFFFFFF));
    pManager->QueryDraw3DAABox(Vector3(), Vector3(), GFXColor(0xFFFFFFFF));
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), Manager::kMaxQueuedQueries);
    // A line and a box were both dropped, yet they share one warning, so the limit is per frame
    // and not per shape.
    EXPECT_EQ(warnings(), 1u);
    // The 2D queue has its own room.
    pManager->QueryDraw2DValueFloat(1.0f, Vector2(), 0.1f, GFXColor(0xFFFFFFFF));
    EXPECT_EQ(pManager->Get2DQueryQueue().GetCount(), 1u);
    // A frame without the editor pass keeps the records and warns again at the next drop
    // (the records wait for the first pass after the mode changes).
    Frame();
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), Manager::kMaxQueuedQueries);
    pManager->QueryDraw3DLine(Vector3(), Vector3(), GFXColor(0xFFFFFFFF));
    pManager->QueryDraw3DLine(Vector3(), Vector3(), GFXColor(0xFFFFFFFF));
    EXPECT_EQ(warnings(), 2u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
