// The renderer's frame drawn headless on llvmpipe through the kernel's device: a scene
// made in code (emissive panes, a subset without material, a transparent pane, an
// outlined pane, a row of small batched boxes) is drawn by Renderer::Draw, read back,
// and compared with the same triangles drawn by Pillow from the camera's matrices.
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"

#include "EngineCore/HighLevel/Rendering/RendererEffectManager.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using RendererDraw = RendererDrawFixture;

struct Pane
{
    std::vector<Vector3> aCorners; // world triangles
    uint32_t iColor;
};

TEST_F(RendererDraw, DrawnSceneMatchesPillowTriangles)
{
    GFXMaterial* red = Emissive(0xFF0000FF);
    GFXMaterial* green = Emissive(0x00FF00FF);
    GFXMaterial* blue = Emissive(0x0000FFFF);
    GFXMaterial* outlined = Emissive(0xFFFF00FF);
    outlined->SetUseOutline(true);
    GFXMaterial* glass = Emissive(0xFFFFFFFF);
    glass->SetOpacity(128);
    // A red and a green pane side by side; a subset without material (magenta); a
    // half-transparent white pane over the red one; an outlined yellow pane; a row of
    // small blue boxes, batched.
    Shape({FacingQuad(-4.0f, 0.5f, -1.0f, 3.0f), FacingQuad(-0.5f, 0.5f, 2.0f, 3.0f)}, {red, green},
          Vector3(0.0f, 0.0f, 0.0f));
    Shape({FacingQuad(2.5f, 0.5f, 4.0f, 3.0f)}, {nullptr}, Vector3(0.0f, 0.0f, 0.0f));
    Shape({FacingQuad(-3.0f, 1.0f, -2.0f, 2.0f)}, {glass}, Vector3(0.0f, 0.0f, 1.0f));
    Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 0.0f)}, {outlined}, Vector3(0.0f, -3.0f, 0.0f));
    for (int i = 0; i < 6; ++i)
        Shape({FacingQuad(-0.3f, -0.3f, 0.3f, 0.3f)}, {blue}, Vector3(-4.0f + 1.2f * i, -1.0f, 0.0f), false);

    const Quarrion::Tests::RGBAImage image = Frame();
    EXPECT_EQ(pRenderer->GetOpaqueRenderList().GetCount(), 10u);
    EXPECT_EQ(pRenderer->GetTransparentRenderList().GetCount(), 1u);
    ASSERT_TRUE(Quarrion::Tests::WritePNG(image, oFolder.Join("frame.png")));

    const std::vector<Pane> panes = {
        {FacingQuad(-4.0f, 0.5f, -1.0f, 3.0f), 0xFF0000FF},
        {FacingQuad(-0.5f, 0.5f, 2.0f, 3.0f), 0x00FF00FF},
        {FacingQuad(2.5f, 0.5f, 4.0f, 3.0f), 0xFF00FFFF},
        {FacingQuad(-1.0f, -4.0f, 1.0f, -3.0f), 0xFFFF00FF},
        // White at half opacity over red.
        {FacingQuad(-3.0f, 1.0f, -2.0f, 2.0f, 1.0f), 0xFF8080FF},
    };
    std::ostringstream lines;
    auto addTriangles = [&](const std::vector<Vector3>& corners, uint32_t color) {
        for (size_t t = 0; t + 2 < corners.size(); t += 3)
        {
            lines << (color >> 24) << ' ' << ((color >> 16) & 0xFF) << ' ' << ((color >> 8) & 0xFF) << " 255";
            for (size_t c = t; c < t + 3; ++c)
            {
                const Vector3 p = Project(corners[c]);
                lines << ' ' << p.x << ' ' << p.y;
            }
            lines << '\n';
        }
    };
    for (const Pane& pane : panes)
        addTriangles(pane.aCorners, pane.iColor);
    for (int i = 0; i < 6; ++i)
    {
        std::vector<Vector3> box = FacingQuad(-0.3f, -0.3f, 0.3f, 0.3f);
        for (Vector3& corner : box)
            corner += Vector3(-4.0f + 1.2f * i, -1.0f, 0.0f);
        addTriangles(box, 0x0000FFFF);
    }
    const std::string trianglesPath = oFolder.WriteFile("triangles.txt", lines.str());
    const auto bad = Quarrion::Tests::RunPython(oFolder, PillowScript(),
                                                {oFolder.Join("frame.png"), "32,48,64,255", trianglesPath, "8"});
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(Quarrion::Tests::TrimLineEnd(*bad), "0");
}

TEST_F(RendererDraw, BatchedRowDrawsAsTheUnbatchedOne)
{
    GFXMaterial* blue = Emissive(0x3366CCFF);
    for (int i = 0; i < 8; ++i)
        Shape({FacingQuad(-0.3f, -0.3f, 0.3f, 0.3f)}, {blue}, Vector3(-4.0f + 1.1f * i, 0.0f, 0.0f), i % 2 == 0);
    Quarrion::Tests::GLCallRecorder calls;
    const Quarrion::Tests::RGBAImage batched = Frame();
    const size_t batchedDraws = DrawCalls(calls);
    // A material that no longer batches (lit by dynamic lights) draws each box alone.
    blue->SetDynLightingReceiver(true);
    calls.Clear();
    const Quarrion::Tests::RGBAImage single = Frame();
    const size_t singleDraws = DrawCalls(calls);
    EXPECT_EQ(batchedDraws, 1u);
    EXPECT_EQ(singleDraws, 8u);
    EXPECT_EQ(batched.aPixels, single.aPixels);
}

TEST_F(RendererDraw, SubsetTheFullBatchRefusesIsDrawnAfterIt)
{
    GFXMaterial* blue = Emissive(0x3366CCFF);
    // 24 unindexed subsets of 30 vertices (five small quads each) open an unindexed
    // batch of 720 vertices, which still has room for a batchable subset.
    std::vector<std::vector<Vector3>> small;
    for (int i = 0; i < 24; ++i)
    {
        std::vector<Vector3> corners;
        for (int q = 0; q < 5; ++q)
        {
            const float x = -4.0f + 0.3f * float(i % 8);
            const float y = -2.0f + 0.6f * float(i / 8) + 0.1f * float(q);
            const std::vector<Vector3> quad = FacingQuad(x, y, x + 0.2f, y + 0.08f);
            corners.insert(corners.end(), quad.begin(), quad.end());
        }
        small.push_back(corners);
    }
    Shape(small, std::vector<GFXMaterial*>(small.size(), blue), Vector3(0.0f, 0.0f, 0.0f), false);
    // Then, farther, a batchable pane of 4 vertices and 420 indices (its two triangles
    // 70 times over): unindexed it needs 420 more vertices than the batch has left.
    std::vector<Vector3> repeated;
    for (int i = 0; i < 70; ++i)
    {
        const std::vector<Vector3> quad = FacingQuad(1.0f, -1.0f, 3.0f, 1.0f);
        repeated.insert(repeated.end(), quad.begin(), quad.end());
    }
    Object* pane = Shape({repeated}, {blue}, Vector3(0.0f, 0.0f, -1.0f));
    ASSERT_EQ(MeshOf(pane)->GetSubset(0)->GetVB()->GetVertexCount(), 4u);

    Quarrion::Tests::GLCallRecorder calls;
    const Quarrion::Tests::RGBAImage image = Frame();
    ASSERT_EQ(pRenderer->GetOpaqueRenderList().GetCount(), 25u);
    // The batch, then the refused pane alone.
    EXPECT_EQ(DrawCalls(calls), 2u);
    // Both in the material's colour, over the background.
    const Vector3 centre = Project(Vector3(2.0f, 0.0f, -1.0f));
    const Vector3 first = Project(Vector3(-3.9f, -1.96f, 0.0f));
    const uint32_t background = image.At(2, 2);
    EXPECT_NE(image.At(int(centre.x), int(centre.y)), background);
    EXPECT_EQ(image.At(int(centre.x), int(centre.y)), image.At(int(first.x), int(first.y)));
}

TEST_F(RendererDraw, InternalResourcesHaveTheirSettings)
{
    ASSERT_NE(pRenderer->GetDefaultMaterial(), nullptr);
    EXPECT_EQ(pRenderer->GetDefaultMaterial()->GetEmissive(), GFXColor(0xFF00FFFF));
    EXPECT_EQ(pRenderer->GetOutlineMaterial()->GetDiffuse(), GFXColor(0x000000FF));
    const GFXMaterial* sky = pRenderer->GetSkyBoxMaterial();
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->GetEmissive(), GFXColor(0x7F7F7FFF));
    EXPECT_EQ(sky->GetDiffuse(), GFXColor(0x000000FF));
    EXPECT_EQ(sky->GetTextureAddressingMode(), 1);
    EXPECT_EQ(sky->GetTextureFilteringMode(), 4);
    EXPECT_EQ(sky->GetTextureEffectType(), 1);
    EXPECT_EQ(sky->GetMaterialFlags() & (GFXMaterial::kFlagDepthWrite | GFXMaterial::kFlagFog), 0u);
    EXPECT_NE(sky->GetMaterialFlags() & GFXMaterial::kFlagDoubleSided, 0u);
    ASSERT_NE(pRenderer->GetSkyBoxCube(), nullptr);
    EXPECT_EQ(pRenderer->GetSkyBoxCube()->GetSubsetCount(), 6u);
    EXPECT_NE(pRenderer->GetTerrainMaterial(), nullptr);
    EXPECT_NE(pRenderer->GetOceanMaterial(), nullptr);
    EXPECT_NE(pRenderer->GetGeometryMaterial(), nullptr);
    // In the player there is no edition manager; every other manager exists.
    EXPECT_EQ(pRenderer->GetEditionManager(), nullptr);
    EXPECT_NE(pRenderer->GetReflectionManager(), nullptr);
}

TEST_F(RendererDraw, NullSceneClearsToTheDefaultClearColor)
{
    pRenderer->SetDefaultClearColor(GFXColor(0x40806000 | 0xFF));
    ASSERT_TRUE(pRenderer->Draw(nullptr, true));
    const Quarrion::Tests::RGBAImage image = Quarrion::Tests::ReadPixels(0, 0, kTargetWidth, kTargetHeight);
    EXPECT_EQ(image.At(10, 10), 0x408060FFu);
    EXPECT_EQ(image.At(320, 240), 0x408060FFu);
}

TEST_F(RendererDraw, FadeModeTwoDrawsNothingButUpdatesObjects)
{
    GFXMaterial* red = Emissive(0xFF0000FF);
    Object* shape = Shape({FacingQuad(-1.0f, -1.0f, 1.0f, 1.0f)}, {red}, Vector3(0.0f, 0.0f, 0.0f));
    pRenderer->GetEffectManager()->SetFadeMode(RendererEffectManager::FadeMode(2));
    // A move after the last update: the frame's object update applies it.
    shape->GetTransform().SetTranslation(Vector3(1.0f, 0.0f, 0.0f), Transform::kParentSpace);
    Quarrion::Tests::GLCallRecorder calls;
    EXPECT_TRUE(pRenderer->Draw(pScene, true));
    EXPECT_EQ(calls.Count("glClear"), 0u);
    EXPECT_EQ(DrawCalls(calls), 0u);
    EXPECT_TRUE(shape->IsUpToDate(false));
    EXPECT_NEAR(shape->GetBoundingBox().GetCenter().x, 1.0f, 1e-5f);
    pRenderer->GetEffectManager()->SetFadeMode(RendererEffectManager::kFadeModeNone);
}

TEST_F(RendererDraw, SceneWithoutActiveCameraWarnsAndStillSucceeds)
{
    pScene->SetActiveCamera(nullptr);
    Quarrion::Tests::LogCapture log;
    EXPECT_TRUE(pRenderer->Draw(pScene, true));
    const std::vector<Quarrion::Tests::LogCapture::Entry> warnings = log.Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].iCategory, 1);
    EXPECT_EQ(warnings[0].sText, "Renderer::Draw ( ) failed : no active camera found");
    const Quarrion::Tests::RGBAImage image = Quarrion::Tests::ReadPixels(0, 0, kTargetWidth, kTargetHeight);
    EXPECT_EQ(image.At(320, 240), 0x203040FFu);
}

TEST_F(RendererDraw, NarrowViewportDrawsNoScene)
{
    GFXRenderTarget* target = nullptr;
    ASSERT_TRUE(pDevice->GetRenderTarget(&target));
    target->SetViewport(0.0f, 0.0f, 0.0005f, 1.0f);
    EXPECT_FALSE(pRenderer->SetupCamera(pCamera, nullptr));
    target->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_TRUE(pRenderer->SetupCamera(pCamera, nullptr));
    EXPECT_FALSE(pRenderer->SetupCamera(nullptr, nullptr));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
