// Render-map cameras drawn before the main view, and the special views built on the
// frame: tiles, images larger than the window, cube faces and panoramas.
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"

#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class RendererRenderMaps : public RendererDrawFixture
{
protected:
    GFXDevice::Caps& Caps() { return const_cast<GFXDevice::Caps&>(pDevice->GetCaps()); }
    GFXRenderTarget* Target() const
    {
        GFXRenderTarget* target = nullptr;
        pDevice->GetRenderTarget(&target);
        return target;
    }

    // A camera at (0, 0, -50) rendering into a new map the pane at (0, 0, -60), and a
    // pane at the origin showing the map in the main view.
    void BuildMapScene()
    {
        pSeen = Shape({FacingQuad(-40.0f, -40.0f, 40.0f, 40.0f)}, {Emissive(0x00C000FF)}, Vector3(0.0f, 0.0f, -60.0f));
        pMap = new GFXRenderMap();
        aResources.push_back(pMap);
        pMapCamera = Create(Object::kTypeCamera);
        Place(pMapCamera, Vector3(0.0f, 0.0f, -50.0f));
        pMapCamera->GetCameraAttributes()->SetRenderMap(pMap);
        GFXMaterial* screen = Emissive(0xFFFFFFFF);
        screen->SetBaseRenderMap(pMap);
        Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {screen}, Vector3(0.0f, 0.0f, 0.0f));
    }
    uint32_t ScreenCentre() { return Frame().At(kTargetWidth / 2, kTargetHeight / 2); }

    Object* pSeen = nullptr;
    GFXRenderMap* pMap = nullptr;
    Object* pMapCamera = nullptr;
};

int Channel(uint32_t pixel, int shift)
{
    return int((pixel >> shift) & 0xFF);
}

TEST_F(RendererRenderMaps, PictureIsTheSameInRenderToTextureAndCopyModes)
{
    ASSERT_TRUE(Caps().bRenderMaps);
    ASSERT_TRUE(Caps().bRenderToTexture);
    BuildMapScene();
    const uint32_t renderToTexture = ScreenCentre();
    EXPECT_NE(pMap->GetDepthTexture(), nullptr);
    // The map's camera keeps its own aspect ratio scale.
    EXPECT_EQ(pMapCamera->GetCameraAttributes()->GetAspectRatioScale(), 1.0f);

    // A map made without render-to-texture has no depth texture: copy mode.
    pScene->RemoveAllObjects();
    pCamera = Create(Object::kTypeCamera);
    Place(pCamera, Vector3(0.0f, 0.0f, 10.0f));
    pScene->SetActiveCamera(pCamera);
    Caps().bRenderToTexture = false;
    BuildMapScene();
    const uint32_t copied = ScreenCentre();
    Caps().bRenderToTexture = true;
    EXPECT_EQ(pMap->GetDepthTexture(), nullptr);

    EXPECT_GT(Channel(renderToTexture, 16), 100) << std::hex << renderToTexture;
    for (int shift : {24, 16, 8})
        EXPECT_NEAR(Channel(renderToTexture, shift), Channel(copied, shift), 2) << shift;
    // The window's viewport is as it was.
    const float* viewport = Target()->GetViewport();
    EXPECT_EQ(viewport[2], 1.0f);
    EXPECT_EQ(viewport[3], 1.0f);
}

TEST_F(RendererRenderMaps, HiddenCameraKeepsTheOldPicture)
{
    BuildMapScene();
    EXPECT_GT(Channel(ScreenCentre(), 16), 100);
    pSeen->GetShapeAttributes()->GetMeshInstance()->SetMaterial(0, Emissive(0xC00000FF));
    pMapCamera->SetFlags(pMapCamera->GetFlags() & ~Object::kFlagVisible);
    const uint32_t hidden = ScreenCentre();
    EXPECT_GT(Channel(hidden, 16), 100) << std::hex << hidden;
    EXPECT_LT(Channel(hidden, 24), 50) << std::hex << hidden;
    pMapCamera->SetFlags(pMapCamera->GetFlags() | Object::kFlagVisible);
    const uint32_t shown = ScreenCentre();
    EXPECT_GT(Channel(shown, 24), 100) << std::hex << shown;
}

TEST_F(RendererRenderMaps, PixelBufferImagesWiderThanTheWindowAreTiled)
{
    // A pane in the middle of the view.
    Shape({FacingQuad(-0.5f, -0.5f, 0.5f, 0.5f)}, {Emissive(0xFFFFFFFF)}, Vector3(0.0f, 0.0f, 0.0f));
    struct Row
    {
        uint16_t iWidth;
        size_t iReads;
    };
    const Row rows[] = {{kTargetWidth, 1}, {2 * kTargetWidth + 1, 3}};
    for (const Row& row : rows)
    {
        GFXPixelBuffer* buffer = nullptr;
        ASSERT_TRUE(GFXPixelBuffer::Create(uint32_t(row.iWidth) * kTargetHeight, GFXPixelBuffer::kPixelFormatRGBA,
                                           &buffer));
        std::memset(buffer->GetPixels(), 7, size_t(row.iWidth) * kTargetHeight * 4);
        Quarrion::Tests::GLCallRecorder calls;
        ASSERT_TRUE(pRenderer->DrawToPixelBuffer(pScene, row.iWidth, kTargetHeight, buffer)) << row.iWidth;
        EXPECT_EQ(calls.Count("glReadPixels"), row.iReads) << row.iWidth;
        // The tiles make one image, the pane at the centre of the whole view that the
        // columns span (three windows wide for three columns), every pixel painted.
        const uint8_t* pixels = buffer->GetPixels();
        const uint32_t centre = uint32_t(row.iReads * kTargetWidth / 2);
        const uint8_t* middle = pixels + (size_t(kTargetHeight / 2) * row.iWidth + centre) * 4;
        EXPECT_EQ(middle[0], 255) << row.iWidth;
        const uint8_t* corner = pixels + (size_t(2) * row.iWidth + 2) * 4;
        EXPECT_EQ(corner[0], 0x20) << row.iWidth;
        const uint8_t* last = pixels + (size_t(kTargetHeight - 1) * row.iWidth + row.iWidth - 1) * 4;
        EXPECT_EQ(last[0], 0x20) << row.iWidth;
        buffer->Release();
        // The viewport and the tile transform are as they were.
        EXPECT_EQ(Target()->GetViewport()[2], 1.0f);
        EXPECT_EQ(pDevice->GetInputDatas().vTileScale.x, 1.0f);
        EXPECT_EQ(pDevice->GetInputDatas().vTileOffset.x, 0.0f);
    }
}

TEST_F(RendererRenderMaps, PixelBufferImageWithATileNotDrawnFails)
{
    // Without an active camera no tile is drawn: the image fails, its buffer untouched.
    Shape({FacingQuad(-0.5f, -0.5f, 0.5f, 0.5f)}, {Emissive(0xFFFFFFFF)}, Vector3(0.0f, 0.0f, 0.0f));
    pScene->SetActiveCamera(nullptr);
    const uint16_t width = 2 * kTargetWidth + 1;
    const size_t size = size_t(width) * kTargetHeight * 4;
    GFXPixelBuffer* buffer = nullptr;
    ASSERT_TRUE(GFXPixelBuffer::Create(uint32_t(width) * kTargetHeight, GFXPixelBuffer::kPixelFormatRGBA, &buffer));
    std::memset(buffer->GetPixels(), 7, size);
    Quarrion::Tests::LogCapture log;
    EXPECT_FALSE(pRenderer->DrawToPixelBuffer(pScene, width, kTargetHeight, buffer));
    EXPECT_FALSE(log.Warnings().empty());
    size_t untouched = 0;
    for (size_t i = 0; i < size; ++i)
        untouched += buffer->GetPixels()[i] == 7;
    EXPECT_EQ(untouched, size);
    buffer->Release();
    pScene->SetActiveCamera(pCamera);
    EXPECT_EQ(Target()->GetViewport()[2], 1.0f);
}

TEST_F(RendererRenderMaps, SpecialViewsLeaveTheCameraExactlyAsItWas)
{
    Quaternion rotation;
    rotation.SetAngles(0.3f, -1.1f, 0.2f);
    // Not normalised: the views must not normalise it either.
    rotation.x *= 1.01f;
    pCamera->GetTransform().SetRotation(rotation, Transform::kParentSpace);
    pCamera->GetCameraAttributes()->SetFieldOfView(0.5f);
    Target()->SetViewport(0.0f, 0.0f, 0.75f, 0.5f);
    const auto expectUnchanged = [&](const char* what, bool rotationKept = true) {
        const Quaternion now = pCamera->GetTransform().GetRotation(Transform::kParentSpace);
        if (rotationKept)
        {
            EXPECT_EQ(std::memcmp(&now, &rotation, sizeof(now)), 0) << what;
        }
        EXPECT_EQ(pCamera->GetCameraAttributes()->GetFieldOfView(), 0.5f) << what;
        const float* viewport = Target()->GetViewport();
        EXPECT_EQ(viewport[2], 0.75f) << what;
        EXPECT_EQ(viewport[3], 0.5f) << what;
        const float* tile = pCamera->GetCameraAttributes()->GetTileRect();
        EXPECT_EQ(tile[2], 1.0f) << what;
        EXPECT_EQ(pDevice->GetInputDatas().vTileScale.y, 1.0f) << what;
    };
    for (uint8_t face = 0; face < 6; ++face)
    {
        EXPECT_TRUE(pRenderer->DrawCubeFace(pScene, face, true)) << int(face);
        expectUnchanged("cube face");
    }
    EXPECT_TRUE(pRenderer->DrawPanoramic(pScene, true));
    expectUnchanged("panoramic");
    EXPECT_TRUE(pRenderer->DrawTile(pScene, 0.5f, 0.0f, 1.0f, 0.5f, true));
    // A tile does not touch the rotation (the frame's update normalises it).
    expectUnchanged("tile", false);
    Target()->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
}

TEST_F(RendererRenderMaps, SpecialViewsWithoutActiveCameraOrWithABadFaceDrawNothing)
{
    Quarrion::Tests::LogCapture log;
    EXPECT_FALSE(pRenderer->DrawCubeFace(pScene, 6, true));
    pScene->SetActiveCamera(nullptr);
    Quarrion::Tests::GLCallRecorder calls;
    EXPECT_FALSE(pRenderer->DrawTile(pScene, 0.0f, 0.0f, 1.0f, 1.0f, true));
    EXPECT_FALSE(pRenderer->DrawCubeFace(pScene, 0, true));
    EXPECT_FALSE(pRenderer->DrawPanoramic(pScene, true));
    EXPECT_EQ(calls.Count("glClear"), 0u);
    EXPECT_EQ(log.Warnings().size(), 4u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
