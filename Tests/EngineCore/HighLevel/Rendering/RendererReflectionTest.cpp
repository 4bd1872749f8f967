// Reflection and refraction maps drawn on llvmpipe before the main view: a mirror's
// reflection map against a render from the mirror camera computed here, the passes a
// reflector gets or not, the objects each map leaves out, and the ocean drawn with its
// reflector's maps.
#include "EngineCore/HighLevel/Rendering/RendererReflectionManager.h"

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Support/GFXTestTextures.h"
#include "Support/GLLocalRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Byte offsets of the channels in a four-byte RGBA texel, passed to CountColor as the channel to
// look for.
constexpr int kRed = 0;
constexpr int kGreen = 1;

// Fixture for tests that read the maps back as bytes. A test places a mirror and a pane, calls
// Frame, then takes Texels of a map and either counts coloured texels or compares the bytes with a
// second picture.
class RendererReflection : public RendererDrawFixture
{
protected:
    // The base fixture has to run first, since it provides pRenderer and pDevice. A failed
    // assertion here ends the setup, so no test body runs without a manager or a hardware
    // renderer.
    void SetUp() override
    {
        RendererDrawFixture::SetUp();
        pManager = pRenderer->GetReflectionManager();
        ASSERT_NE(pManager, nullptr);
        ASSERT_TRUE(pDevice->GetCaps().bHardwareRenderer);
    }
    // Gives write access to the device's own capabilities, not to a copy. A test that changes one
    // must put it back, or what it draws afterwards goes through the changed path.
    GFXDevice::Caps& Caps() { return const_cast<GFXDevice::Caps&>(pDevice->GetCaps()); }
    // The target the device is using at the moment of the call. The answer is not cached, so it
    // follows a switch to a texture and back.
    GFXRenderTarget* Target() const
    {
        GFXRenderTarget* target = nullptr;
        pDevice->GetRenderTarget(&target);
        return target;
    }

    // A horizontal mirror at height y facing up (its -Z axis along +Y), scaled to cover
    // the view, with both maps.
    Object* Mirror(float y)
    {
        Object* mirror = Create(Object::kTypeReflector);
        Place(mirror, Vector3(0.0f, y, 0.0f), 10.0f);
        Quaternion up;
        up.SetAxisAngle(Vector3(1.0f, 0.0f, 0.0f), -1.5707964f);
        mirror->GetTransform().SetRotation(up, Transform::kParentSpace);
        // The transform is brought up to date before the bounding box that is built from it. The
        // "out of view" case below repeats this order after moving its mirror.
        mirror->Update(true);
        mirror->UpdateBoundingBox();
        ObjectReflectorAttributes* attributes = mirror->GetReflectorAttributes();
        EXPECT_NE(attributes, nullptr);
        // One new map for each role, so a mirror never shares a picture with another mirror or
        // between its own two passes.
        for (bool reflection : {true, false})
        {
            GFXRenderMap* map = new GFXRenderMap();
            aResources.push_back(map);
            if (reflection)
                attributes->SetReflectionRenderMap(map);
            else
                attributes->SetRefractionRenderMap(map);
        }
        return mirror;
    }
    static ObjectReflectorAttributes* Attributes(Object* mirror) { return mirror->GetReflectorAttributes(); }
    // Returns a copy of the top level's bytes, so a result taken before a frame can be compared
    // with the same map after it has been redrawn.
    static std::vector<uint8_t> Texels(GFXRenderMap* map) { return Quarrion::Tests::ReadTextureLevel(map->GetTexture(), 0); }
    // Texels where the channel (0 red, 1 green, 2 blue) stands out and the others are
    // dark: the panes are pure red or green, whatever their lighting in a map.
    static int CountColor(const std::vector<uint8_t>& texels, int channel)
    {
        int count = 0;
        // Steps over whole texels and ignores alpha. The emissive 0x00C000FF stores green 192 with
        // red and blue 0: it passes the limits of 100 and 60 for green and fails for red. A white
        // or grey texel matches neither.
        for (size_t i = 0; i + 3 < texels.size(); i += 4)
        {
            bool match = texels[i + channel] > 100;
            for (int other = 0; other < 3; ++other)
                match = match && (other == channel || texels[i + other] < 60);
            count += match;
        }
        return count;
    }

    RendererReflectionManager* pManager = nullptr;
};

TEST_F(RendererReflection, TheReflectionMapIsTheViewOfTheMirroredCamera)
{
    Object* mirror = Mirror(0.0f);
    // A green pane standing on the mirror, seen from a camera above it looking a little
    // down and sideways.
    Shape({FacingQuad(-2.0f, 0.5f, 2.0f, 3.0f)}, {Emissive(0x00C000FF)}, Vector3(0.5f, 0.0f, 0.0f));
    Place(pCamera, Vector3(1.0f, 2.0f, 10.0f));
    Quaternion turn;
    turn.SetAxisAngle(Vector3(0.3f, 1.0f, 0.0f), 0.15f);
    pCamera->GetTransform().SetRotation(turn, Transform::kParentSpace);
    pCamera->Update(true);
    Frame();
    GFXRenderMap* map = Attributes(mirror)->GetReflectionRenderMap();
    const std::vector<uint8_t> reflected = Texels(map);
    ASSERT_FALSE(reflected.empty());
    // Proves the pane is in the picture. Without this, two maps holding nothing but the clear
    // colour would agree and the comparison below would show nothing.
    EXPECT_GT(CountColor(reflected, kGreen), 100);

    // The mirror camera from the plane y = 0 (n = (0, 1, 0), d = 0): P - 2 (n.P) n, the
    // axes reflected, the reflected Y axis negated (the picture upside down).
    auto reflect = [](const Vector3& v) { return Vector3(v.x, -v.y, v.z); };
    const Transform& eye = pCamera->GetTransform();
    // The plane goes through the origin, so one function serves for points and directions alike.
    // The camera at (1, 2, 10) is mirrored to (1, -2, 10).
    const Vector3 position = reflect(pCamera->ComputeGlobalTranslation());
    Quaternion rotation;
    // Reflecting all three axes gives a left-handed set, which no quaternion can hold; negating Y
    // makes it a rotation again. For an unturned camera, Y (0, 1, 0) reflects to (0, -1, 0) and is
    // negated back to (0, 1, 0). The two minus signs around Z cancel, leaving its plain
    // reflection.
    rotation.SetAxis(reflect(eye.GetXAxis(Transform::kGlobalSpace)), -reflect(eye.GetYAxis(Transform::kGlobalSpace)),
                     -reflect(-eye.GetZAxis(Transform::kGlobalSpace)));
    Object* mirrored = Create(Object::kTypeCamera);
    Place(mirrored, position);
    // The axes were read in global space, so the rotation has to be set in that space too.
    mirrored->GetTransform().SetRotation(rotation, Transform::kGlobalSpace);
    mirrored->Update(true);
    GFXRenderMap* reference = new GFXRenderMap();
    aResources.push_back(reference);
    // The map is given its size before its render-to-texture object is used. The byte comparison
    // at the end requires the same size as the reflector's map.
    ASSERT_TRUE(reference->AdjustSizeToDesiredSize());
    ASSERT_TRUE(pDevice->EnableRenderToTexture(reference->GetRenderToTextureObject()));
    const float* viewport = Target()->GetViewport();
    // The four values are copied because the pointer may show the new ones once SetViewport has
    // run.
    const float saved[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    Target()->SetViewport(saved[0], saved[1], 1.0f, 1.0f);
    mirrored->GetCameraAttributes()->SetRenderMap(reference);
    // The background is compared along with the pane, so the reference must be cleared with the
    // reflector's own colour, set before the scene begins.
    pDevice->SetClearColor(Attributes(mirror)->oReflectionClearColor);
    ASSERT_TRUE(pDevice->BeginScene(true));
    // No clipping at the mirror plane is set up here. The pane spans y = 0.5 to 3, wholly above
    // the plane, so clipping would remove nothing from it.
    pRenderer->Draw(mirrored, nullptr);
    pDevice->EndScene();
    pDevice->DisableRenderToTexture();
    Target()->SetViewport(saved[0], saved[1], saved[2], saved[3]);
    // Unbinds the reference so that the extra camera, which is still in the scene, no longer
    // renders into it.
    mirrored->GetCameraAttributes()->SetRenderMap(nullptr);

    const std::vector<uint8_t> expected = Texels(reference);
    ASSERT_EQ(expected.size(), reflected.size());
    // Counts bytes, not texels. A difference of 2 is taken as rounding: 192 against 190 passes,
    // 192 against 189 counts. Up to 8 such bytes are allowed in the whole map.
    int differing = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        differing += std::abs(int(expected[i]) - int(reflected[i])) > 2;
    EXPECT_LE(differing, 8) << "of " << expected.size();
}

TEST_F(RendererReflection, ACameraOnOrBehindThePlaneLeavesBothMapsAsTheyWere)
{
    Object* mirror = Mirror(0.0f);
    Object* pane = Shape({FacingQuad(-2.0f, -2.0f, 2.0f, 2.0f)}, {Emissive(0x00C000FF)}, Vector3(0.0f, 0.0f, 0.0f));
    Place(pCamera, Vector3(0.0f, 2.0f, 10.0f));
    Frame();
    const std::vector<uint8_t> reflection = Texels(Attributes(mirror)->GetReflectionRenderMap());
    const std::vector<uint8_t> refraction = Texels(Attributes(mirror)->GetRefractionRenderMap());
    ASSERT_GT(CountColor(reflection, kGreen), 100);
    ASSERT_GT(CountColor(refraction, kGreen), 100);
    // The colour change is the probe: the maps hold a green pane, so a pass that ran again would
    // leave red in them.
    pane->GetShapeAttributes()->GetMeshInstance()->SetMaterial(0, Emissive(0xC00000FF));
    // Height 0 puts the camera exactly on the plane and -2 puts it behind. The bytes must be
    // identical, with no tolerance, because nothing may be drawn into either map.
    for (float y : {0.0f, -2.0f})
    {
        Place(pCamera, Vector3(0.0f, y, 10.0f));
        Frame();
        EXPECT_EQ(Texels(Attributes(mirror)->GetReflectionRenderMap()), reflection) << y;
        EXPECT_EQ(Texels(Attributes(mirror)->GetRefractionRenderMap()), refraction) << y;
    }
    // In front again: both maps show the new colour.
    Place(pCamera, Vector3(0.0f, 2.0f, 10.0f));
    // Shows that the maps were only skipped before and not stuck: the same mirror takes the new
    // colour as soon as the camera is above its plane.
    Frame();
    EXPECT_GT(CountColor(Texels(Attributes(mirror)->GetReflectionRenderMap()), kRed), 100);
    EXPECT_GT(CountColor(Texels(Attributes(mirror)->GetRefractionRenderMap()), kRed), 100);
}

TEST_F(RendererReflection, ObjectFlagsKeepObjectsOutOfReflectionsOrRefractions)
{
    Object* mirror = Mirror(0.0f);
    // A pane across the plane: its upper half in the reflection, its lower half in the
    // refraction.
    Object* pane = Shape({FacingQuad(-2.0f, -2.0f, 2.0f, 2.0f)}, {Emissive(0x00C000FF)}, Vector3(0.0f, 0.0f, 0.0f));
    Place(pCamera, Vector3(0.0f, 2.0f, 10.0f));
    struct Case
    {
        uint32_t iFlags;
        bool bReflected;
        bool bRefracted;
    };
    // The unflagged case comes first and proves that the pane reaches both maps, so an absence in
    // the later cases is due to the flag alone.
    for (const Case& c : {Case{0, true, true}, Case{Object::kFlagNotReflectable, false, true},
                          Case{Object::kFlagNotRefractable, true, false}})
    {
        // Both flags are cleared before the case's own is set; otherwise the second case's flag
        // would carry over into the third and hide the pane from both maps.
        pane->SetFlags((pane->GetFlags() & ~uint32_t(Object::kFlagNotReflectable | Object::kFlagNotRefractable)) |
                       c.iFlags);
        Frame();
        EXPECT_EQ(CountColor(Texels(Attributes(mirror)->GetReflectionRenderMap()), kGreen) > 100, c.bReflected)
            << std::hex << c.iFlags;
        EXPECT_EQ(CountColor(Texels(Attributes(mirror)->GetRefractionRenderMap()), kGreen) > 100, c.bRefracted)
            << std::hex << c.iFlags;
    }
}

TEST_F(RendererReflection, HiddenFadedOutOfViewAndOccludedReflectorsGetNoPass)
{
    Place(pCamera, Vector3(0.0f, 2.0f, 10.0f));
    // The ocean brings a reflector of its own, so the list is never expected to be empty. A mirror
    // that gets a pass makes it two entries, one that does not leaves it at one.
    ASSERT_TRUE(pScene->CreateOcean(16, 1.0f, 4.0f));
    Object* oceanReflector = pScene->GetOcean().GetReflector();
    ASSERT_NE(oceanReflector, nullptr);
    Object* parent = Create(Object::kTypeDummy);
    Place(parent, Vector3(0.0f, 0.0f, 0.0f));
    struct Case
    {
        const char* pName;
        void (*pChange)(Object* mirror, Object* parent, RendererOcclusionManager* occlusion);
        bool bListed;
    };
    // Each entry changes a mirror made for it alone. The parent stays hidden once its case has
    // run, which does not matter to the later mirrors because they are not attached to it.
    const Case cases[] = {
        {"shown", [](Object*, Object*, RendererOcclusionManager*) {}, true},
        {"hidden", [](Object* m, Object*, RendererOcclusionManager*) { m->SetFlags(m->GetFlags() & ~Object::kFlagVisible); },
         false},
        {"its parent hidden",
         [](Object* m, Object* p, RendererOcclusionManager*) {
             m->SetParent(p, false);
             p->SetFlags(p->GetFlags() & ~Object::kFlagVisible);
         },
         false},
        {"faded out",
         [](Object* m, Object*, RendererOcclusionManager*) {
             // Nothing has faded it in yet: its clipping opacity is 0.
             m->SetFlags(m->GetFlags() | Object::kFlagDistanceClipping);
         },
         false},
        {"out of view",
         [](Object* m, Object*, RendererOcclusionManager*) {
             // The camera stands at z = 10 and looks along -Z, so z = 500 is far behind it. The
             // scale goes from 10 back to 1, which keeps the bounding box small and well clear of
             // the view.
             m->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, 500.0f), Transform::kParentSpace);
             m->GetTransform().SetScale(Vector3(1.0f, 1.0f, 1.0f));
             m->Update(true);
             m->UpdateBoundingBox();
         },
         false},
    };
    for (const Case& c : cases)
    {
        Object* mirror = Mirror(0.0f);
        c.pChange(mirror, parent, pRenderer->GetOcclusionManager());
        Frame();
        const Array<Object*>& list = pManager->GetReflectors();
        ASSERT_GE(list.GetCount(), 1u) << c.pName;
        // The ocean's reflector first, whatever its own flags and place.
        EXPECT_EQ(list[0], oceanReflector) << c.pName;
        // Position counts as well as presence: a listed mirror must be the second and last entry.
        // For the other cases the whole condition has to be false.
        EXPECT_EQ(list.GetCount() == 2 && list[1] == mirror, c.bListed) << c.pName;
        // Takes the mirror out before the next case, which would otherwise find an extra reflector
        // in the list and fail the test for exactly two.
        pScene->RemoveObject(mirror, true);
    }
}

TEST_F(RendererReflection, CopyModeDrawsTheSameMapAsTextureMode)
{
    Object* mirror = Mirror(0.0f);
    Shape({FacingQuad(-2.0f, -2.0f, 2.0f, 2.0f)}, {Emissive(0x00C000FF)}, Vector3(0.0f, 0.0f, 0.0f));
    Place(pCamera, Vector3(0.5f, 2.0f, 10.0f));
    Frame();
    const std::vector<uint8_t> texture = Texels(Attributes(mirror)->GetReflectionRenderMap());
    // The capability is off for this one frame and restored before any assertion, so a failure
    // further down cannot leave the device changed.
    Caps().bRenderToTexture = false;
    Frame();
    Caps().bRenderToTexture = true;
    const std::vector<uint8_t> copied = Texels(Attributes(mirror)->GetReflectionRenderMap());
    ASSERT_EQ(texture.size(), copied.size());
    EXPECT_GT(CountColor(copied, kGreen), 100);
    int differing = 0;
    for (size_t i = 0; i < texture.size(); ++i)
        differing += std::abs(int(texture[i]) - int(copied[i])) > 2;
    // Half a percent of the bytes may differ by more than 2. A map of 256 by 256 texels has 262144
    // bytes, which allows 1310.
    EXPECT_LE(differing, int(texture.size() / 200));
    // The window's viewport is back.
    EXPECT_EQ(Target()->GetViewport()[2], 1.0f);
    EXPECT_EQ(Target()->GetViewport()[3], 1.0f);
}

TEST_F(RendererReflection, TheOceanIsDrawnWithItsReflectorsMapsButNotInThem)
{
    // Height 5 is above the ocean's mean height of -1.5, so the camera is in front of the
    // reflecting plane and both maps get their passes.
    Place(pCamera, Vector3(0.0f, 5.0f, 10.0f));
    ASSERT_TRUE(pScene->CreateOcean(16, 1.0f, 4.0f));
    SceneOcean& ocean = pScene->GetOcean();
    ocean.SetMeanHeight(-1.5f);
    // The values all differ from one another, so a parameter written to the wrong slot shows up in
    // the checks on the locals below.
    ocean.SetFresnelPower(3.0f);
    ocean.SetFresnelBias(0.25f);
    ocean.SetSurfaceColorMaxDistance(77.0f);
    ocean.SetReflectionNoiseScale(0.3f);
    ocean.SetRefractionNoiseScale(0.6f);
    ObjectReflectorAttributes* attributes = ocean.GetReflector()->GetReflectorAttributes();
    for (bool reflectionMap : {true, false})
    {
        GFXRenderMap* map = new GFXRenderMap();
        aResources.push_back(map);
        if (reflectionMap)
            attributes->SetReflectionRenderMap(map);
        else
            attributes->SetRefractionRenderMap(map);
    }
    // A first frame gives both maps their textures, whose handles are needed to recognise the
    // bindings in the recorded frame.
    Frame();
    const GFXTexture* reflection = attributes->GetReflectionRenderMap()->GetTexture();
    const GFXTexture* refraction = attributes->GetRefractionRenderMap()->GetTexture();
    ASSERT_NE(reflection, nullptr);
    ASSERT_NE(refraction, nullptr);

    // Declared outside the block because its values are read after the call recorder has gone. It
    // starts after the first frame, so it sees the second one only.
    Quarrion::Tests::GLLocalRecorder locals;
    {
        Quarrion::Tests::GLCallRecorder calls;
        Frame();
        auto bound = [&calls](const GFXTexture* texture) {
            // Matches the handle as the last argument of the recorded call. The leading comma
            // keeps handle 7 from matching a call that ends in 17. The length check below comes
            // first because the subtraction would wrap around for a shorter call.
            const std::string handle = "," + std::to_string(texture->GetHardwareHandle()) + ")";
            for (const std::string& call : calls.CallsOf("glBindTexture"))
                if (call.size() > handle.size() && call.compare(call.size() - handle.size(), handle.size(), handle) == 0)
                    return true;
            return false;
        };
        EXPECT_TRUE(bound(reflection));
        EXPECT_TRUE(bound(refraction));
    }
    // Fragment local 2 carries the Fresnel power, the Fresnel bias and the surface colour
    // distance, in that order; local 3 carries the reflection noise scale and then the refraction
    // one.
    const auto fresnel = locals.Fragment(2);
    EXPECT_FLOAT_EQ(fresnel[0], 3.0f);
    EXPECT_FLOAT_EQ(fresnel[1], 0.25f);
    EXPECT_FLOAT_EQ(fresnel[2], 77.0f);
    const auto noise = locals.Fragment(3);
    EXPECT_FLOAT_EQ(noise[0], 0.3f);
    EXPECT_FLOAT_EQ(noise[1], 0.6f);
    // The model matrix moved the grid to the ocean's place.
    const auto place = locals.Vertex(8);
    EXPECT_FLOAT_EQ(place[1], ocean.GetPosition().y);

    // Nothing of the ocean while a map is drawn.
    for (bool reflectionPass : {true, false})
    {
        // DrawOcean is called directly, outside Frame, so the scene, the camera and the pass flag
        // have to be set up by hand.
        ASSERT_TRUE(pDevice->BeginScene(true));
        ASSERT_TRUE(pRenderer->SetupCamera(pCamera, nullptr));
        if (reflectionPass)
            pRenderer->SetDrawingReflection(true);
        else
            pRenderer->SetDrawingRefraction(true);
        // Started after the camera setup, so only what DrawOcean does is counted.
        Quarrion::Tests::GLCallRecorder calls;
        // Skipping the ocean is reported as success: the call returns true although it issues no
        // draw.
        EXPECT_TRUE(pRenderer->DrawOcean(pCamera, false));
        EXPECT_EQ(DrawCalls(calls), 0u);
        // Both flags are cleared whichever was set, so the refraction round does not run with the
        // reflection flag still on.
        pRenderer->SetDrawingReflection(false);
        pRenderer->SetDrawingRefraction(false);
        pDevice->EndScene();
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
