#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Platform/GLContext.h"
#include "Support/GFXDrawTarget.h"
#include "Support/GFXTriangleDraw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// The render state of a draw's passes (culling, blending and alpha test, fog, the
// colour without a material, the shininess), seen through the pixels a square covering
// the target leaves over a known background.
namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::Blue;
using Quarrion::Tests::Green;
using Quarrion::Tests::Red;

constexpr uint32_t kBackground = 0x0000FFFF; // blue

// The square from -1 to 1 in x and y at z 0, facing +z (counter-clockwise seen from
// there), with texture coordinates 0 to 1.
struct SquareMesh
{
    GFXVertexBuffer* pVertices = nullptr;
    GFXIndexBuffer* pIndices = nullptr;

    SquareMesh()
    {
        if (!GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTexture, 0, 4, &pVertices) ||
            !GFXIndexBuffer::Create(2, 0, 6, &pIndices))
            return;
        pVertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
        for (uint32_t corner = 0; corner < 4; ++corner)
        {
            uint8_t* vertex = pVertices->GetLockedData() + corner * pVertices->GetStride();
            const float u = corner == 1 || corner == 2 ? 1.0f : 0.0f;
            const float v = corner >= 2 ? 1.0f : 0.0f;
            const float position[3] = {2.0f * u - 1.0f, 2.0f * v - 1.0f, 0.0f};
            const float normal[3] = {0.0f, 0.0f, 1.0f};
            const float uv[2] = {u, v};
            std::memcpy(vertex + pVertices->GetPositionOffset(), position, sizeof(position));
            std::memcpy(vertex + pVertices->GetNormalOffset(), normal, sizeof(normal));
            std::memcpy(vertex + pVertices->GetTexCoord0Offset(), uv, sizeof(uv));
        }
        pVertices->Unlock();
        pIndices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(pIndices->GetLockedData(), indices, sizeof(indices));
        pIndices->Unlock();
    }
    ~SquareMesh()
    {
        if (pVertices)
            pVertices->Release();
        if (pIndices)
            pIndices->Release();
    }
};

Matrix44 Scaling(float x, float y, float z)
{
    Matrix44 matrix;
    matrix.m[0] = x;
    matrix.m[5] = y;
    matrix.m[10] = z;
    return matrix;
}

class GFXDeviceRenderState : public Quarrion::Tests::GFXDrawTarget
{
protected:
    void SetUp() override
    {
        GFXDrawTarget::SetUp();
        ASSERT_NE(oSquare.pIndices, nullptr);
        pMaterial = new GFXMaterial();
        pMaterial->SetEmissive(GFXColor(0xFF0000FF)); // red, unlit
        pMaterial->SetAmbient(GFXColor(0x000000FF));
        pMaterial->SetDiffuse(GFXColor(0x000000FF));
        pMaterial->SetSpecular(GFXColor(0x000000FF));
        pMaterial->SetOpacity(255);
        ASSERT_TRUE(Quarrion::Tests::BindTriangleDraw(oDevice, oSquare.pVertices, oSquare.pIndices, pMaterial));
        SetModel(Matrix44());
    }
    void TearDown() override
    {
        oDevice.SetMaterial(nullptr);
        pMaterial->Release();
        GFXDrawTarget::TearDown();
    }

    void SetModel(const Matrix44& model)
    {
        Matrix44 inverse = model;
        ASSERT_TRUE(inverse.Invert());
        ASSERT_TRUE(oDevice.SetModelMatrix(&model, &inverse));
    }

    // Clears to the background, draws the square once and reads the centre pixel.
    uint32_t DrawCentre(float opacity = 1.0f, bool invertedCulling = false)
    {
        ClearTo(kBackground);
        EXPECT_TRUE(oDevice.Draw(false, invertedCulling, GFXDevice::kDrawPassAll, opacity, 0.0f, 1.0f));
        return Read().At(Width() / 2, Height() / 2);
    }

    GFXLight* AddLight(Vector3 direction)
    {
        aLights.push_back(GFXLight());
        GFXLight& light = aLights.back();
        light.eType = GFXLight::kLightTypeDirectional;
        light.vPositionOrDirection = direction;
        light.oColor = GFXColor(0xFFFFFFFF);
        light.fRange = 0.0f;
        EXPECT_TRUE(oDevice.AddLight(&light));
        return &light;
    }

    SquareMesh oSquare;
    GFXMaterial* pMaterial = nullptr;
    std::deque<GFXLight> aLights; // the device holds pointers to them
};

// Within 2 of the expected channels (blending rounds each way on llvmpipe).
::testing::AssertionResult Near(uint32_t pixel, int red, int green, int blue)
{
    if (std::abs(Red(pixel) - red) <= 2 && std::abs(Green(pixel) - green) <= 2 && std::abs(Blue(pixel) - blue) <= 2)
        return ::testing::AssertionSuccess();
    char text[96];
    std::snprintf(text, sizeof(text), "pixel %08X, expected about %02X%02X%02X", pixel, red, green, blue);
    return ::testing::AssertionFailure() << text;
}

TEST_F(GFXDeviceRenderState, CullingFollowsTheDoubleSidedFlagTheInvertedFlagAndTheDeterminant)
{
    Matrix44 turned; // half a turn about y: the square shows its back, determinant 1
    turned.m[0] = -1.0f;
    turned.m[10] = -1.0f;
    const struct
    {
        const char* sName;
        Matrix44 mModel;
        bool bDoubleSided;
        bool bInverted;
        bool bVisible;
    } rows[] = {
        {"front, one side", Matrix44(), false, false, true},
        {"back, one side", turned, false, false, false},
        {"back, double sided", turned, true, false, true},
        {"front, one side, inverted", Matrix44(), false, true, false},
        {"back, one side, inverted", turned, false, true, true},
        // Inverted culling culls even a double-sided material, on its front face.
        {"front, double sided, inverted", Matrix44(), true, true, false},
        {"back, double sided, inverted", turned, true, true, true},
        // A mirror (determinant -1) turns the winding round: culling follows it.
        {"mirrored front, one side", Scaling(-1.0f, 1.0f, 1.0f), false, false, true},
        {"mirrored front, one side, inverted", Scaling(-1.0f, 1.0f, 1.0f), false, true, false},
        // Mirrored in depth: the winding on the screen stays, the determinant decides.
        {"mirrored in depth, one side", Scaling(1.0f, 1.0f, -1.0f), false, false, false},
        {"mirrored in depth, one side, inverted", Scaling(1.0f, 1.0f, -1.0f), false, true, true},
    };
    for (const auto& row : rows)
    {
        pMaterial->SetMaterialFlags(row.bDoubleSided ? uint32_t(GFXMaterial::kFlagDoubleSided) : 0u);
        SetModel(row.mModel);
        const uint32_t pixel = DrawCentre(1.0f, row.bInverted);
        EXPECT_TRUE(row.bVisible ? Near(pixel, 255, 0, 0) : Near(pixel, 0, 0, 255)) << "row: " << row.sName;
    }
}

TEST_F(GFXDeviceRenderState, BlendingAndAlphaTestFollowOpacityAdditiveAndThreshold)
{
    const struct
    {
        const char* sName;
        uint32_t iFlags;
        uint8_t iOpacity;
        float fDrawOpacity;
        uint8_t iThreshold;
        int aExpected[3];
    } rows[] = {
        {"opaque", 0, 255, 1.0f, 0, {255, 0, 0}},
        // Blended: source alpha over one minus source alpha.
        {"material half opacity", 0, 128, 1.0f, 0, {128, 0, 127}},
        {"draw half opacity", 0, 255, 0.5f, 0, {128, 0, 128}},
        // The alpha test of a blended draw: greater than the threshold.
        {"half opacity under the threshold", 0, 255, 0.5f, 200, {0, 0, 255}},
        {"half opacity over the threshold", 0, 255, 0.5f, 100, {128, 0, 128}},
        // Additive: one plus one when opaque, source alpha plus one when blended.
        {"additive opaque", GFXMaterial::kFlagAdditive, 255, 1.0f, 0, {255, 0, 255}},
        {"additive half opacity", GFXMaterial::kFlagAdditive, 255, 0.5f, 0, {128, 0, 255}},
        // An opaque draw has no alpha test: the threshold is not consulted.
        {"opaque over a threshold", 0, 255, 1.0f, 255, {255, 0, 0}},
        {"additive opaque over a threshold", GFXMaterial::kFlagAdditive, 255, 1.0f, 255, {255, 0, 255}},
    };
    for (const auto& row : rows)
    {
        pMaterial->SetMaterialFlags(row.iFlags);
        pMaterial->SetOpacity(row.iOpacity);
        pMaterial->SetOpacityThreshold(row.iThreshold);
        EXPECT_TRUE(Near(DrawCentre(row.fDrawOpacity), row.aExpected[0], row.aExpected[1], row.aExpected[2]))
            << row.sName;
    }
}

TEST_F(GFXDeviceRenderState, BaseTextureAlphaBlendsInModeZeroAndIsTestedInModeOne)
{
    // White texels of alpha 100, modulated by the white emissive colour.
    pMaterial->SetEmissive(GFXColor(0xFFFFFFFF));
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (size_t i = 0; i < texels.size(); i += 4)
        texels[i] = texels[i + 1] = texels[i + 2] = 255, texels[i + 3] = 100;
    GFXTexture* texture = MakeTexture(4, 4, texels);
    pMaterial->SetTextureEffectType(1);
    ASSERT_TRUE(pMaterial->SetMap(GFXMaterial::kMapBase, texture, GFXMaterial::kMapTypeTexture));
    const struct
    {
        const char* sName;
        uint8_t iAlphaMode;
        uint8_t iThreshold;
        int aExpected[3];
    } rows[] = {
        // Mode 0: blended by the texture's alpha (100 / 255 of white over blue).
        {"mode 0", 0, 0, {100, 100, 255}},
        {"mode 0 under the threshold", 0, 128, {0, 0, 255}},
        // Mode 1: not blended, alpha tested against the threshold.
        {"mode 1 under the threshold", 1, 128, {0, 0, 255}},
        {"mode 1 over the threshold", 1, 50, {255, 255, 255}},
        // Mode 2: the alpha is ignored.
        {"mode 2", 2, 128, {255, 255, 255}},
    };
    for (const auto& row : rows)
    {
        pMaterial->SetBaseMapAlphaMode(row.iAlphaMode);
        pMaterial->SetOpacityThreshold(row.iThreshold);
        EXPECT_TRUE(Near(DrawCentre(), row.aExpected[0], row.aExpected[1], row.aExpected[2])) << row.sName;
    }
}

// A fogged, lit square in two light passes: the first fades to the fog colour, the
// second adds black fog, so that the fog is not added twice.
TEST_F(GFXDeviceRenderState, AdditionalPassesFogToBlack)
{
    pMaterial->SetDiffuse(GFXColor(0x808080FF));
    for (int i = 0; i < 4; ++i) // three directional lights a pass
        AddLight(Vector3(0.0f, 0.0f, -1.0f));
    Matrix44 away; // z -0.5: half a unit from the eye, fully fogged at this density
    away.m[14] = -0.5f;
    SetModel(away);
    GFXDevice::InputDatas& inputs = oDevice.GetDrawInputs();
    inputs.bFog = true;
    inputs.oFogColor = GFXColor(0x006400FF);
    inputs.fFogDensity = 100.0f;
    inputs.fFogStart = 0.0f;
    inputs.fFogEnd = 0.1f;
    EXPECT_TRUE(Near(DrawCentre(), 0, 100, 0));
    // Height fog without the vertex-program path: no fog at all.
    inputs.bHeightFog = true;
    oDevice.SetUseVertexPrograms(false);
    oDevice.SetUseFragmentPrograms(false);
    const uint32_t unfogged = DrawCentre();
    EXPECT_FALSE(Near(unfogged, 0, 100, 0)) << std::hex << unfogged;
    EXPECT_GT(Red(unfogged), 100) << std::hex << unfogged;
}

// No material and no lights: flat grey.
TEST_F(GFXDeviceRenderState, WithoutAMaterialTheSquareIsGrey)
{
    oDevice.SetMaterial(nullptr);
    ClearTo(kBackground);
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(oDevice.SetupRS());
    const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    context->SetStream(GFXDeviceContext::kStreamPositions, positions, 0, 12, 0);
    context->ApplyChanges();
    context->DrawIndexedPrimitivePointer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_SHORT, indices, 0, 3);
    context->SetStream(GFXDeviceContext::kStreamPositions, nullptr, 0, 0, 0);
    EXPECT_EQ(Read().At(Width() / 2, Height() / 2), 0x808080FFu);
    GLint shading = 0;
    glDriver.glGetIntegerv(GL_SHADE_MODEL, &shading);
    EXPECT_EQ(shading, GL_FLAT);
}

TEST_F(GFXDeviceRenderState, ShininessIsTheByteScaledTo128AndAtLeastOne)
{
    using GetMaterialfv = void (*)(GLenum, GLenum, GLfloat*);
    auto getMaterial = reinterpret_cast<GetMaterialfv>(Platform::GLContext::GetProcAddress("glGetMaterialfv"));
    ASSERT_NE(getMaterial, nullptr);
    pMaterial->SetDiffuse(GFXColor(0x808080FF));
    AddLight(Vector3(0.0f, 0.0f, -1.0f));
    const bool programs = oDevice.GetDrawInputs().bUseVertexPrograms;
    oDevice.GetDrawInputs().bUseVertexPrograms = false; // the fixed path's material state
    const struct
    {
        uint8_t iByte;
        float fShininess;
    } rows[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {100, 50}, {128, 64}, {254, 127}, {255, 128}};
    for (const auto& row : rows)
    {
        pMaterial->SetSpecularPower(row.iByte);
        DrawCentre();
        GLfloat shininess = -1.0f;
        getMaterial(GL_FRONT, GL_SHININESS, &shininess);
        EXPECT_EQ(shininess, row.fShininess) << int(row.iByte);
    }
    oDevice.GetDrawInputs().bUseVertexPrograms = programs;
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
