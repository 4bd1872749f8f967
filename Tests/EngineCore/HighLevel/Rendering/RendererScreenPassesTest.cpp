// The passes that do not draw scene objects: the sky box around the camera, the
// background texture, the fog set-up, the full-screen effect switches and the mask.
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"

#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Support/GFXTestTextures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// These tests set scene, camera or effect manager state, draw a frame through the inherited
// fixture, then read back pixels, recorded GL calls or the render target's effect switches. The
// helpers supply single-colour textures, turn the camera and fetch the device's current target.
// SetupFog and PrepareFSFX are also called directly, after a frame, because they take only a
// camera. Tests that enable effect support, the fog override, a mask or a fade switch it off again
// as their last step.
class RendererScreenPasses : public RendererDrawFixture
{
protected:
    // One opaque colour over all texels, so the expected result does not depend on which texel a
    // pixel samples. The texture joins aResources, so a test only hands the pointer to the scene
    // and does no clean-up of its own.
    GFXTexture* Plain(uint8_t r, uint8_t g, uint8_t b)
    {
        GFXTexture* texture = Quarrion::Tests::MakeColorTexture(8, 8, [=](int, int) {
            return std::array<uint8_t, 4>{r, g, b, 255};
        });
        aResources.push_back(texture);
        return texture;
    }
    // Angles are in radians, x for pitch and y for heading. The rotation is replaced and not added
    // to, so successive calls are independent and Look(0, 0) faces down -Z again.
    void Look(float x, float y)
    {
        Quaternion rotation;
        rotation.SetAngles(x, y, 0.0f);
        pCamera->GetTransform().SetRotation(rotation, Transform::kParentSpace);
    }
    GFXRenderTarget* Target() const
    {
        GFXRenderTarget* target = nullptr;
        pDevice->GetRenderTarget(&target);
        return target;
    }
};

// Pure red, green or blue as the strongest channel of a pixel: 0, 1 or 2.
int StrongestChannel(uint32_t pixel)
{
    // Red sits in the top byte and alpha in the lowest, which is ignored. Red must beat both
    // others strictly and green must beat blue, so a tie between green and blue, or a grey pixel,
    // gives 2.
    const int r = int(pixel >> 24), g = int((pixel >> 16) & 0xFF), b = int((pixel >> 8) & 0xFF);
    if (r > g && r > b)
        return 0;
    return g > b ? 1 : 2;
}

TEST_F(RendererScreenPasses, SkyBoxFaceSeenAlongEachAxis)
{
    // White favours no channel, so the strongest channel found later comes from the face's
    // texture.
    pScene->SetSkyBoxColor(GFXColor(0xFFFFFFFF));
    // Each face its own colour; the camera turns (heading about Y, pitch about X, in
    // the engine's rotation sense) to look along the face's axis. The strongest
    // channel names the face among the pair that could be seen.
    struct Face
    {
        Scene::SkyBoxFace eFace;
        std::array<uint8_t, 3> aColor;
        float fPitch;
        float fHeading;
        int iStrongest;
    };
    // A quarter turn. The unturned camera looks down -Z, so two quarter turns of heading face +Z,
    // one faces +X and minus one faces -X; a pitch of minus one faces +Y.
    const float half = 1.5707964f;
    // The first textured draw of a fresh device comes out black on llvmpipe (a
    // device-side first-use effect): one frame first.
    pScene->SetSkyBoxTexture(Scene::kSkyBoxNegativeZ, Plain(200, 0, 0));
    Frame();
    const Face faces[] = {
        {Scene::kSkyBoxPositiveZ, {0, 200, 0}, 0.0f, 2.0f * half, 1},
        {Scene::kSkyBoxPositiveX, {0, 0, 200}, 0.0f, half, 2},
        {Scene::kSkyBoxNegativeX, {200, 0, 0}, 0.0f, -half, 0},
        {Scene::kSkyBoxPositiveY, {0, 200, 0}, -half, 0.0f, 1},
        {Scene::kSkyBoxNegativeY, {0, 0, 200}, half, 0.0f, 2},
    };
    for (const Face& face : faces)
    {
        // Only this face has a texture: a wrong face would leave the clear colour.
        for (uint32_t other = 0; other < Scene::kSkyBoxFaceCount; ++other)
            pScene->SetSkyBoxTexture(Scene::SkyBoxFace(other), nullptr);
        pScene->SetSkyBoxTexture(face.eFace, Plain(face.aColor[0], face.aColor[1], face.aColor[2]));
        Look(face.fPitch, face.fHeading);
        // Created after the textures and rotation are set, so the draw count covers just the frame
        // that follows.
        Quarrion::Tests::GLCallRecorder calls;
        const Quarrion::Tests::RGBAImage image = Frame();
        // Only the face with a texture is drawn.
        EXPECT_EQ(DrawCalls(calls), 1u) << face.eFace;
        const uint32_t centre = image.At(kTargetWidth / 2, kTargetHeight / 2);
        // The clear colour has 0x40 as its largest channel, in blue, so StrongestChannel would
        // return 2 for an empty view. Without this check the rows that expect blue would pass with
        // nothing drawn.
        EXPECT_NE(centre, 0x203040FFu) << face.eFace;
        EXPECT_EQ(StrongestChannel(centre), face.iStrongest) << face.eFace << ' ' << std::hex << centre;
    }
    // Looking down -Z the -Z face covers the view.
    for (uint32_t other = 0; other < Scene::kSkyBoxFaceCount; ++other)
        pScene->SetSkyBoxTexture(Scene::SkyBoxFace(other), nullptr);
    pScene->SetSkyBoxTexture(Scene::kSkyBoxNegativeZ, Plain(200, 0, 0));
    // The last row left the camera pitched towards -Y, so it has to be turned back before -Z can
    // be in view.
    Look(0.0f, 0.0f);
    Quarrion::Tests::GLCallRecorder calls;
    EXPECT_NE(Frame().At(kTargetWidth / 2, kTargetHeight / 2), 0x203040FFu);
    EXPECT_EQ(DrawCalls(calls), 1u);
}

TEST_F(RendererScreenPasses, BackgroundTextureFillsTheMainViewOnly)
{
    pScene->SetBackgroundTexture(Plain(0, 200, 0));
    const Quarrion::Tests::RGBAImage image = Frame();
    // Two opposite corners, one pixel in from the edges, and the centre: a texture drawn too small
    // or off to one side would miss at least one of them. The clear colour gives 2 here, so 1
    // can't come from an unpainted pixel.
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{kTargetWidth / 2, kTargetHeight / 2},
                               std::pair{kTargetWidth - 2, kTargetHeight - 2}})
        EXPECT_EQ(StrongestChannel(image.At(x, y)), 1) << x << ' ' << y;
    pScene->SetBackgroundTexture(nullptr);
    // With no texture set the pass reports false, so a caller can tell that nothing was drawn.
    EXPECT_FALSE(pRenderer->DrawBackgroundTexture());
}

TEST_F(RendererScreenPasses, FogComesFromTheCameraAndTheScene)
{
    pCamera->GetCameraAttributes()->SetMinViewDistance(2.0f);
    pCamera->GetCameraAttributes()->SetMaxViewDistance(300.0f);
    pScene->SetFogDensity(0.25f);
    pScene->SetFogColor(GFXColor(0x112233FF));
    pScene->SetFogValue(7.0f);
    pScene->SetFogFlags(0x2);
    // SetupFog receives a camera but no scene, so a frame of pScene is drawn before it is called
    // directly.
    Frame();
    ASSERT_TRUE(pRenderer->SetupFog(pCamera));
    const GFXDevice::InputDatas& inputs = pDevice->GetInputDatas();
    // The camera's view distances become the fog's start and end, while density, colour and the
    // fog value, which arrives as the height, come from the scene.
    EXPECT_FLOAT_EQ(inputs.fFogStart, 2.0f);
    EXPECT_FLOAT_EQ(inputs.fFogEnd, 300.0f);
    EXPECT_FLOAT_EQ(inputs.fFogDensity, 0.25f);
    EXPECT_EQ(inputs.oFogColor, GFXColor(0x112233FF));
    EXPECT_FLOAT_EQ(inputs.fFogHeight, 7.0f);

    // Under the fog override nothing changes.
    pCamera->GetCameraAttributes()->SetMinViewDistance(5.0f);
    // SetupFog still returns true under the override but writes nothing: the camera now says 5,
    // yet the fog start stays at the 2 set by the earlier call.
    pRenderer->SetFogOverride(true);
    EXPECT_TRUE(pRenderer->SetupFog(pCamera));
    EXPECT_FLOAT_EQ(pDevice->GetInputDatas().fFogStart, 2.0f);
    pRenderer->SetFogOverride(false);
}

TEST_F(RendererScreenPasses, FullScreenEffectSwitchesAtTheirBoundaries)
{
    using T = GFXRenderTarget;
    GFXRenderTarget* target = Target();
    ASSERT_TRUE(target->EnableFSFXSupport(true));
    // An unsupported effect could never switch on, and the rows that expect an effect to be off
    // would then pass without testing anything.
    for (uint32_t kind = 0; kind < T::kFSFXTypeCount; ++kind)
        ASSERT_TRUE(target->IsFSFXSupported(T::FSFXType(kind))) << kind;
    ObjectCameraAttributes* camera = pCamera->GetCameraAttributes();
    // A clip range from 1 to 101 is 100 long, which keeps the focus fractions checked at the end
    // easy to work out.
    camera->SetMinViewDistance(1.0f);
    camera->SetMaxViewDistance(101.0f);
    Frame();
    struct Row
    {
        const char* pWhat;
        T::FSFXType eKind;
        // Takes both objects because some effects read their strength from the scene, such as
        // bloom and contrast, and others from the camera, such as depth blur and motion blur.
        std::function<void(Scene&, ObjectCameraAttributes&)> fSet;
        bool bOn;
    };
    // Values are not reset between rows, so order matters. An "off" row follows an "on" row of the
    // same effect and so also proves that the switch is cleared again. Contrast counts as on for a
    // negative value too; zero is what turns it off.
    const Row rows[] = {
        {"levels", T::kFSFXLevels, [](Scene& s, ObjectCameraAttributes&) { s.SetLevelsMaster(0.5f); }, true},
        {"saturation", T::kFSFXSaturation, [](Scene& s, ObjectCameraAttributes&) { s.SetSaturationMaster(0.5f); }, true},
        {"bloom", T::kFSFXBloom,
         [](Scene& s, ObjectCameraAttributes&) {
             s.SetBloomExposure(1.0f);
             s.SetBloomThreshold(0.5f);
         },
         true},
        {"bloom at threshold 0.999999", T::kFSFXBloom,
         [](Scene& s, ObjectCameraAttributes&) {
             s.SetBloomExposure(1.0f);
             // Exposure is still 1, so the threshold alone turns bloom off: a value this close to
             // 1 is treated as 1.
             s.SetBloomThreshold(0.999999f);
         },
         false},
        {"bloom without exposure", T::kFSFXBloom,
         [](Scene& s, ObjectCameraAttributes&) {
             // The reverse case: the threshold is one that allowed bloom in the first row, and the
             // missing exposure alone turns it off.
             s.SetBloomExposure(0.0f);
             s.SetBloomThreshold(0.5f);
         },
         false},
        {"negative contrast", T::kFSFXContrast, [](Scene& s, ObjectCameraAttributes&) { s.SetContrastMaster(-0.5f); },
         true},
        {"zero contrast", T::kFSFXContrast, [](Scene& s, ObjectCameraAttributes&) { s.SetContrastMaster(0.0f); },
         false},
        {"depth blur focused inside the clip range", T::kFSFXDepthBlur,
         [](Scene&, ObjectCameraAttributes& c) {
             c.SetDepthBlurFactor(0.5f);
             // The focus lies strictly inside the clip range of 1 to 101, leaving depths on both
             // sides of it to blur.
             c.SetDepthBlurFocusRange(11.0f, 51.0f);
         },
         true},
        {"depth blur focus covering the clip range", T::kFSFXDepthBlur,
         [](Scene&, ObjectCameraAttributes& c) {
             c.SetDepthBlurFactor(0.5f);
             // Every depth in the clip range is now in focus, so the effect goes off although its
             // factor is still 0.5.
             c.SetDepthBlurFocusRange(1.0f, 101.0f);
         },
         false},
        {"monochrome", T::kFSFXMonochrome, [](Scene& s, ObjectCameraAttributes&) { s.SetMonochromeMaster(0.5f); },
         true},
        {"SSAO", T::kFSFXSSAO, [](Scene& s, ObjectCameraAttributes&) { s.SetSSAOMaster(0.5f); }, true},
        {"depth outline", T::kFSFXDepthOutline,
         [](Scene& s, ObjectCameraAttributes&) { s.SetDepthOutlineMaster(0.5f); }, true},
        {"distortion", T::kFSFXDistortion, [](Scene&, ObjectCameraAttributes& c) { c.SetDistortionFactor(0.5f); },
         true},
        {"motion blur", T::kFSFXMotionBlur, [](Scene&, ObjectCameraAttributes& c) { c.SetMotionBlurFactor(0.5f); },
         true},
        {"velocity blur", T::kFSFXVelocityBlur,
         [](Scene&, ObjectCameraAttributes& c) { c.SetVelocityBlurFactor(0.5f); }, true},
    };
    for (const Row& row : rows)
    {
        row.fSet(*pScene, *camera);
        // PrepareFSFX works out the switches from the current values by itself, so no frame is
        // needed for each row.
        ASSERT_TRUE(pRenderer->PrepareFSFX(pCamera));
        EXPECT_EQ(target->IsFSFXEnabled(row.eKind), row.bOn) << row.pWhat;
    }
    // The depth blur's focus as fractions of the clip range.
    camera->SetDepthBlurFocusRange(11.0f, 51.0f);
    ASSERT_TRUE(pRenderer->PrepareFSFX(pCamera));
    // Each distance is measured from the near end and divided by the range's length: (11 - 1) /
    // 100 = 0.1 and (51 - 1) / 100 = 0.5. The SSAO far value stays a plain distance, the camera's
    // maximum of 101.
    EXPECT_FLOAT_EQ(target->GetFSFXParameter(T::kDepthBlurFocusStart), 0.1f);
    EXPECT_FLOAT_EQ(target->GetFSFXParameter(T::kDepthBlurFocusEnd), 0.5f);
    EXPECT_FLOAT_EQ(target->GetFSFXParameter(T::kSSAOFar), 101.0f);

    // Without a scene every effect goes off.
    ASSERT_TRUE(pRenderer->Draw(nullptr, true));
    // The camera still carries its blur and distortion factors from the rows, so the missing scene
    // is enough to switch off the camera's effects as well.
    ASSERT_TRUE(pRenderer->PrepareFSFX(pCamera));
    for (uint32_t kind = 0; kind < T::kFSFXTypeCount; ++kind)
        EXPECT_FALSE(target->IsFSFXEnabled(T::FSFXType(kind))) << kind;
    target->EnableFSFXSupport(false);
}

TEST_F(RendererScreenPasses, RenderMapCameraKeepsTheMainPassEffectSwitches)
{
    GFXRenderTarget* target = Target();
    ASSERT_TRUE(target->EnableFSFXSupport(true));
    pScene->SetMonochromeMaster(0.5f);
    // A second camera renders into a map, with effects of its own.
    Object* mapCamera = Create(Object::kTypeCamera);
    Place(mapCamera, Vector3(0.0f, 0.0f, 5.0f));
    GFXRenderMap* map = new GFXRenderMap();
    aResources.push_back(map);
    mapCamera->GetCameraAttributes()->SetRenderMap(map);
    // Both blurs would be switched on if this camera's values reached the target. The main camera
    // is given neither, so either switch being on after the frame would point to the map pass.
    mapCamera->GetCameraAttributes()->SetMotionBlurFactor(0.5f);
    mapCamera->GetCameraAttributes()->SetDepthBlurFactor(0.5f);
    mapCamera->GetCameraAttributes()->SetDepthBlurFocusRange(5.0f, 6.0f);
    Frame();
    // Monochrome being on shows that the main pass did set its switches, so the two checks after
    // it are not passing just because no effect was prepared.
    EXPECT_TRUE(target->IsFSFXEnabled(GFXRenderTarget::kFSFXMonochrome));
    EXPECT_FALSE(target->IsFSFXEnabled(GFXRenderTarget::kFSFXMotionBlur));
    EXPECT_FALSE(target->IsFSFXEnabled(GFXRenderTarget::kFSFXDepthBlur));
    pScene->SetMonochromeMaster(0.0f);
    Frame();
    target->EnableFSFXSupport(false);
}

TEST_F(RendererScreenPasses, MaskModes)
{
    RendererEffectManager* effects = pRenderer->GetEffectManager();
    const uint32_t clear = 0x203040FF;
    const uint32_t black = 0x000000FF;
    struct Row
    {
        uint32_t iMode;
        uint32_t iTop;
        uint32_t iLeft;
    };
    // Mode 1 puts bars at the top and bottom, mode 2 at the left and right. Modes 0 and 3 are
    // expected to leave all the probed points at the clear colour.
    const Row rows[] = {{0, clear, clear}, {1, black, clear}, {2, clear, black}, {3, clear, clear}};
    for (const Row& row : rows)
    {
        EXPECT_TRUE(effects->SetMaskMode(RendererEffectManager::MaskMode(row.iMode)));
        const Quarrion::Tests::RGBAImage image = Frame();
        // Bars cover 0.1 of the view on each side they are on.
        EXPECT_EQ(image.At(kTargetWidth / 2, kTargetHeight - 5), row.iTop) << row.iMode;
        EXPECT_EQ(image.At(kTargetWidth / 2, 5), row.iTop) << row.iMode;
        EXPECT_EQ(image.At(5, kTargetHeight / 2), row.iLeft) << row.iMode;
        EXPECT_EQ(image.At(kTargetWidth - 5, kTargetHeight / 2), row.iLeft) << row.iMode;
        EXPECT_EQ(image.At(kTargetWidth / 2, kTargetHeight / 2), clear) << row.iMode;
        // The probes 5 pixels from an edge must lie inside a bar, and this one, 60 pixels in, must
        // lie beyond it. Together they bound the bar's thickness from both sides.
        EXPECT_EQ(image.At(kTargetWidth / 2, kTargetHeight - 60), clear) << row.iMode;
    }
    effects->SetMaskMode(RendererEffectManager::kMaskModeNone);
}

TEST_F(RendererScreenPasses, FadeBlendsTheColourByTheFactor)
{
    RendererEffectManager* effects = pRenderer->GetEffectManager();
    EXPECT_EQ(effects->GetFadeFactor(), 0.0f);
    // These four calls are checked for accepting their arguments, a null texture included. The
    // picture is tested with the colour mode chosen below.
    EXPECT_TRUE(effects->SetFadeTexture(nullptr));
    EXPECT_TRUE(effects->SetFadeCamera(pCamera));
    EXPECT_TRUE(effects->SetFadeScene(pScene));
    EXPECT_TRUE(effects->SetMaskFactor(0.5f));
    // Over black, whatever brightness the pixel has must come from the fade colour.
    pScene->SetBackgroundColor(GFXColor(0x000000FF));
    EXPECT_TRUE(effects->SetFadeMode(RendererEffectManager::kFadeModeColor));
    EXPECT_TRUE(effects->SetFadeColor(GFXColor(0xFFFFFFFF)));
    EXPECT_TRUE(effects->SetFadeFactor(1.0f));
    // The 2D drawing doubles the colour it is given: white over black comes out at 0xFE.
    EXPECT_GE(Frame().At(kTargetWidth / 2, kTargetHeight / 2), 0xFEFEFEFFu);
    effects->SetFadeFactor(0.0f);
    // The fade mode is still colour, so this shows that a factor of 0 leaves the background
    // exactly as it was.
    EXPECT_EQ(Frame().At(kTargetWidth / 2, kTargetHeight / 2), 0x000000FFu);
    effects->SetFadeMode(RendererEffectManager::kFadeModeNone);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
