/*
 * Checks the editor gizmos in three ways: by sampling a rendered frame at projected world points,
 * by counting the draw calls of one manager member, and by reading the model matrix that the last
 * draw left on the device. The fixture class below builds the lights, emitters, trails and
 * colliders and does the sampling. The display filter decides which gizmo family is drawn, so the
 * pixel tests turn on the bit of the family they look at. Selection decides how opaque most gizmos
 * are, and the tests toggle it to see both states. Navigation paths are queued as line records
 * instead, so their tests read the queue before a frame empties it.
 */
#include "EngineCore/EditionLevel/RendererEditionTestSupport.h"
#include "EngineCore/HighLevel/Dynamics/NAVController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// The gizmos of cameras, helpers, lights, groups and effects, the shaded colliders,
// the queued navigation paths and the size on screen, drawn by the editor pass and read
// back, or queued and read from the queue.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Query = RendererEditionManager::DrawQuery;
using SEM = SceneEditionManager;
constexpr float kPi = 3.14159265358979f;

// The helpers come in two groups: those that sample a frame or the device, and those that build an
// object ready to be drawn. The builders update the bounding box after placing the object, since
// the loops leave out what lies outside the view.
class RendererEditionObjectGizmo : public RendererEditionFixture
{
protected:
    // The draw calls a member makes.
    size_t DrawsOf(const std::function<bool()>& call)
    {
        // The recorder is created just before the call, so draws made earlier by Frame() are not
        // counted.
        Quarrion::Tests::GLCallRecorder calls;
        EXPECT_TRUE(call());
        return DrawCalls(calls);
    }
    // Searches a small area because a thin line may land a pixel away from the projected point. To
    // show that a line is there, callers use a tight tolerance; to show that there is none, a
    // wider radius and a tolerance of 60, so that even a blended trace would count.
    int Around(const Quarrion::Tests::RGBAImage& frame, const Vector3& point, uint32_t rgb, int radius = 1,
               int tolerance = 12)
    {
        const Vector3 p = Project(point);
        return CountColorAround(frame, rgb, int(p.x), int(p.y), radius, tolerance);
    }
    // Reads a single pixel, so it suits filled areas and not lines. The point has to project
    // inside the image. A result of 0 is the black background.
    uint32_t At(const Quarrion::Tests::RGBAImage& frame, const Vector3& point)
    {
        const Vector3 p = Project(point);
        return RGB(frame, int(p.x), int(p.y));
    }
    // The largest channel difference between the pixel of the point and the colour.
    int Off(const Quarrion::Tests::RGBAImage& frame, const Vector3& point, uint32_t rgb)
    {
        return ColorDistance(At(frame, point), rgb);
    }
    // The model matrix the device was last given.
    Matrix44 Model()
    {
        // Holds the matrix of the last part drawn, so for a gizmo of several parts it says nothing
        // about the earlier ones.
        Matrix44 model;
        EXPECT_TRUE(pDevice->GetModelMatrix(&model));
        return model;
    }
    // A static light is one with no flags at all. The scale matters for point lights, whose range
    // grows with it.
    Object* Light(ObjectLightAttributes::LightType type, bool dynamic, const Vector3& position, float scale = 1.0f)
    {
        Object* light = Create(Object::kTypeLight);
        light->GetLightAttributes()->SetType(type);
        light->GetLightAttributes()->SetFlags(dynamic ? uint32_t(ObjectLightAttributes::kFlagDynamic) : 0u);
        Place(light, position, scale);
        light->UpdateBoundingBox();
        return light;
    }
    // The two parameters mean different things by emitter type: the cone tests pass a half angle
    // first, the disc and sphere tests pass a radius second.
    GFXParticleSystem* System(GFXParticleSystem::EmitterType type, float p1, float p2)
    {
        auto* system = static_cast<GFXParticleSystem*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypeParticleSystem));
        EXPECT_NE(system, nullptr);
        aResources.push_back(system);
        system->SetEmitterType(type);
        system->SetEmitterParam(0, p1);
        system->SetEmitterParam(1, p2);
        return system;
    }
    // An effect object at position with one emitter of the system at its origin.
    Object* Emitter(GFXParticleSystem* system, const Vector3& position, const Vector3& scale = Vector3(1, 1, 1))
    {
        Object* object = Create(Object::kTypeSfx);
        EXPECT_NE(object->GetSfxAttributes()->CreateParticleEmitter(system), nullptr);
        Place(object, position);
        // Place takes only one uniform scale, so the scale per axis is written after it. Update
        // then has to run before the bounding box is computed from the result.
        object->GetTransform().SetScale(scale);
        object->Update(true);
        object->UpdateBoundingBox();
        return object;
    }
    // Returns the instance and not the trail resource, because the anchors are set on the
    // instance.
    GFXPolygonTrailInstance* AddTrail(Object* object)
    {
        auto* trail = static_cast<GFXPolygonTrail*>(
            oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypePolygonTrail));
        EXPECT_NE(trail, nullptr);
        aResources.push_back(trail);
        return object->GetSfxAttributes()->CreatePolygonTrail(trail);
    }
    Object* Collider(const Vector3& position)
    {
        // The quad has a black emissive colour and shows as black by itself, so any colour seen on
        // it comes from the collider pass. That pass shades it, which needs the normals computed
        // next.
        Object* shape = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {Emissive(0x000000FF)}, position);
        EXPECT_TRUE(MeshOf(shape)->ComputeNormals());
        EXPECT_TRUE(shape->CreateAttributes(Object::kTypeCollider));
        shape->UpdateBoundingBox();
        return shape;
    }
    // The 3D queue's records as lines.
    std::vector<std::pair<Vector3, Vector3>> QueuedLines(uint32_t color)
    {
        std::vector<std::pair<Vector3, Vector3>> lines;
        const Array<Query>& queue = pManager->Get3DQueryQueue();
        for (uint32_t i = 0; i < queue.GetCount(); ++i)
        {
            EXPECT_EQ(queue[i].iKind, uint32_t(Query::k3DLine)) << i;
            EXPECT_EQ(queue[i].oColor.GetRGBA(), color) << i;
            EXPECT_EQ(queue[i].oSegment.pA, nullptr) << i;
            EXPECT_EQ(queue[i].oSegment.pB, nullptr) << i;
            lines.push_back({queue[i].oSegment.vA, queue[i].oSegment.vB});
        }
        return lines;
    }
};

// Takes the label as a std::string because some callers build it for each line they check.
void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// ---------------------------------------------------------------------------------
// The loops

TEST_F(RendererEditionObjectGizmo, LoopsDrawOnlyVisibleObjectsInViewThatAreNotTheActiveCamera)
{
    // Ties a display bit to the way to make an object of the family and to the loop that draws it.
    // The functions capture the fixture and not its members, so they use the scene and camera of
    // the moment; the camera is made anew for every case.
    struct Family
    {
        const char* pName;
        uint32_t iDisplayBit;
        std::function<Object*()> fMake;
        std::function<bool()> fLoop;
    };
    const std::vector<Family> families = {
        {"cameras", SEM::kDisplayFilterCameras, [this] { return Create(Object::kTypeCamera); },
         [this] { return pManager->DrawCameraObjects(pScene); }},
        {"helpers", SEM::kDisplayFilterDummies, [this] { return Create(Object::kTypeDummy); },
         [this] { return pManager->DrawHelperObjects(pScene); }},
        {"lights", SEM::kDisplayFilterLights,
         [this] { return Light(ObjectLightAttributes::kLightTypePoint, true, Vector3()); },
         [this] { return pManager->DrawLightObjects(pScene); }},
        {"groups", SEM::kDisplayFilterGroups, [this] { return Create(Object::kTypeGroup); },
         [this] { return pManager->DrawGroupObjects(pScene); }},
        {"effects", SEM::kDisplayFilterSfx,
         [this] { return Emitter(System(GFXParticleSystem::kEmitterTypeCircle, 0.0f, 1.0f), Vector3()); },
         [this] { return pManager->DrawSfxObjects(pScene); }},
        {"colliders", SEM::kDisplayFilterColliders, [this] { return Collider(Vector3()); },
         [this] { return pManager->DrawColliderObjects(pCamera, pScene); }},
    };
    // The values index caseNames, so both lists must keep the same order. The loop below runs from
    // the first to the last of them.
    enum CaseKind
    {
        kShown,
        kHidden,
        kParentHidden,
        kActiveCamera,
        kOutsideFrustum,
        kBitCleared,
        kParentShown,
    };
    const char* const caseNames[] = {"shown",     "hidden",          "parent hidden", "active camera",
                                     "outside frustum", "bit cleared", "parent shown"};
    // Six families times seven kinds give 42 cases, each starting from an emptied scene with a new
    // camera.
    for (const Family& family : families)
        for (int kind = kShown; kind <= kParentShown; ++kind)
        {
            const std::string what = std::string(family.pName) + ", " + caseNames[kind];
            // The active camera is released before the objects are removed, so the scene doesn't
            // refer to a camera that is gone.
            pScene->SetActiveCamera(nullptr);
            pScene->RemoveAllObjects();
            pCamera = Create(Object::kTypeCamera);
            Place(pCamera, Vector3(0.0f, 0.0f, 10.0f));
            pScene->SetActiveCamera(pCamera);
            // The loops are called directly and not from within a frame, so one frame is rendered
            // first with the new camera in place.
            Frame();
            Object* object = family.fMake();
            // The camera stands at z = 10 and looks down -Z, so z = 30 is behind it while (1, 0,
            // 0) is well in view.
            Place(object, kind == kOutsideFrustum ? Vector3(0.0f, 0.0f, 30.0f) : Vector3(1.0f, 0.0f, 0.0f));
            object->UpdateBoundingBox();
            if (kind == kParentHidden || kind == kParentShown)
            {
                // The parent is shown itself, its own parent hidden or not.
                Object* grandparent = Create(Object::kTypeDummy);
                Object* parent = Create(Object::kTypeDummy);
                Place(grandparent, Vector3(0.0f, 0.0f, -100.0f));
                Place(parent, Vector3(0.0f, 0.0f, -100.0f));
                parent->SetParent(grandparent, false);
                object->SetParent(parent, true);
                // The flag is cleared two levels up while the direct parent keeps its own. A test
                // of only the parent's flag would still draw the object, so this case needs the
                // whole chain to be considered.
                if (kind == kParentHidden)
                    grandparent->SetFlags(grandparent->GetFlags() & ~Object::kFlagVisible);
                object->Update(true);
                object->UpdateBoundingBox();
            }
            if (kind == kHidden)
                object->SetFlags(object->GetFlags() & ~Object::kFlagVisible);
            if (kind == kActiveCamera)
            {
                // The camera of the last frame steps aside, hidden.
                pCamera->SetFlags(pCamera->GetFlags() & ~Object::kFlagVisible);
                // The object itself becomes the active camera, whatever its type. The former
                // camera is hidden so that the camera loop cannot count it instead.
                pScene->SetActiveCamera(object);
            }
            // Normally only the family's own bit is set, which shows that it is enough. In the
            // cleared case every other bit is set, which shows that none of them can replace it.
            pEdition->SetDisplayFilter(kind == kBitCleared ? 0x7FFFFFFF & ~family.iDisplayBit : family.iDisplayBit);
            const size_t draws = DrawsOf(family.fLoop);
            // Helpers are the exception to the active camera rule: their loop still draws an
            // object that is the active camera, the other five draw nothing.
            const bool drawn = kind == kShown || kind == kParentShown || (kind == kActiveCamera && family.iDisplayBit == SEM::kDisplayFilterDummies);
            if (drawn)
                EXPECT_GT(draws, 0u) << what;
            else
                EXPECT_EQ(draws, 0u) << what;
            // Undoes both links of the hierarchy before the next case removes all objects from the
            // scene.
            if (object->GetParent())
            {
                Object* parent = object->GetParent();
                object->SetParent(nullptr, false);
                parent->SetParent(nullptr, false);
            }
        }
    // No scene: nothing, and true.
    EXPECT_TRUE(pManager->DrawCameraObjects(nullptr));
    EXPECT_TRUE(pManager->DrawColliderObjects(pCamera, nullptr));
}

// All display bits are set here, so the object's type is what separates the loops and not the
// filter.
TEST_F(RendererEditionObjectGizmo, EachLoopWalksItsOwnKindOnly)
{
    Frame();
    Create(Object::kTypeGroup);
    Object* helper = Create(Object::kTypeDummy);
    Place(helper, Vector3(1.0f, 0.0f, 0.0f));
    Object* light = Light(ObjectLightAttributes::kLightTypeDirectional, false, Vector3(-1.0f, 0.0f, 0.0f));
    Object* second = Light(ObjectLightAttributes::kLightTypeDirectional, false, Vector3(-2.0f, 0.0f, 0.0f));
    pEdition->SetDisplayFilter(0x7FFFFFFF);
    // One helper box; two arrows of two parts; a hidden group and no camera but the
    // active one draw nothing.
    EXPECT_EQ(DrawsOf([this] { return pManager->DrawHelperObjects(pScene); }), 1u);
    EXPECT_EQ(DrawsOf([this] { return pManager->DrawLightObjects(pScene); }), 4u);
    EXPECT_EQ(DrawsOf([this] { return pManager->DrawGroupObjects(pScene); }), 0u);
    EXPECT_EQ(DrawsOf([this] { return pManager->DrawCameraObjects(pScene); }), 0u);
    // A light of no type has no gizmo.
    second->GetLightAttributes()->SetType(ObjectLightAttributes::kLightTypeNone);
    // Four draws become two, as only the first light still has an arrow.
    EXPECT_EQ(DrawsOf([this] { return pManager->DrawLightObjects(pScene); }), 2u);
    EXPECT_EQ(DrawsOf([&] { return pManager->DrawLightObject(light); }), 2u);
}

// ---------------------------------------------------------------------------------
// Drawn gizmos

TEST_F(RendererEditionObjectGizmo, ACameraIsDarkGreyWhenSelectedElseHalfTransparentBlack)
{
    pEdition->SetDisplayFilter(SEM::kDisplayFilterCameras);
    Object* camera = Create(Object::kTypeCamera);
    Place(camera, Vector3(0.0f, 0.0f, 0.0f));
    GFXMesh* mesh = pManager->GetInternalMesh(RendererEditionManager::kMeshCameraGizmo);
    ASSERT_TRUE(mesh->GetSubset(0)->ComputeBoundingBox());
    // The window rectangle around the gizmo, placed at half size.
    const Vector3 low = Project(mesh->GetSubset(0)->GetBoundingBoxMin() * 0.5f);
    const Vector3 high = Project(mesh->GetSubset(0)->GetBoundingBoxMax() * 0.5f);
    // The rectangle is widened by 2 pixels at the low side and 3 at the high side, whose end is
    // not included. For x from 10 to 20 it covers 8 to 22, which is 15 pixels and matches the + 5
    // in the area.
    const auto count = [&](const Quarrion::Tests::RGBAImage& frame, uint32_t rgb) {
        return CountColor(frame, rgb, int(low.x) - 2, int(low.y) - 2, int(high.x) + 3, int(high.y) + 3, 6);
    };
    const int area = (int(high.x) - int(low.x) + 5) * (int(high.y) - int(low.y) + 5);
    GFXMaterial* black = pManager->GetInternalMaterial(RendererEditionManager::kMaterialBlack);

    // Selected: flat dark grey (shown doubled), opaque, over black and over white alike.
    pEdition->ToggleObjectSelection(camera);
    Quarrion::Tests::RGBAImage frame = Frame();
    const int covered = count(frame, 0x808080);
    // Guards the comparisons below, which would also hold for a gizmo that covers nothing.
    EXPECT_GT(covered, 100);
    // Gizmo and background together fill the rectangle, so no pixel has a blended colour in
    // between.
    EXPECT_EQ(covered + count(frame, 0x000000), area);
    pScene->SetBackgroundColor(GFXColor(0xFFFFFFFF));
    frame = Frame();
    // The same number of grey pixels over white proves that the background doesn't show through.
    EXPECT_EQ(count(frame, 0x808080), covered);
    // The material is shared with whatever else uses it, so a draw that changes opacity or depth
    // writing has to restore both.
    EXPECT_EQ(black->GetOpacity(), 255);
    EXPECT_TRUE(black->GetUseDepthWrite());

    // Not selected: black at 127, about half grey over white (darker where two faces
    // overlap: no depth is written), nothing over black.
    pEdition->ToggleObjectSelection(camera);
    frame = Frame();
    // Black at 127 over white leaves 255 - 127 = 128, which is 0x80. Where two faces overlap the
    // result is about 128 * 128 / 255 = 64, so only more than half of the pixels are asked to
    // match.
    EXPECT_GT(count(frame, 0x808080), covered / 2);
    // Every pixel that is not white belongs to the gizmo, so this must give the same outline as
    // the selected one.
    EXPECT_EQ(area - count(frame, 0xFFFFFF), covered);
    pScene->SetBackgroundColor(GFXColor(0x000000FF));
    frame = Frame();
    EXPECT_EQ(count(frame, 0x000000), area);
    EXPECT_EQ(black->GetOpacity(), 255);
    EXPECT_TRUE(black->GetUseDepthWrite());
    // The gizmo is half the mesh's size, turned with the camera.
    pManager->DrawCameraObject(camera);
    const Matrix44 model = Model();
    // The length of a matrix column is the scale along that axis, whatever way the camera is
    // turned.
    EXPECT_NEAR(model.GetColumn3(0).GetLength(), 0.5f, 1e-6f);
    EXPECT_NEAR(model.GetColumn3(2).GetLength(), 0.5f, 1e-6f);
}

TEST_F(RendererEditionObjectGizmo, AHelperBoxKeepsItsSizeOnScreen)
{
    pEdition->SetDisplayFilter(SEM::kDisplayFilterDummies);
    // 40 units away: a box of side 1.
    Object* helper = Create(Object::kTypeDummy);
    Place(helper, Vector3(0.0f, 0.0f, -30.0f));
    pEdition->ToggleObjectSelection(helper);
    const Quarrion::Tests::RGBAImage frame = Frame();
    const uint32_t olive = Shown(0x808000);
    // The box reaches half a side towards the camera, so its front face is at -30 + 0.5 = -29.5.
    // On that face 0.38 lies inside the half side of 0.5 and 0.62 outside it.
    EXPECT_LE(Off(frame, Vector3(0.0f, 0.0f, -29.5f), olive), 8);
    EXPECT_LE(Off(frame, Vector3(0.38f, 0.38f, -29.5f), olive), 8);
    EXPECT_EQ(At(frame, Vector3(0.62f, 0.0f, -29.5f)), 0u);
    EXPECT_EQ(At(frame, Vector3(0.0f, -0.62f, -29.5f)), 0u);
    pManager->DrawHelperObject(helper);
    Matrix44 model = Model();
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(model.GetColumn3(axis).GetLength(), 1.0f, 1e-5f) << axis;
    EXPECT_EQ(pManager->GetInternalMaterial(RendererEditionManager::kMaterialFlatOlive)->GetOpacity(), 255);

    // 0.01 units away: the smallest box, of side 0.001.
    Place(helper, Vector3(0.0f, 0.0f, 9.99f));
    // Drawn directly, without a frame, since a box this close to the camera is only checked
    // through its matrix.
    pManager->DrawHelperObject(helper);
    model = Model();
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(model.GetColumn3(axis).GetLength(), 0.001f, 1e-7f) << axis;
    // Limiting the size must not move the box; it stays centred on the helper.
    ExpectNear(model.GetColumn3(3), Vector3(0.0f, 0.0f, 9.99f), 1e-6f, "centre");

    // Not selected: half transparent.
    pEdition->ToggleObjectSelection(helper);
    Place(helper, Vector3(0.0f, 0.0f, -30.0f));
    const Quarrion::Tests::RGBAImage faint = Frame();
    // Olive is shown doubled as 0xFFFF00, and at opacity 127 over black each channel gives 255 *
    // 127 / 255 = 127, or 0x7F.
    EXPECT_LE(ColorDistance(At(faint, Vector3(0.0f, 0.0f, -29.5f)), 0x7F7F00), 2);

    // Without an active camera there is nothing to size the box by: no box.
    pScene->SetActiveCamera(nullptr);
    // The member still reports success; having no camera is not an error.
    EXPECT_EQ(DrawsOf([&] { return pManager->DrawHelperObject(helper); }), 0u);
}

TEST_F(RendererEditionObjectGizmo, APointLightShowsItsRangeAndABall)
{
    pEdition->SetDisplayFilter(SEM::kDisplayFilterLights);
    Aim(Vector3(0.0f, 0.0f, 12.0f), Vector3(1.0f, 0.0f, 0.0f), 0.0f);
    // Range 1 times the scale 5.
    Object* light = Light(ObjectLightAttributes::kLightTypePoint, true, Vector3(0.0f, 0.0f, 0.0f), 5.0f);
    // The pixel positions below assume this range, so the test stops if the scale did not reach
    // it.
    ASSERT_FLOAT_EQ(light->GetLightAttributes()->GetRange(), 5.0f);
    pEdition->ToggleObjectSelection(light);
    // The circle is sampled at 45 degrees, at x = y = 3.54. On the axes the two circles seen edge
    // on would give the same colour and hide a missing ring.
    const float d = 5.0f * std::sqrt(0.5f);
    for (bool dynamic : {true, false})
    {
        // The flag alone changes the colour, olive for a dynamic light and brown for a static one;
        // the shape must stay the same.
        light->GetLightAttributes()->SetFlags(dynamic ? uint32_t(ObjectLightAttributes::kFlagDynamic) : 0u);
        const uint32_t color = Shown(dynamic ? 0x808000 : 0x804000);
        const Quarrion::Tests::RGBAImage frame = Frame();
        const char* what = dynamic ? "dynamic" : "static";
        // The circle of the view plane has radius 5.
        EXPECT_GT(Around(frame, Vector3(d, d, 0.0f), color, 1, 8), 0) << what;
        EXPECT_GT(Around(frame, Vector3(-d, -d, 0.0f), color, 1, 8), 0) << what;
        // Points at 0.85 and 1.15 of the radius show that the range is a thin circle and not a
        // filled disc.
        EXPECT_EQ(Around(frame, Vector3(0.85f * d, 0.85f * d, 0.0f), color, 2, 60), 0) << what;
        EXPECT_EQ(Around(frame, Vector3(1.15f * d, 1.15f * d, 0.0f), color, 2, 60), 0) << what;
        // A ball of radius 0.2 (beside the two circles seen edge on through the centre).
        EXPECT_LE(Off(frame, Vector3(0.1f, 0.1f, 0.0f), color), 8) << what;
        EXPECT_LE(Off(frame, Vector3(-0.12f, 0.1f, 0.0f), color), 8) << what;
        // This point is 0.277 from the centre, outside the ball, while (0.1, 0.1) at 0.141 is
        // inside. Both keep away from the axes, where the other circles run.
        EXPECT_EQ(At(frame, Vector3(0.25f, 0.12f, 0.0f)), 0u) << what;
        EXPECT_EQ(At(frame, Vector3(0.12f, -0.25f, 0.0f)), 0u) << what;
    }
    pManager->DrawLightObject(light);
    const Matrix44 model = Model();
    // The ball is the last part drawn, so the device still has its scale and not that of the
    // circles.
    EXPECT_NEAR(model.GetColumn3(0).GetLength(), 0.2f, 1e-6f);
    EXPECT_EQ(pManager->GetInternalMaterial(RendererEditionManager::kMaterialFlatBrown)->GetOpacity(), 255);

    // Not selected: at 127.
    pEdition->ToggleObjectSelection(light);
    const Quarrion::Tests::RGBAImage faint = Frame();
    // Brown is shown doubled as 0xFF8000. At 127 the red becomes 0x7F, and the green 128 * 127 /
    // 255 = 63, or 0x3F.
    EXPECT_LE(ColorDistance(At(faint, Vector3(0.1f, 0.1f, 0.0f)), 0x7F3F00), 2);
}

TEST_F(RendererEditionObjectGizmo, ADirectionalLightPointsAlongItsMinusZ)
{
    pEdition->SetDisplayFilter(SEM::kDisplayFilterLights);
    // Seen from the side: the camera at +X looks down -X (its -Z turned onto -X).
    Aim(Vector3(6.0f, 0.0f, -0.5f), Vector3(0.0f, -1.0f, 0.0f), kPi / 2.0f);
    Object* light = Light(ObjectLightAttributes::kLightTypeDirectional, true, Vector3(0.0f, 0.0f, 0.0f));
    pEdition->ToggleObjectSelection(light);
    const Quarrion::Tests::RGBAImage frame = Frame();
    const Vector3 centre = Project(Vector3(0.0f, 0.0f, -0.5f));
    // These two checks make sure of the view itself, so that a failure below points to the gizmo
    // and not to the camera set-up.
    ASSERT_NEAR(centre.x, kTargetWidth / 2, 1.0f);
    // World -Z is to the right of the view.
    ASSERT_GT(Project(Vector3(0.0f, 0.0f, -1.0f)).x, centre.x + 30.0f);
    const uint32_t olive = Shown(0x808000);
    // The shaft of radius 0.1 to -0.7, the head of radius 0.2 from there to -1.
    EXPECT_LE(Off(frame, Vector3(0.0f, 0.0f, -0.05f), olive), 8);
    EXPECT_LE(Off(frame, Vector3(0.0f, 0.07f, -0.35f), olive), 8);
    // At 0.14 the point is outside the shaft but would be inside the head, so this also shows that
    // the head has not begun at -0.6.
    EXPECT_EQ(At(frame, Vector3(0.0f, 0.14f, -0.6f)), 0u);
    // The head narrows from 0.2 at -0.7 to its tip at -1, so at -0.78 its radius is 0.2 * 0.22 /
    // 0.3 = 0.147, or 0.127 across the flats. A height of 0.12 is still inside it, and outside the
    // shaft.
    EXPECT_LE(Off(frame, Vector3(0.0f, 0.12f, -0.78f), olive), 8);
    EXPECT_LE(Off(frame, Vector3(0.0f, 0.0f, -0.95f), olive), 8);
    EXPECT_EQ(At(frame, Vector3(0.0f, 0.0f, -1.06f)), 0u);
    // Together with the check beyond the tip, this shows that the arrow starts at the light and
    // doesn't reach out behind it.
    EXPECT_EQ(At(frame, Vector3(0.0f, 0.0f, 0.06f)), 0u);
    EXPECT_EQ(pManager->GetInternalMaterial(RendererEditionManager::kMaterialFlatOlive)->GetOpacity(), 255);
}

TEST_F(RendererEditionObjectGizmo, AGroupBallStaysAtOpacity63)
{
    pEdition->SetDisplayFilter(SEM::kDisplayFilterGroups);
    // The ball has a radius of only 0.1, so the camera moves up to one unit from it.
    Aim(Vector3(0.0f, 0.0f, 1.0f), Vector3(1.0f, 0.0f, 0.0f), 0.0f);
    Object* group = Create(Object::kTypeGroup);
    Place(group, Vector3(0.0f, 0.0f, 0.0f));
    group->UpdateBoundingBox();
    // The usual blend rounded to the nearest integer: (255 * 63 + 127) / 255 = 63.
    const int ball = (0xFF * 63 + 127) / 255;
    const float d = 0.1f * std::sqrt(0.5f);
    for (bool selected : {false, true})
    {
        if (selected)
            pEdition->ToggleObjectSelection(group);
        const Quarrion::Tests::RGBAImage frame = Frame();
        const char* what = selected ? "selected" : "not selected";
        // The shift by 8 puts the value in the green channel. The point is 0.05 from the centre,
        // inside the ball, and the colour must be the same for both states of selection.
        EXPECT_LE(ColorDistance(At(frame, Vector3(0.03f, 0.04f, 0.0f)), uint32_t(ball) << 8), 3) << what;
        EXPECT_EQ(At(frame, Vector3(0.09f, 0.09f, 0.0f)), 0u) << what;
        // The circle of the view plane, radius 0.1, at 255 or 127 (the ball may cover it).
        const Vector3 ring = Project(Vector3(d, d, 0.0f));
        // Unlike the ball, the ring follows the selection. The lower limits lie just under the
        // full 255 and the 127 of an unselected ring.
        EXPECT_GT(CountHue(frame, 8, int(ring.x), int(ring.y), 2, selected ? 0xF0 : 0x70), 0) << what;
        if (!selected)
        {
            // An unselected ring at 127 over the ball's 63 gives about 127 + 63 * 128 / 255 = 159,
            // still below 0xC0, so a brighter pixel would mean a fully opaque ring.
            EXPECT_EQ(CountHue(frame, 8, int(ring.x), int(ring.y), 2, 0xC0), 0) << what;
        }
        EXPECT_EQ(pManager->GetInternalMaterial(RendererEditionManager::kMaterialFlatGreen)->GetOpacity(), 255);
    }
}

TEST_F(RendererEditionObjectGizmo, EmitterShapesFollowTheirTypeAndParameters)
{
    pEdition->SetDisplayFilter(SEM::kDisplayFilterSfx);
    const uint32_t blue = Shown(0x000080);
    // A cone of half angle pi/4: base radius 1 at distance 1 along -Z, at 63.
    Object* cone = Emitter(System(GFXParticleSystem::kEmitterTypeCone, kPi / 4.0f, 0.0f), Vector3(-2.0f, 0.0f, 0.0f));
    // Selected on purpose: the cone has to stay at 63 all the same.
    pEdition->ToggleObjectSelection(cone);
    Quarrion::Tests::RGBAImage frame = Frame();
    const int quarter = (0xFF * 63 + 127) / 255;
    EXPECT_LE(ColorDistance(At(frame, Vector3(-2.0f + 0.5f, 0.3f, -1.0f)), uint32_t(quarter)), 3);
    // Relative to the axis this point is 0.9 * 1.414 = 1.27 away and outside the base of radius 1;
    // the one above is 0.58 away and inside.
    EXPECT_EQ(At(frame, Vector3(-2.0f + 0.9f, 0.9f, -1.0f)), 0u);
    pManager->DrawSfxObject(cone);
    Matrix44 model = Model();
    // The base radius is the tangent of the half angle times the distance of 1, and tan(pi/4) = 1.
    EXPECT_NEAR(model.GetColumn3(0).GetLength(), 1.0f, 1e-5f);
    ExpectNear(model.GetColumn3(2), Vector3(0.0f, 0.0f, 1.0f), 1e-5f, "cone axis");
    // The base is one unit in front of the emitter, and the mesh's z axis runs from there back to
    // it.
    ExpectNear(model.GetColumn3(3), Vector3(-2.0f, 0.0f, -1.0f), 1e-5f, "cone base");
    // Close to pi/2 the base radius stops at 100.
    GFXParticleSystem* wide = System(GFXParticleSystem::kEmitterTypeCone, kPi / 2.0f - 1e-4f, 0.0f);
    cone->GetSfxAttributes()->GetParticleEmitterAt(0)->SetParticleSystem(wide);
    pManager->DrawSfxObject(cone);
    model = Model();
    // The tangent of pi/2 - 0.0001 is about 10000, so without the limit the cone would fill the
    // view. Only the radius is limited; the height stays 1.
    EXPECT_NEAR(model.GetColumn3(0).GetLength(), 100.0f, 1e-3f);
    EXPECT_NEAR(model.GetColumn3(2).GetLength(), 1.0f, 1e-5f);
    // Hidden so that this very wide cone doesn't cover the ring in the frames that follow.
    cone->SetFlags(cone->GetFlags() & ~Object::kFlagVisible);

    // A circle of radius 3 on an object of scale (2, 1, 1): an ellipse of radii 6 and 3.
    Object* ring = Emitter(System(GFXParticleSystem::kEmitterTypeDisc, 0.0f, 3.0f), Vector3(0.0f, 0.0f, -5.0f),
                           Vector3(2.0f, 1.0f, 1.0f));
    pEdition->ToggleObjectSelection(ring);
    frame = Frame();
    EXPECT_GT(Around(frame, Vector3(6.0f, 0.0f, -5.0f), blue, 1, 8), 0);
    EXPECT_GT(Around(frame, Vector3(0.0f, -3.0f, -5.0f), blue, 1, 8), 0);
    // The ellipse at 45 degrees, (4.24, 2.12). Two points on the axes alone would not tell an
    // ellipse from another shape through them.
    EXPECT_GT(Around(frame, Vector3(6.0f * std::sqrt(0.5f), 3.0f * std::sqrt(0.5f), -5.0f), blue, 1, 8), 0);
    EXPECT_EQ(Around(frame, Vector3(0.0f, 4.0f, -5.0f), blue, 2, 60), 0);
    EXPECT_EQ(Around(frame, Vector3(4.5f, 0.0f, -5.0f), blue, 2, 60), 0);
    // Not selected: at 127.
    pEdition->ToggleObjectSelection(ring);
    frame = Frame();
    EXPECT_GT(Around(frame, Vector3(0.0f, -3.0f, -5.0f), 0x00007F, 1, 3), 0);
    // The full blue must be gone, otherwise the faint ring could be drawn over an opaque one.
    EXPECT_EQ(Around(frame, Vector3(0.0f, -3.0f, -5.0f), blue, 1, 8), 0);
    EXPECT_EQ(pManager->GetInternalMaterial(RendererEditionManager::kMaterialFlatBlue)->GetOpacity(), 255);

    // Type 4: three world-aligned circles of that scale; the circle of the view plane is
    // the ellipse again.
    ring->GetSfxAttributes()->GetParticleEmitterAt(0)->SetParticleSystem(
        System(GFXParticleSystem::kEmitterTypeSphere, 0.0f, 3.0f));
    // Three circles and the three draws of the mark, which the point emitter below makes on its
    // own.
    EXPECT_EQ(DrawsOf([&] { return pManager->DrawSfxObject(ring); }), 6u);
    model = Model();
    // The circle of the view plane is drawn last, so its matrix remains: radius 3 times the scale
    // of 2 in x and of 1 in y.
    ExpectNear(model.GetColumn3(0), Vector3(6.0f, 0.0f, 0.0f), 1e-5f, "type 4 x");
    ExpectNear(model.GetColumn3(1), Vector3(0.0f, 3.0f, 0.0f), 1e-5f, "type 4 y");
    // Type 0 and an emitter without system: the mark only, or nothing.
    ring->GetSfxAttributes()->GetParticleEmitterAt(0)->SetParticleSystem(
        System(GFXParticleSystem::kEmitterTypePoint, 0.0f, 3.0f));
    EXPECT_EQ(DrawsOf([&] { return pManager->DrawSfxObject(ring); }), 3u);
    ring->GetSfxAttributes()->GetParticleEmitterAt(0)->SetParticleSystem(nullptr);
    // Without a system even the mark is left out.
    EXPECT_EQ(DrawsOf([&] { return pManager->DrawSfxObject(ring); }), 0u);
}

TEST_F(RendererEditionObjectGizmo, ATrailIsALineBetweenItsPoints)
{
    pEdition->SetDisplayFilter(SEM::kDisplayFilterSfx);
    Object* object = Create(Object::kTypeSfx);
    Place(object, Vector3(0.0f, 1.0f, 0.0f));
    GFXPolygonTrailInstance* trail = AddTrail(object);
    ASSERT_NE(trail, nullptr);
    // The anchors are relative to the object. It stands at y = 1, so the line is expected at y = 1
    // in the frame.
    trail->SetAnchors(Vector3(-3.0f, 0.0f, 0.0f), Vector3(3.0f, 0.0f, 0.0f));
    object->UpdateBoundingBox();
    pEdition->ToggleObjectSelection(object);
    const Quarrion::Tests::RGBAImage frame = Frame();
    const uint32_t blue = Shown(0x000080);
    EXPECT_GT(Around(frame, Vector3(-2.0f, 1.0f, 0.0f), blue, 1, 8), 0);
    EXPECT_GT(Around(frame, Vector3(2.5f, 1.0f, 0.0f), blue, 1, 8), 0);
    EXPECT_EQ(Around(frame, Vector3(3.5f, 1.0f, 0.0f), blue, 2, 60), 0);
    // A line here would mean that the position of the object had been ignored.
    EXPECT_EQ(Around(frame, Vector3(0.0f, 0.0f, 0.0f), blue, 2, 60), 0);

    // Coinciding points: a line of no length, still drawn, at the point.
    trail->SetAnchors(Vector3(1.0f, 2.0f, 3.0f), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(DrawsOf([&] { return pManager->DrawSfxObject(object); }), 1u);
    const Matrix44 model = Model();
    // Both ends of the unit line must land on the anchor (1, 2, 3) moved by the object's (0, 1,
    // 0). The scale is zero on every axis, and the draw still has to happen.
    ExpectNear(model.TransformVector34(Vector3(0.0f, 0.0f, 0.0f)), Vector3(1.0f, 3.0f, 3.0f), 1e-5f, "start");
    ExpectNear(model.TransformVector34(Vector3(1.0f, 1.0f, 1.0f)), Vector3(1.0f, 3.0f, 3.0f), 1e-5f, "end");
}

TEST_F(RendererEditionObjectGizmo, ACollidersIsShadedInDullRedByTheDefaultLight)
{
    Object* collider = Collider(Vector3(0.0f, 0.0f, 0.0f));
    Quarrion::Tests::RGBAImage frame = Frame();
    // With the collider bit not set yet, the quad shows only its own black.
    EXPECT_EQ(At(frame, Vector3(0.4f, -0.4f, 0.0f)), 0u);
    pEdition->SetDisplayFilter(SEM::kDisplayFilterColliders);
    frame = Frame();
    // 0x804040 by 0.816 of the light over the ambient 0x302020 on the grey material
    // ambient, shown doubled, as the preview object.
    const uint32_t expected = Shown((uint32_t(0x80 * 0.816f + 0x18) << 16) | (uint32_t(0x40 * 0.816f + 0x10) << 8) |
                                    uint32_t(0x40 * 0.816f + 0x10));
    // The quad faces +Z, so the light's z part of 0.816 is its share of the light. Red comes to
    // 128 * 0.816 + 24 = 128 before doubling, green and blue to 64 * 0.816 + 16 = 68. Both points
    // lie on one flat face and must have the same shade.
    for (const Vector3& point : {Vector3(0.4f, -0.4f, 0.0f), Vector3(-0.4f, 0.4f, 0.0f)})
        EXPECT_LE(ColorDistance(At(frame, point), expected), 12) << std::hex << At(frame, point);
    // A shape that is not a collider is not tinted.
    collider->DestroyAttributes(Object::kTypeCollider);
    frame = Frame();
    EXPECT_EQ(At(frame, Vector3(0.4f, -0.4f, 0.0f)), 0u);
}

// ---------------------------------------------------------------------------------
// Navigation paths and the size on screen

class RendererEditionNavPath : public RendererEditionObjectGizmo
{
protected:
    // The base set-up comes first because it provides the scene and the edition manager used here.
    // ASSERT only leaves the function it stands in, so a fatal failure in the base has to be
    // checked by hand before pScene is used.
    void SetUp() override
    {
        RendererEditionObjectGizmo::SetUp();
        if (HasFatalFailure())
            return;
        pGrid = pScene->GetNavigationManager();
        ASSERT_NE(pGrid, nullptr);
        pEdition->SetDisplayFilter(SEM::kDisplayFilterNavigation);
    }
    // A walker standing on node from, whose path leads to node to of the grid.
    Object* Walker(uint32_t from, uint32_t to)
    {
        Object* walker = Create();
        EXPECT_TRUE(walker->CreateNAVController());
        NAVController* nav = walker->GetNAVController();
        // The current node has to be set before the target, as the path is searched from it. One
        // step of path finding is enough for these small grids, and the tests confirm it by
        // checking the length of the path.
        nav->SetCurrentNode(from);
        EXPECT_TRUE(nav->SetTargetNode(to));
        nav->RunOneFramePathFinding(1e-4f);
        return walker;
    }
    Vector3 NodePosition(uint32_t node) const { return pGrid->GetNodeAt(node).vPosition; }

    // Belongs to the scene; the fixture only borrows it.
    SceneNavigationManager* pGrid = nullptr;
};

// The path leaves out the node the walker stands on and lists the target first. Four nodes in a
// row therefore give a path of three, whose two edges are cut into five lines each.
TEST_F(RendererEditionNavPath, APathOfThreeNodesGivesTenLinesFromItsFirstToItsLastNode)
{
    // A row of nodes climbing from the third one.
    for (Vector3 p : {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0.3f, 0), Vector3(3, 0.6f, 0)})
        AddNavigationNode(*pGrid, p.x, p.y, p.z);
    // The nodes are looked up by position only after the remesh, so the test doesn't rely on the
    // order in which they were added.
    pGrid->Remesh();
    const uint32_t start = pGrid->FindNearestNode(Vector3(0, 0, 0));
    const uint32_t end = pGrid->FindNearestNode(Vector3(3, 0.6f, 0));
    Object* walker = Walker(start, end);
    const Array<uint32_t>& path = walker->GetNAVController()->GetPath();
    ASSERT_EQ(path.GetCount(), 3u);

    EXPECT_TRUE(pManager->DrawObjectNavPath(walker, pScene));
    const auto lines = QueuedLines(0xFF00FFFF);
    ASSERT_EQ(lines.size(), 10u);
    ExpectNear(lines.front().first, NodePosition(path[0]), 1e-5f, "first");
    ExpectNear(lines.back().second, NodePosition(path[2]), 1e-5f, "last");
    // The fifth line ends the first edge, so the curve has to pass through the middle node and not
    // just near it.
    ExpectNear(lines[4].second, NodePosition(path[1]), 1e-5f, "middle");
    // The lines join end to end, the height going linearly along each edge.
    for (size_t i = 1; i < lines.size(); ++i)
        ExpectNear(lines[i].first, lines[i - 1].second, 1e-6f, "joint " + std::to_string(i));
    for (size_t u = 0; u < 5; ++u)
    {
        // The first edge goes down from the target's height of 0.6 to 0.3, so its first line ends
        // at 0.6 - 0.3 * 0.2 = 0.54.
        const float t = 0.2f * float(u + 1);
        const float y0 = NodePosition(path[0]).y, y1 = NodePosition(path[1]).y;
        EXPECT_NEAR(lines[u].second.y, y0 + (y1 - y0) * t, 1e-5f) << u;
    }

    // Without the display bit, the controller, or the grid: nothing.
    pEdition->SetDisplayFilter(0);
    // Rendered with the filter at 0 to empty the queue without adding new paths, so the calls
    // below start from nothing.
    Frame();
    ASSERT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);
    EXPECT_TRUE(pManager->DrawObjectNavPath(walker, pScene));
    EXPECT_TRUE(pManager->DrawObjectNavPath(walker, nullptr));
    pEdition->SetDisplayFilter(SEM::kDisplayFilterNavigation);
    EXPECT_TRUE(pManager->DrawObjectNavPath(Create(), pScene));
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);
}

// The row has six nodes and the walker stands on the first, which leaves five nodes and four
// edges, or 20 lines.
TEST_F(RendererEditionNavPath, EvenlySpacedNodesGiveACurveThatIsLinearOnTheMiddleEdges)
{
    MakeNavigationBlock(*pGrid, 6, 1);
    const float p = pGrid->GetPrecision();
    Object* walker = Walker(pGrid->FindNearestNode(Vector3(0, 0, 0)), pGrid->FindNearestNode(Vector3(5 * p, 0, 0)));
    const Array<uint32_t>& path = walker->GetNAVController()->GetPath();
    // The target first: x = 5p, 4p, 3p, 2p, p.
    ASSERT_EQ(path.GetCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_NEAR(NodePosition(path[i]).x, (5.0f - float(i)) * p, 1e-5f);

    EXPECT_TRUE(pManager->DrawObjectNavPath(walker, pScene));
    const auto lines = QueuedLines(0xFF00FFFF);
    ASSERT_EQ(lines.size(), 20u);
    // x along edge e at step u, measured from the edge's first node towards its second.
    const auto advance = [&](size_t edge, size_t step) {
        // The path runs towards smaller x, so the difference is taken from the edge's first node
        // downwards. Dividing by the spacing gives 0 at that node and 1 at the next, whatever the
        // grid's precision is.
        return ((5.0f - float(edge)) * p - lines[edge * 5 + step].first.x) / p;
    };
    for (size_t step = 0; step < 5; ++step)
    {
        // On edges 1 and 2 the four nodes that shape the curve are evenly spaced, and the curve
        // then advances exactly by t.
        EXPECT_NEAR(advance(1, step), 0.2f * float(step), 1e-5f) << step;
        EXPECT_NEAR(advance(2, step), 0.2f * float(step), 1e-5f) << step;
        EXPECT_EQ(lines[5 + step].first.z, 0.0f);
    }
    // Where the end nodes repeat, the curve is not linear: 0.136 and 0.216 at t = 0.2.
    EXPECT_NEAR(advance(0, 1), 0.136f, 1e-5f);
    // Both values are those of a Catmull-Rom curve with the end node used twice. On the first edge
    // the advance is (t + 2t² - t³) / 2 = (0.2 + 0.08 - 0.008) / 2 = 0.136, on the last one (2t +
    // t² - t³) / 2 = (0.4 + 0.04 - 0.008) / 2 = 0.216.
    EXPECT_NEAR(advance(3, 1), 0.216f, 1e-5f);
}

// The path holds node indices and not positions, so it outlives the nodes it names and must be
// checked against the grid each time it is drawn.
TEST_F(RendererEditionNavPath, APathNamingNodesTheGridNoLongerHasIsNotDrawn)
{
    MakeNavigationBlock(*pGrid, 6, 1);
    Object* walker = Walker(0, 5);
    ASSERT_EQ(walker->GetNAVController()->GetPath().GetCount(), 5u);
    // The grid is cleared under the controller, then holds fewer nodes than the path
    // names: nothing is queued, nothing is read past the nodes.
    pGrid->Clear();
    EXPECT_TRUE(pManager->DrawObjectNavPath(walker, pScene));
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);
    MakeNavigationBlock(*pGrid, 5, 1);
    EXPECT_TRUE(pManager->DrawObjectNavPath(walker, pScene));
    // Five nodes have the indices 0 to 4, and the path still names node 5. One index out of range
    // is enough to drop the whole path; the part that is still valid is not drawn.
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);
    // Rebuilt as large as before, the path is drawn again.
    pGrid->Clear();
    MakeNavigationBlock(*pGrid, 6, 1);
    EXPECT_TRUE(pManager->DrawObjectNavPath(walker, pScene));
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 20u);
}

TEST_F(RendererEditionNavPath, TheEditorPassQueuesThePathsAndDrawsThem)
{
    MakeNavigationBlock(*pGrid, 6, 1);
    Walker(0, 5);
    // Created before the frame so that it sees the draws of the editor pass.
    Quarrion::Tests::GLCallRecorder calls;
    Frame();
    // The pass both fills and empties the queue within one frame, so nothing is left to read
    // afterwards and the draw calls have to serve as proof.
    EXPECT_EQ(pManager->Get3DQueryQueue().GetCount(), 0u);
    // Twenty path lines besides the node batches.
    EXPECT_GE(DrawCalls(calls), 20u);
}

TEST_F(RendererEditionObjectGizmo, TheSizeOnScreenGrowsWithTheDistance)
{
    Frame();
    // The size is expected to be the given factor times twice the tangent of the field of view
    // times the distance to the camera.
    const float tangent = 2.0f * std::tan(pCamera->GetCameraAttributes()->GetFieldOfView());
    EXPECT_EQ(pManager->ComputeGlobalSize(pCamera, Vector3(0.0f, 0.0f, 10.0f), 0.1f), 0.0f);
    // The camera is at (0, 0, 10), so this point is 5 away to the side and not in front at all. A
    // size based on depth would give 0 here.
    EXPECT_NEAR(pManager->ComputeGlobalSize(pCamera, Vector3(3.0f, 4.0f, 10.0f), 0.1f), 0.1f * tangent * 5.0f, 1e-5f);
    EXPECT_NEAR(pManager->ComputeGlobalSize(pCamera, Vector3(0.0f, 0.0f, -20.0f), 2.0f), 2.0f * tangent * 30.0f,
                1e-4f);
    // Not a camera: 0.
    Object* helper = Create(Object::kTypeDummy);
    // An object without the camera type has no field of view to work with, so the result is 0, as
    // it is for a null camera.
    EXPECT_EQ(pManager->ComputeGlobalSize(helper, Vector3(0.0f, 0.0f, -20.0f), 2.0f), 0.0f);
    EXPECT_EQ(pManager->ComputeGlobalSize(nullptr, Vector3(0.0f, 0.0f, -20.0f), 2.0f), 0.0f);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
