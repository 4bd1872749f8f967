#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GLCallRecorder.h"
#include "Support/GLReadBack.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Texture stages through the device: a 16 x 16 texture whose texels name their own
// column and row is drawn on a viewport-filling quad, and every pixel's texel is
// compared with where the transform, computed here with glm, says it should come from.
namespace Quarrion::EngineCore::Tests
{
namespace
{

constexpr int kSize = 16;

class GFXDeviceTextureStages : public Quarrion::Tests::GFXDeviceFixture
{
protected:
    void SetUp() override
    {
        GFXDeviceFixture::SetUp();
        pContext = GFXDeviceContext::GetCurrent();
        ASSERT_NE(pContext, nullptr);
        pTexture = new GFXTexture();
        std::vector<uint8_t> texels(kSize * kSize * 4);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                uint8_t* texel = &texels[(y * kSize + x) * 4];
                texel[0] = static_cast<uint8_t>(x * 16 + 8);
                texel[1] = static_cast<uint8_t>(y * 16 + 8);
                texel[2] = 0;
                texel[3] = 255;
            }
        ASSERT_TRUE(pTexture->CreateColor32(kSize, kSize, 0, 0, texels.data(), 3, false));
        pMaterial = new GFXMaterial();
        pMaterial->SetTextureFilteringMode(3);
        pMaterial->SetTextureAddressingMode(0);
        ASSERT_TRUE(pMaterial->SetMap(GFXMaterial::kMapBase, pTexture, GFXMaterial::kMapTypeTexture));
        ASSERT_TRUE(oDevice.SetMaterial(pMaterial));
        ASSERT_TRUE(oDevice.BeginScene(true));
    }
    void TearDown() override
    {
        oDevice.EndScene();
        pMaterial->Release();
        pTexture->Release();
        GFXDeviceFixture::TearDown();
    }

    // The quad over the viewport, texture coordinates 0 to 1, the texture replacing the
    // colour; the matrices are whatever the device's stage set-up needs.
    Quarrion::Tests::RGBAImage DrawQuad()
    {
        static const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        static const float texCoords[] = {0, 0, 1, 0, 1, 1, 0, 1};
        pContext->SetStageColorOp(0, GFXDeviceContext::kOpReplace, GFXDeviceContext::kArgTexture,
                                  GFXDeviceContext::kArgTexture, GFXDeviceContext::kArgTexture);
        pContext->SetStageAlphaOp(0, GFXDeviceContext::kOpReplace, GFXDeviceContext::kArgTexture,
                                  GFXDeviceContext::kArgTexture, GFXDeviceContext::kArgTexture);
        pContext->SetStream(GFXDeviceContext::kStreamPositions, positions, 0, 12, 0);
        pContext->SetStream(GFXDeviceContext::kStreamTexCoordsA, texCoords, 0, 8, 0);
        pContext->SetViewport(0, 0, kWidth, kHeight);
        pContext->ApplyChanges();
        pContext->DrawPrimitive(GL_QUADS, 0, 4);
        return Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
    }

    // Compares every pixel with the texel at (u, v) = where(pixel centre); pixels whose
    // coordinate lies within a hair of a texel edge are skipped. Returns the number of
    // pixels compared.
    template <typename Where>
    int ExpectTexels(const Quarrion::Tests::RGBAImage& image, Where where, const char* what)
    {
        int compared = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const glm::vec2 uv = where((x + 0.5f) / kWidth, (y + 0.5f) / kHeight);
                const float tu = uv.x * kSize, tv = uv.y * kSize;
                if (std::fabs(tu - std::round(tu)) < 0.05f || std::fabs(tv - std::round(tv)) < 0.05f)
                    continue;
                const int texelX = ((static_cast<int>(std::floor(tu)) % kSize) + kSize) % kSize;
                const int texelY = ((static_cast<int>(std::floor(tv)) % kSize) + kSize) % kSize;
                const uint32_t pixel = image.At(x, y);
                if (static_cast<int>(pixel >> 24) != texelX * 16 + 8 ||
                    static_cast<int>((pixel >> 16) & 0xFF) != texelY * 16 + 8)
                {
                    ADD_FAILURE() << what << " at " << x << "," << y << ": pixel " << std::hex << pixel << std::dec
                                  << " instead of texel " << texelX << "," << texelY;
                    return -1;
                }
                ++compared;
            }
        return compared;
    }

    GFXDeviceContext* pContext = nullptr;
    GFXTexture* pTexture = nullptr;
    GFXMaterial* pMaterial = nullptr;
};

TEST_F(GFXDeviceTextureStages, OffsetScaleAndPivotRotationMoveTheTextureAsTheMatrixSays)
{
    const struct
    {
        glm::vec2 vOffset;
        glm::vec2 vScale;
        glm::vec3 vRotation; // pivot x, y, angle
    } cases[] = {
        {{0.5f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},
        {{1.0f, 0.0f}, {2.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},
        {{0.1f, 0.2f}, {1.5f, 0.75f}, {0.0f, 0.0f, 0.0f}},
        {{0.1f, 0.2f}, {1.5f, 0.75f}, {0.5f, 0.5f, 0.6f}},
        {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.25f, 0.75f, -1.2f}},
    };
    for (const auto& c : cases)
    {
        pMaterial->CreateBaseMapModifier();
        GFXDevice::InputDatas& in = oDevice.GetDrawInputs();
        in.vBaseMapUVOffset = Vector2(c.vOffset.x, c.vOffset.y);
        in.vBaseMapUVScale = Vector2(c.vScale.x, c.vScale.y);
        in.vBaseMapUVRotation = Vector3(c.vRotation.x, c.vRotation.y, c.vRotation.z);
        ASSERT_TRUE(oDevice.SetupBaseTexture(0));
        EXPECT_EQ(oDevice.GetVPUConfig().aTexMatrix[0], 1);
        EXPECT_EQ(oDevice.GetVPUConfig().aTexGenMode[0], 0);
        // Without a rotation the offset follows the scale; with one it comes first and
        // turns (clockwise for a positive angle) about the pivot with the coordinates.
        glm::mat4 expected(1.0f);
        const glm::vec3 pivot(c.vRotation.x, c.vRotation.y, 0.0f);
        if (c.vRotation.z == 0.0f)
            expected = glm::translate(glm::mat4(1.0f), glm::vec3(c.vOffset, 0.0f)) *
                       glm::scale(glm::mat4(1.0f), glm::vec3(c.vScale, 1.0f));
        else
            expected = glm::translate(glm::mat4(1.0f), pivot) * glm::scale(glm::mat4(1.0f), glm::vec3(c.vScale, 1.0f)) *
                       glm::rotate(glm::mat4(1.0f), -c.vRotation.z, glm::vec3(0, 0, 1)) *
                       glm::translate(glm::mat4(1.0f), glm::vec3(c.vOffset, 0.0f) - pivot);
        const auto image = DrawQuad();
        const int compared = ExpectTexels(image, [&](float u, float v) {
            const glm::vec4 moved = expected * glm::vec4(u, v, 0.0f, 1.0f);
            return glm::vec2(moved.x, moved.y);
        }, "uv transform");
        EXPECT_GT(compared, kWidth * kHeight / 2);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(GFXDeviceTextureStages, WithoutModifierOrTransformTheTextureMatrixStaysOff)
{
    ASSERT_TRUE(oDevice.SetupBaseTexture(0));
    EXPECT_EQ(oDevice.GetVPUConfig().aTexMatrix[0], 0);
    const auto image = DrawQuad();
    EXPECT_GT(ExpectTexels(image, [](float u, float v) { return glm::vec2(u, v); }, "plain"), kWidth * kHeight / 2);
}

TEST_F(GFXDeviceTextureStages, ProjectiveGenerationMapsTheScreenPositionThroughTheTile)
{
    // The quad is drawn somewhere in front of a perspective camera: whatever its shape,
    // each pixel samples the texture at its own place on the screen (of the tile).
    const glm::mat4 projection = glm::perspective(1.0f, float(kWidth) / kHeight, 0.5f, 50.0f);
    const glm::mat4 view = glm::lookAt(glm::vec3(0.3f, 0.2f, 3.0f), glm::vec3(0.0f), glm::vec3(0, 1, 0));
    const glm::mat4 model = glm::rotate(glm::scale(glm::mat4(1.0f), glm::vec3(4.0f)), 0.3f, glm::vec3(0, 1, 0));
    Matrix44 p, v, m;
    std::memcpy(p.m, &projection[0][0], sizeof(p.m));
    std::memcpy(v.m, &view[0][0], sizeof(v.m));
    std::memcpy(m.m, &model[0][0], sizeof(m.m));
    ASSERT_TRUE(oDevice.SetProjMatrix(&p));
    ASSERT_TRUE(oDevice.SetViewMatrix(&v, nullptr));
    ASSERT_TRUE(oDevice.SetModelMatrix(&m, nullptr));
    ASSERT_TRUE(oDevice.SetTileOffsetAndScale(Vector2(0.25f, -0.5f), Vector2(0.5f, 2.0f)));
    ASSERT_TRUE(pMaterial->CreateBaseMapModifier());
    pMaterial->GetBaseMapModifier()->iType = 5;
    ASSERT_TRUE(oDevice.SetupBaseTexture(0));
    EXPECT_EQ(oDevice.GetVPUConfig().aTexGenMode[0], 3);
    pContext->SetProjectionMatrix(p);
    pContext->SetViewMatrix(v);
    pContext->SetModelMatrix(m);
    const auto image = DrawQuad();
    const int compared = ExpectTexels(image, [](float sx, float sy) {
        return glm::vec2(sx * 0.5f + 0.25f, sy * 2.0f - 0.5f);
    }, "projective");
    // The quad covers the middle of the screen at least.
    EXPECT_GT(compared, kWidth * kHeight / 8);
}

TEST_F(GFXDeviceTextureStages, ObjectAndWorldPlanesTakeTheChosenAxes)
{
    // The quad lies in the object's x-y plane from -1 to 1; the model matrix scales x
    // by 0.5. Type 6 reads object x and y, type 2 world x and y.
    Matrix44 model;
    model.m[0] = 0.5f;
    ASSERT_TRUE(oDevice.SetModelMatrix(&model, nullptr));
    ASSERT_TRUE(pMaterial->CreateBaseMapModifier());
    const struct
    {
        uint8_t iType;
        float fScaleX;
    } cases[] = {{6, 1.0f}, {2, 0.5f}};
    for (const auto& c : cases)
    {
        pMaterial->GetBaseMapModifier()->iType = c.iType;
        ASSERT_TRUE(oDevice.SetupBaseTexture(0));
        EXPECT_EQ(oDevice.GetVPUConfig().aTexGenMode[0], 2);
        // Identity matrices on the context: the quad fills the viewport.
        pContext->SetModelMatrix(Matrix44());
        const auto image = DrawQuad();
        const float scale = c.fScaleX;
        EXPECT_GT(ExpectTexels(image, [scale](float sx, float sy) {
            return glm::vec2((sx * 2.0f - 1.0f) * scale, sy * 2.0f - 1.0f);
        }, "planes"), kWidth * kHeight / 2) << int(c.iType);
    }
}

TEST_F(GFXDeviceTextureStages, FilteringAndAddressingFollowTheMaterialTables)
{
    // The texture has one level, so the mipmapped filters fall back to their plain
    // forms; a software renderer filters bilinear and trilinear as nearest.
    const bool hardware = oDevice.GetCaps().bHardwareRenderer;
    const GLint smooth = hardware ? GL_LINEAR : GL_NEAREST;
    const struct
    {
        uint8_t iFiltering;
        uint8_t iAddressing;
        GLint iMin;
        GLint iMag;
        GLint iWrap;
    } cases[] = {
        {0, 0, GL_NEAREST, GL_NEAREST, GL_REPEAT},
        {1, 1, smooth, smooth, GL_CLAMP_TO_EDGE},
        {2, 2, smooth, smooth, GL_MIRRORED_REPEAT},
        {3, 0, GL_NEAREST, GL_NEAREST, GL_REPEAT},
        {4, 1, smooth, smooth, GL_CLAMP_TO_EDGE},
    };
    for (const auto& c : cases)
    {
        // Start from a stage that every case must change.
        pContext->SetStageFilter(0, GFXDeviceContext::kMinLinearMipmapLinear, GFXDeviceContext::kMagLinear, 7);
        pContext->SetStageWrap(0, GFXDeviceContext::kWrapClampToBorder, GFXDeviceContext::kWrapClampToBorder);
        pContext->ApplyChanges();
        pMaterial->SetTextureFilteringMode(c.iFiltering);
        pMaterial->SetTextureAddressingMode(c.iAddressing);
        Quarrion::Tests::GLCallRecorder recorder;
        ASSERT_TRUE(oDevice.SetupBaseTexture(0));
        pContext->ApplyChanges();
        using Quarrion::Tests::Call;
        const auto calls = recorder.CallsOf("glTexParameteri");
        auto has = [&](GLenum name, GLint value) {
            return std::find(calls.begin(), calls.end(), Call("glTexParameteri", GLenum(GL_TEXTURE_2D), name, value)) !=
                   calls.end();
        };
        EXPECT_TRUE(has(GL_TEXTURE_MIN_FILTER, c.iMin)) << int(c.iFiltering);
        EXPECT_TRUE(has(GL_TEXTURE_MAG_FILTER, c.iMag)) << int(c.iFiltering);
        EXPECT_TRUE(has(GL_TEXTURE_WRAP_S, c.iWrap)) << int(c.iAddressing);
        EXPECT_TRUE(has(GL_TEXTURE_WRAP_T, c.iWrap)) << int(c.iAddressing);
    }
}

TEST_F(GFXDeviceTextureStages, MapsResolveByKindAndFallBackToTheDummyTexture)
{
    GFXTexture* dummy = nullptr;
    ASSERT_TRUE(oDevice.GetDummyTexture(&dummy));
    auto boundName = [&]() {
        Quarrion::Tests::GLCallRecorder recorder;
        pContext->ForgetStageTexture(0);
        pContext->ApplyChanges();
        const auto binds = recorder.CallsOf("glBindTexture");
        return binds.empty() ? std::string() : binds.front();
    };
    using Quarrion::Tests::Call;
    auto bindOf = [](const GFXTexture* texture) {
        return Call("glBindTexture", GLenum(GL_TEXTURE_2D), texture->GetHardwareHandle());
    };
    // The material's own texture.
    ASSERT_TRUE(oDevice.SetupBaseTexture(0));
    EXPECT_EQ(boundName(), bindOf(pTexture));

    // A clip without frames has no texture: the dummy takes its place.
    GFXTextureClip* clip = new GFXTextureClip();
    ASSERT_TRUE(pMaterial->SetMap(GFXMaterial::kMapBase, clip, GFXMaterial::kMapTypeTextureClip));
    ASSERT_TRUE(oDevice.SetupBaseTexture(0));
    EXPECT_EQ(boundName(), bindOf(dummy));
    // With a frame it shows that frame.
    ASSERT_TRUE(clip->AddTexture(pTexture));
    ASSERT_TRUE(oDevice.SetupBaseTexture(0));
    EXPECT_EQ(boundName(), bindOf(pTexture));

    // A movie that has not decoded a frame has no texture either.
    MOVMovie* movie = nullptr;
    ASSERT_TRUE(MOVMovie::Create(&movie));
    ASSERT_TRUE(oDevice.SetMaterialOverriddenBaseMap(movie, GFXMaterial::kMapTypeMovie));
    ASSERT_TRUE(oDevice.SetupBaseTexture(0));
    EXPECT_EQ(boundName(), bindOf(dummy));
    oDevice.SetMaterialOverriddenBaseMap(nullptr, 0);
    movie->Release();

    // An override wins over the material's map; a render map gives its texture.
    GFXRenderMap* renderMap = new GFXRenderMap();
    ASSERT_TRUE(renderMap->AdjustSizeToFrameBuffer(4, 4));
    GFXTexture* rendered = renderMap->GetTexture();
    ASSERT_NE(rendered, nullptr);
    ASSERT_TRUE(oDevice.SetMaterialOverriddenBaseMap(renderMap, GFXMaterial::kMapTypeRenderMap));
    ASSERT_TRUE(oDevice.SetupBaseTexture(0));
    EXPECT_EQ(boundName(), bindOf(rendered));
    oDevice.SetMaterialOverriddenBaseMap(nullptr, 0);
    renderMap->Release();
    clip->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
