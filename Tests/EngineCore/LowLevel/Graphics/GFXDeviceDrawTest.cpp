#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GFXTriangleDraw.h"
#include "Support/GLCallRecorder.h"
#include "Support/GLReadBack.h"
#include "Support/LogCapture.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// The draw call through its effects: the draw calls GL receives (passes), the warnings
// it logs, the skinning buffer it fills and the pixels it leaves, against references
// computed here.
namespace Quarrion::EngineCore::Tests
{
namespace
{

constexpr int kGrid = 8; // quads per side of the test mesh

// A grid of kGrid x kGrid quads over -1..1 in the x-y plane facing +z, texture
// coordinates 0..1, drawn through 16-bit indices; with skin, every vertex is fully
// bound to joint 0 (weights 255, 0, 0, 0).
struct GridMesh
{
    GFXVertexBuffer* pVertices = nullptr;
    GFXIndexBuffer* pIndices = nullptr;

    explicit GridMesh(uint8_t format = GFXVertexBuffer::kVertexFormatPositionNormalTexture)
    {
        const uint32_t side = kGrid + 1;
        if (!GFXVertexBuffer::Create(format, 0, side * side, &pVertices))
            return;
        pVertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
            {
                uint8_t* vertex = pVertices->GetLockedData() + (y * side + x) * pVertices->GetStride();
                const float position[3] = {2.0f * x / kGrid - 1.0f, 2.0f * y / kGrid - 1.0f, 0.0f};
                const float normal[3] = {0.0f, 0.0f, 1.0f};
                const float uv[2] = {float(x) / kGrid, float(y) / kGrid};
                std::memcpy(vertex + pVertices->GetPositionOffset(), position, sizeof(position));
                std::memcpy(vertex + pVertices->GetNormalOffset(), normal, sizeof(normal));
                std::memcpy(vertex + pVertices->GetTexCoord0Offset(), uv, sizeof(uv));
                if (pVertices->GetSkinWeightsOffset() != GFXVertexBuffer::kNoElement)
                {
                    vertex[pVertices->GetSkinWeightsOffset()] = 255;
                    std::memset(vertex + pVertices->GetJointIndicesOffset(), 0, 4);
                }
            }
        pVertices->Unlock();
        if (!GFXIndexBuffer::Create(2, 0, kGrid * kGrid * 6, &pIndices))
            return;
        pIndices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
        auto* out = reinterpret_cast<uint16_t*>(pIndices->GetLockedData());
        for (uint32_t y = 0; y < kGrid; ++y)
            for (uint32_t x = 0; x < kGrid; ++x)
            {
                const uint16_t a = static_cast<uint16_t>(y * side + x);
                const uint16_t corners[6] = {a, uint16_t(a + 1), uint16_t(a + side + 1),
                                             a, uint16_t(a + side + 1), uint16_t(a + side)};
                std::memcpy(out, corners, sizeof(corners));
                out += 6;
            }
        pIndices->Unlock();
    }
    ~GridMesh()
    {
        if (pVertices)
            pVertices->Release();
        if (pIndices)
            pIndices->Release();
    }
};

class GFXDeviceDraw : public Quarrion::Tests::GFXDeviceFixture
{
protected:
    void SetUp() override
    {
        GFXDeviceFixture::SetUp();
        ASSERT_NE(oMesh.pVertices, nullptr);
        ASSERT_NE(oMesh.pIndices, nullptr);
        pTexture = new GFXTexture();
        std::vector<uint8_t> texels(4 * 4 * 4);
        for (size_t i = 0; i < texels.size(); i += 4)
        {
            texels[i] = kTexel[0];
            texels[i + 1] = kTexel[1];
            texels[i + 2] = kTexel[2];
            texels[i + 3] = 255;
        }
        ASSERT_TRUE(pTexture->CreateColor32(4, 4, 0, 0, texels.data(), 3, false));
        pMaterial = new GFXMaterial();
        pMaterial->SetEmissive(GFXColor(0x000000FF));
        pMaterial->SetAmbient(GFXColor(0x000000FF));
        pMaterial->SetDiffuse(GFXColor(0x808080FF));
        pMaterial->SetSpecular(GFXColor(0x000000FF));
        pMaterial->SetTextureEffectType(1);
        ASSERT_TRUE(pMaterial->SetMap(GFXMaterial::kMapBase, pTexture, GFXMaterial::kMapTypeTexture));
        ASSERT_TRUE(oDevice.BeginScene(true));
        ASSERT_TRUE(Quarrion::Tests::BindTriangleDraw(oDevice, oMesh.pVertices, oMesh.pIndices, pMaterial));
    }
    void TearDown() override
    {
        oDevice.EndScene();
        pMaterial->Release();
        pTexture->Release();
        GFXDeviceFixture::TearDown();
    }

    GFXLight* AddLight(uint32_t type, Vector3 value, GFXColor color = GFXColor(0xFFFFFFFF))
    {
        aLights.push_back(GFXLight());
        GFXLight& light = aLights.back();
        light.eType = type;
        light.vPositionOrDirection = value;
        light.oColor = color;
        light.fRange = 0.0f;
        EXPECT_TRUE(oDevice.AddLight(&light));
        return &light;
    }

    // How many draw calls one Draw issues.
    size_t CountDrawCalls(float opacity = 1.0f, bool* result = nullptr)
    {
        Quarrion::Tests::GLCallRecorder recorder;
        const bool drawn = oDevice.Draw(false, false, GFXDevice::kDrawPassAll, opacity, 0.0f, 1.0f);
        if (result)
            *result = drawn;
        return recorder.Count("glDrawElements") + recorder.Count("glDrawRangeElementsEXT") +
               recorder.Count("glDrawArrays");
    }

    static constexpr uint8_t kTexel[3] = {200, 100, 60};
    GridMesh oMesh;
    GFXTexture* pTexture = nullptr;
    GFXMaterial* pMaterial = nullptr;
    std::deque<GFXLight> aLights; // the device holds pointers to them
};

TEST_F(GFXDeviceDraw, LightsAreSplitIntoPassesByThePerPassLimits)
{
    for (int i = 0; i < 2; ++i)
        AddLight(GFXLight::kLightTypeDirectional, Vector3(0.0f, 0.0f, -1.0f));
    for (int i = 0; i < 5; ++i)
        AddLight(GFXLight::kLightTypePoint, Vector3(0.0f, 0.0f, 1.0f));
    bool result = false;
    EXPECT_EQ(CountDrawCalls(1.0f, &result), 2u);
    EXPECT_TRUE(result);
    // Without diffuse and specular colour the mesh is drawn once, unlit.
    pMaterial->SetDiffuse(GFXColor(0x000000FF));
    EXPECT_EQ(CountDrawCalls(), 1u);
    // Nothing visible: nothing drawn, and still a success.
    EXPECT_EQ(CountDrawCalls(0.0f, &result), 0u);
    EXPECT_TRUE(result);
}

TEST_F(GFXDeviceDraw, PreLitReceiverWithVertexColoursGetsAnUnlitPassFirstOnTheFixedPath)
{
    AddLight(GFXLight::kLightTypeDirectional, Vector3(0.0f, 0.0f, -1.0f));
    GFXVertexBuffer* colors = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatColor, 0, oMesh.pVertices->GetVertexCount(),
                                        &colors));
    ASSERT_TRUE(oDevice.SetColorSource(colors));
    colors->Release();
    pMaterial->SetMaterialFlags(pMaterial->GetMaterialFlags() | GFXMaterial::kFlagPreLightingReceiver);
    oDevice.SetUseVertexPrograms(false);
    oDevice.SetUseFragmentPrograms(false);
    EXPECT_EQ(CountDrawCalls(), 2u);
    // The generated vertex program lights the baked colours itself: one pass.
    oDevice.SetUseVertexPrograms(true);
    EXPECT_EQ(CountDrawCalls(), 1u);
}

// Compiles a broken text instead of any generated fragment program that lights three
// point lights per pixel, as a driver over its limits would refuse it.
PFNGLPROGRAMSTRINGARBPROC pRealProgramString = nullptr;
void APIENTRY RefuseThreePointLights(GLenum target, GLenum format, GLsizei length, const void* text)
{
    const std::string program(static_cast<const char*>(text), static_cast<size_t>(length));
    if (target == GL_FRAGMENT_PROGRAM_ARB && program.find("uFPLight2Pos") != std::string::npos)
    {
        static const char broken[] = "!!ARBfp1.0\nNOT A PROGRAM;\nEND\n";
        pRealProgramString(target, format, sizeof(broken) - 1, broken);
        return;
    }
    pRealProgramString(target, format, length, text);
}

TEST_F(GFXDeviceDraw, AProgramThatCannotBeMadeLowersTheLimitsForGood)
{
    ASSERT_TRUE(oDevice.GetCaps().bARBFragmentProgram);
    for (int i = 0; i < 3; ++i)
        AddLight(GFXLight::kLightTypePoint, Vector3(0.0f, 0.0f, 1.0f + i));
    pMaterial->SetMaterialFlags(pMaterial->GetMaterialFlags() | GFXMaterial::kFlagPerPixelLighting);
    oDevice.GetDrawInputs().bPerPixelLighting = true;
    pRealProgramString = glDriver.glProgramStringARB;
    glDriver.glProgramStringARB = &RefuseThreePointLights;
    Quarrion::Tests::LogCapture log;
    // The failed pass draws nothing; the redraw draws two point lights, then one.
    EXPECT_EQ(CountDrawCalls(), 2u);
    const auto warnings = log.Warnings();
    const bool fellBack = std::any_of(warnings.begin(), warnings.end(), [](const auto& entry) {
        return entry.iCategory == kLogCategoryRendering &&
               entry.sText == "Falling back to max 2 point light(s) per pass";
    });
    EXPECT_TRUE(fellBack);
    EXPECT_EQ(oDevice.GetMaxPointLightsPerPass(), 2u);
    EXPECT_EQ(oDevice.GetMaxLightsPerPass(), 5u);
    // A later draw keeps the lowered limit without failing again.
    EXPECT_EQ(CountDrawCalls(), 2u);
    EXPECT_EQ(oDevice.GetMaxPointLightsPerPass(), 2u);
    glDriver.glProgramStringARB = pRealProgramString;
}

// Refuses every generated fragment program that lights per pixel.
void APIENTRY RefuseLitPrograms(GLenum target, GLenum format, GLsizei length, const void* text)
{
    const std::string program(static_cast<const char*>(text), static_cast<size_t>(length));
    if (target == GL_FRAGMENT_PROGRAM_ARB && program.find("uFPLight0") != std::string::npos)
    {
        static const char broken[] = "!!ARBfp1.0\nNOT A PROGRAM;\nEND\n";
        pRealProgramString(target, format, sizeof(broken) - 1, broken);
        return;
    }
    pRealProgramString(target, format, length, text);
}

TEST_F(GFXDeviceDraw, WithEveryLimitAtOneTheDrawFailsAndLaterEachLightTakesItsOwnPass)
{
    AddLight(GFXLight::kLightTypeDirectional, Vector3(0.0f, 0.0f, -1.0f));
    AddLight(GFXLight::kLightTypePoint, Vector3(0.0f, 0.0f, 1.0f));
    pMaterial->SetMaterialFlags(pMaterial->GetMaterialFlags() | GFXMaterial::kFlagPerPixelLighting);
    oDevice.GetDrawInputs().bPerPixelLighting = true;
    pRealProgramString = glDriver.glProgramStringARB;
    glDriver.glProgramStringARB = &RefuseLitPrograms;
    Quarrion::Tests::LogCapture log;
    bool result = true;
    EXPECT_EQ(CountDrawCalls(1.0f, &result), 0u);
    glDriver.glProgramStringARB = pRealProgramString;
    EXPECT_FALSE(result);
    EXPECT_EQ(oDevice.GetMaxPointLightsPerPass(), 1u);
    EXPECT_EQ(oDevice.GetMaxDirectionalLightsPerPass(), 1u);
    EXPECT_EQ(oDevice.GetMaxLightsPerPass(), 1u);
    std::vector<std::string> texts;
    for (const auto& entry : log.Warnings())
        if (entry.sText.rfind("Falling back", 0) == 0)
            texts.push_back(entry.sText);
    const std::vector<std::string> expected = {
        "Falling back to max 2 point light(s) per pass",       "Falling back to max 1 point light(s) per pass",
        "Falling back to max 2 directional light(s) per pass", "Falling back to max 1 directional light(s) per pass",
        "Falling back to max 1 light(s) per pass"};
    EXPECT_EQ(texts, expected);
    // With one light per pass, the directional and the point light are drawn one
    // after the other: the point light is not dropped.
    EXPECT_EQ(CountDrawCalls(1.0f, &result), 2u);
    EXPECT_TRUE(result);
}

TEST_F(GFXDeviceDraw, AnIndexPastTheSourceIsRefusedWithAWarning)
{
    GFXIndexBuffer* indices = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 3, &indices));
    indices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0);
    const uint16_t corners[3] = {0, 1, static_cast<uint16_t>(oMesh.pVertices->GetVertexCount())};
    std::memcpy(indices->GetLockedData(), corners, sizeof(corners));
    indices->Unlock();
    ASSERT_TRUE(oDevice.SetIndexSource(indices));
    indices->Release();
    Quarrion::Tests::LogCapture log;
    bool result = false;
    EXPECT_EQ(CountDrawCalls(1.0f, &result), 0u);
    EXPECT_TRUE(result);
    ASSERT_FALSE(log.Warnings().empty());
    EXPECT_EQ(log.Warnings().back().iCategory, kLogCategoryRendering);
}

TEST_F(GFXDeviceDraw, IndicesAreCheckedAgainstEveryBoundStreamAndStreamedBuffersAreMeasured)
{
    const uint32_t vertices = oMesh.pVertices->GetVertexCount();
    const struct
    {
        const char* pCase;
        uint8_t iUsage;
        uint32_t iColours; // vertex colours bound as a further stream (0: none)
        uint32_t iLastIndex;
        bool bDrawn;
    } rows[] = {
        {"static, within every stream", 0, vertices, vertices - 1, true},
        {"static, past the colour stream", 0, vertices - 1, vertices - 1, false},
        {"streamed, within every stream", 1, vertices, vertices - 1, true},
        {"streamed, past the colour stream", 1, vertices - 1, vertices - 1, false},
        {"streamed, past the source", 1, 0, vertices, false},
    };
    for (const auto& row : rows)
    {
        GFXIndexBuffer* indices = nullptr;
        ASSERT_TRUE(GFXIndexBuffer::Create(2, row.iUsage, 3, &indices));
        ASSERT_TRUE(indices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionDiscard));
        const uint16_t corners[3] = {0, 1, static_cast<uint16_t>(row.iLastIndex)};
        std::memcpy(indices->GetLockedData(), corners, sizeof(corners));
        indices->Unlock();
        EXPECT_EQ(indices->GetMaxIndex(), row.iUsage == 0 ? row.iLastIndex : 0xFFFFFFFFu) << row.pCase;
        ASSERT_TRUE(oDevice.SetIndexSource(indices));
        indices->Release();
        GFXVertexBuffer* colours = nullptr;
        if (row.iColours)
        {
            ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatColor, 0, row.iColours, &colours));
            ASSERT_TRUE(colours->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0));
            std::memset(colours->GetLockedData(), 0xFF, row.iColours * 4);
            colours->Unlock();
        }
        ASSERT_TRUE(oDevice.SetColorSource(colours));
        if (colours)
            colours->Release();
        Quarrion::Tests::LogCapture log;
        EXPECT_EQ(CountDrawCalls() != 0, row.bDrawn) << row.pCase;
        EXPECT_EQ(log.Warnings().empty(), row.bDrawn) << row.pCase;
    }
}

TEST_F(GFXDeviceDraw, AStreamedIndexBufferDrawsOnlyItsInUseIndices)
{
    // The grid's indices in a streamed buffer of which only the lower half is in use:
    // the upper half of the viewport keeps the clear colour.
    const uint32_t count = oMesh.pIndices->GetIndexCount();
    GFXIndexBuffer* half = nullptr;
    ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXVertexBuffer::kUsageStreamed, count, &half));
    ASSERT_TRUE(half->CopyRange(oMesh.pIndices, 0, 0, count));
    half->SetInUseCount(count / 2);
    ASSERT_TRUE(oDevice.SetIndexSource(half));
    half->Release();
    pMaterial->SetEmissive(GFXColor(0xFFFFFFFF));
    oDevice.Clear(true, true, true, GFXColor(0x0000FFFF));
    ASSERT_TRUE(oDevice.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
    const auto image = Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
    int drawnBelow = 0, drawnAbove = 0;
    for (int y = 1; y < kHeight - 1; ++y)
        for (int x = 1; x < kWidth - 1; ++x)
        {
            if (y == kHeight / 2 || y == kHeight / 2 - 1)
                continue;
            const bool drawn = image.At(x, y) != 0x0000FFFFu;
            (y < kHeight / 2 ? drawnBelow : drawnAbove) += drawn ? 1 : 0;
        }
    EXPECT_EQ(drawnBelow, (kWidth - 2) * (kHeight / 2 - 2));
    EXPECT_EQ(drawnAbove, 0);
}

// The doubled lighting of a flat, textured, lit mesh: 2 x texel x light x diffuse x
// N.L, with black emissive and ambient.
class GFXDeviceDrawLighting : public GFXDeviceDraw
{
protected:
    std::array<int, 3> Expected() const
    {
        const float ndotl = 0.8f;
        const float diffuse = 128.0f / 255.0f;
        std::array<int, 3> expected{};
        for (int c = 0; c < 3; ++c)
            expected[c] = static_cast<int>(std::lround(
                std::min(1.0f, 2.0f * kTexel[c] / 255.0f * diffuse * ndotl) * 255.0f));
        return expected;
    }
    void ExpectLitImage(const char* path)
    {
        oDevice.Clear(true, true, true, GFXColor(0x000000FF));
        ASSERT_TRUE(oDevice.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f)) << path;
        const auto image = Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
        const auto expected = Expected();
        int compared = 0;
        for (int y = 2; y < kHeight - 2; y += 3)
            for (int x = 2; x < kWidth - 2; x += 3)
            {
                const uint32_t pixel = image.At(x, y);
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(static_cast<int>((pixel >> (24 - 8 * c)) & 0xFF), expected[c], 4)
                        << path << " component " << c << " at " << x << "," << y;
                ++compared;
            }
        EXPECT_GT(compared, 100);
    }
};

TEST_F(GFXDeviceDrawLighting, FixedProgramAndPerPixelPathsAgreeWithTheDoubledLighting)
{
    // Travelling away from the viewer and to the left: N.L = 0.8 on the +z facing grid.
    AddLight(GFXLight::kLightTypeDirectional, Vector3(-0.6f, 0.0f, -0.8f));
    oDevice.SetUseVertexPrograms(false);
    oDevice.SetUseFragmentPrograms(false);
    ExpectLitImage("fixed function");
    oDevice.SetUseVertexPrograms(true);
    ExpectLitImage("vertex program");
    oDevice.SetUseFragmentPrograms(true);
    ExpectLitImage("vertex and fragment programs");
    pMaterial->SetMaterialFlags(pMaterial->GetMaterialFlags() | GFXMaterial::kFlagPerPixelLighting);
    oDevice.GetDrawInputs().bPerPixelLighting = true;
    ExpectLitImage("per-pixel lighting");
}

TEST_F(GFXDeviceDrawLighting, ALitDrawAfterAVertexColouredDrawIsLitAsIfAlone)
{
    // Vertex colours turn colour material on, which hands GL's material ambient and
    // diffuse to the colours: the lit draw after them must have its own material again.
    AddLight(GFXLight::kLightTypeDirectional, Vector3(-0.6f, 0.0f, -0.8f));
    GFXVertexBuffer* colors = nullptr;
    const uint32_t count = oMesh.pVertices->GetVertexCount();
    ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatColor, 0, count, &colors));
    ASSERT_TRUE(colors->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0));
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t green[4] = {40, 255, 40, 255};
        std::memcpy(colors->GetLockedData() + i * colors->GetStride() + colors->GetColorOffset(), green, 4);
    }
    colors->Unlock();
    oDevice.SetUseFragmentPrograms(false);
    for (bool vertexPrograms : {false, true})
    {
        oDevice.SetUseVertexPrograms(vertexPrograms);
        ASSERT_TRUE(oDevice.SetColorSource(colors));
        ASSERT_TRUE(oDevice.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
        ASSERT_TRUE(oDevice.SetColorSource(nullptr));
        ExpectLitImage(vertexPrograms ? "vertex program" : "fixed function");
    }
    colors->Release();
}

// Skinning: the grid bound to one joint that moves it.
class GFXDeviceDrawSkinning : public GFXDeviceDraw
{
protected:
    void SetUp() override
    {
        GFXDeviceDraw::SetUp();
        ASSERT_NE(oSkinned.pVertices, nullptr);
        ASSERT_TRUE(oDevice.SetVertexSource(oSkinned.pVertices));
        pMaterial->SetEmissive(GFXColor(0x808080FF));
        mJoint.m[0] = 0.5f; // half as wide, moved right and up
        mJoint.m[12] = 0.25f;
        mJoint.m[13] = 0.5f;
        oDevice.GetDrawInputs().aSkinningMatrices.Add(&mJoint);
    }
    GridMesh oSkinned{GFXVertexBuffer::kVertexFormatPositionNormalTextureSkin};
    Matrix44 mJoint;
};

TEST_F(GFXDeviceDrawSkinning, CPUSkinningWritesTheMovedVerticesIntoTheNextRange)
{
    oDevice.SetUseVertexPrograms(false);
    oDevice.SetUseFragmentPrograms(false);
    GFXDevice::StreamingBuffer& skinning = oDevice.GetStreamingBuffer(GFXDevice::kStreamingSkinning);
    const uint32_t start = skinning.aCursor[0];
    const uint32_t count = oSkinned.pVertices->GetVertexCount();
    ASSERT_TRUE(oDevice.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
    ASSERT_EQ(skinning.aCursor[0], start + count);
    // Every skinned position is the joint applied to the source position.
    const GFXVertexBuffer* buffer = skinning.pBuffer;
    for (uint32_t i = 0; i < count; ++i)
    {
        float source[3], skinned[3];
        std::memcpy(source, oSkinned.pVertices->GetData() + i * oSkinned.pVertices->GetStride(), sizeof(source));
        std::memcpy(skinned, buffer->GetData() + (start + i) * buffer->GetStride() + buffer->GetPositionOffset(),
                    sizeof(skinned));
        ASSERT_NEAR(skinned[0], source[0] * 0.5f + 0.25f, 1e-5f) << i;
        ASSERT_NEAR(skinned[1], source[1] + 0.5f, 1e-5f) << i;
        ASSERT_NEAR(skinned[2], source[2], 1e-5f) << i;
    }
    // Two light passes skin twice, each pass into the next free range.
    for (int i = 0; i < 4; ++i)
        AddLight(GFXLight::kLightTypePoint, Vector3(0.0f, 0.0f, 1.0f));
    ASSERT_TRUE(oDevice.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(skinning.aCursor[0], start + 3 * count);
}

TEST_F(GFXDeviceDrawSkinning, CPUAndProgramSkinningGiveTheSameImage)
{
    auto draw = [&](bool programs) {
        oDevice.SetUseVertexPrograms(programs);
        oDevice.SetUseFragmentPrograms(programs);
        oDevice.Clear(true, true, true, GFXColor(0x000000FF));
        EXPECT_TRUE(oDevice.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
        return Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
    };
    const auto cpu = draw(false);
    const auto program = draw(true);
    int covered = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            // The moved grid covers x from -0.25 to 0.75 and y from -0.5 to 1.
            const float nx = (x + 0.5f) / kWidth * 2.0f - 1.0f;
            const float ny = (y + 0.5f) / kHeight * 2.0f - 1.0f;
            const bool inside = nx > -0.25f && nx < 0.75f && ny > -0.5f;
            if (std::fabs(nx + 0.25f) < 0.05f || std::fabs(nx - 0.75f) < 0.05f || std::fabs(ny + 0.5f) < 0.05f)
                continue;
            EXPECT_EQ(cpu.At(x, y) >> 8 != 0, inside) << x << "," << y;
            for (int shift = 8; shift < 32; shift += 8)
                ASSERT_NEAR(int((cpu.At(x, y) >> shift) & 0xFF), int((program.At(x, y) >> shift) & 0xFF), 3)
                    << x << "," << y;
            covered += inside;
        }
    EXPECT_GT(covered, 200);
}

TEST_F(GFXDeviceDrawSkinning, AJointPastTheListIsSkippedAndAnEmptyListDrawsTheSourceUnskinned)
{
    oDevice.SetUseVertexPrograms(false);
    oDevice.SetUseFragmentPrograms(false);
    // Vertex 0 names joint 7 with half its weight: only joint 0's half remains.
    oSkinned.pVertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 1, 0);
    uint8_t* vertex = oSkinned.pVertices->GetLockedData();
    const uint8_t weights[4] = {128, 127, 0, 0};
    const uint8_t joints[4] = {0, 7, 0, 0};
    std::memcpy(vertex + oSkinned.pVertices->GetSkinWeightsOffset(), weights, 4);
    std::memcpy(vertex + oSkinned.pVertices->GetJointIndicesOffset(), joints, 4);
    oSkinned.pVertices->Unlock();
    GFXDevice::StreamingBuffer& skinning = oDevice.GetStreamingBuffer(GFXDevice::kStreamingSkinning);
    ASSERT_TRUE(oDevice.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
    const uint32_t first = skinning.aCursor[1];
    float skinned[3];
    std::memcpy(skinned, skinning.pBuffer->GetData() + first * skinning.pBuffer->GetStride(), sizeof(skinned));
    EXPECT_NEAR(skinned[0], (-1.0f * 0.5f + 0.25f) * 128.0f / 255.0f, 1e-5f);
    EXPECT_NEAR(skinned[1], (-1.0f + 0.5f) * 128.0f / 255.0f, 1e-5f);

    // Without joints nothing is skinned: the cursor stays and the source itself shows.
    oDevice.GetDrawInputs().aSkinningMatrices.RemoveAll(false);
    const uint32_t cursor = skinning.aCursor[0];
    oDevice.Clear(true, true, true, GFXColor(0x000000FF));
    ASSERT_TRUE(oDevice.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(skinning.aCursor[0], cursor);
    const auto image = Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
    // The unskinned grid fills the viewport, the left edge included.
    EXPECT_NE(image.At(2, kHeight / 2) >> 8, 0u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests

namespace Quarrion::EngineCore::Tests
{
namespace
{

// A projector casting an 8 x 8 texel black and white checker from the left onto the
// grid, which fills the viewport in the z = 0 plane. Distances from the projector run
// from about 1.1 to 2.75 across the grid; the range keeps 1.4 to 2.2 of them.
class GFXDeviceDrawProjector : public GFXDeviceDraw
{
protected:
    static constexpr int kChecker = 8;
    static constexpr float kNear = 1.4f;
    static constexpr float kFar = 2.2f;

    void SetUp() override
    {
        GFXDeviceDraw::SetUp();
        pChecker = new GFXTexture();
        std::vector<uint8_t> texels(kChecker * kChecker * 4);
        for (int y = 0; y < kChecker; ++y)
            for (int x = 0; x < kChecker; ++x)
            {
                uint8_t* texel = &texels[(y * kChecker + x) * 4];
                texel[0] = texel[1] = texel[2] = Checker(x, y);
                texel[3] = 255;
            }
        ASSERT_TRUE(pChecker->CreateColor32(kChecker, kChecker, 0, 0, texels.data(), 3, false));
        mView = glm::lookAt(glm::vec3(-1.5f, 0.2f, 1.2f), glm::vec3(0.2f, 0.0f, 0.0f), glm::vec3(0, 1, 0));
        mProjection = glm::perspective(1.2f, 1.0f, 0.1f, 10.0f);
        Matrix44 view, projection;
        std::memcpy(view.m, &mView[0][0], sizeof(view.m));
        std::memcpy(projection.m, &mProjection[0][0], sizeof(projection.m));
        ASSERT_TRUE(oDevice.AddProjector(&view, &projection, kNear, kFar, GFXMaterial::kMapTypeTexture, pChecker,
                                         GFXColor(0x808080FF), 0));
        oDevice.GetDrawInputs().bUseProjectors = true;
    }
    void TearDown() override
    {
        pChecker->Release();
        GFXDeviceDraw::TearDown();
    }

    static uint8_t Checker(int x, int y) { return ((x + y) % 2) ? 255 : 0; }

    // The checker's colour and alpha at (s, t), each filtered as the projector material
    // asks (bilinear on a hardware renderer, else nearest) with a transparent black
    // border around the texture.
    std::array<float, 2> Sample(float s, float t) const
    {
        auto filter = [&](bool alpha) {
            auto texel = [alpha](int x, int y) {
                if (x < 0 || y < 0 || x >= kChecker || y >= kChecker)
                    return 0.0f;
                return alpha ? 1.0f : Checker(x, y) / 255.0f;
            };
            if (!oDevice.GetCaps().bHardwareRenderer)
                return texel(static_cast<int>(std::floor(s * kChecker)), static_cast<int>(std::floor(t * kChecker)));
            const float u = s * kChecker - 0.5f;
            const float v = t * kChecker - 0.5f;
            const int x = static_cast<int>(std::floor(u));
            const int y = static_cast<int>(std::floor(v));
            const float fx = u - x;
            const float fy = v - y;
            return (texel(x, y) * (1 - fx) + texel(x + 1, y) * fx) * (1 - fy) +
                   (texel(x, y + 1) * (1 - fx) + texel(x + 1, y + 1) * fx) * fy;
        };
        return {filter(false), filter(true)};
    }

    GFXTexture* pChecker = nullptr;
    glm::mat4 mView{1.0f};
    glm::mat4 mProjection{1.0f};
};

TEST_F(GFXDeviceDrawProjector, LandsWhereItsMatricesSayAndIsCutBeforeNearAndPastFar)
{
    // The grid as it is, and the grid turned, enlarged and moved by its model matrix
    // with a camera (view and projection) that brings it back onto the viewport: the
    // projection follows the world positions, whatever the camera.
    const glm::mat4 moved = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.0f, 0.0f)),
                                                   1.5707964f, glm::vec3(0, 0, 1)),
                                       glm::vec3(1.2f));
    const glm::mat4 half = glm::scale(glm::mat4(1.0f), glm::vec3(0.5f));
    struct Placement
    {
        glm::mat4 mModel, mView, mProjection;
    };
    const Placement placements[] = {
        {glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f)},
        {moved, glm::inverse(half) * glm::inverse(moved), half},
    };
    // The grid's own red (its texel lit by a doubled emissive of 64), and what each
    // blend type makes of it from the projected colour c and alpha a where the
    // distance mask keeps the projection; elsewhere the grid shows unchanged.
    pMaterial->SetEmissive(GFXColor(0x404040FF));
    const float grid = std::min(1.0f, 2.0f * 64.0f / 255.0f * kTexel[0] / 255.0f);
    const float grey = 127.0f / 255.0f; // the interior of the double-modulate mask
    struct Blend
    {
        uint8_t iType;
        std::function<float(float, float)> fKept;
    };
    const Blend blends[] = {
        {0, [&](float c, float a) { return c * a + grid * (1.0f - a); }},          // alpha blended
        {1, [&](float c, float a) { return grid * (c * a + (1.0f - a)); }},         // modulate
        {2, [&](float c, float a) { return grid + c * a; }},                        // additive
        {3, [&](float c, float a) { return 2.0f * grid * (c * a + grey * (1.0f - a)); }}, // double modulate
    };
    auto load = [](const glm::mat4& from) {
        Matrix44 to;
        std::memcpy(to.m, &from[0][0], sizeof(to.m));
        return to;
    };
    for (const Placement& placement : placements)
        for (const Blend& blend : blends)
            for (bool programs : {false, true})
            {
                const std::string where = std::string(programs ? "programs" : "fixed function") + ", blend " +
                                          std::to_string(blend.iType) +
                                          (placement.mModel == glm::mat4(1.0f) ? "" : ", moved grid");
                const Matrix44 model = load(placement.mModel), modelInverse = load(glm::inverse(placement.mModel));
                const Matrix44 view = load(placement.mView), viewInverse = load(glm::inverse(placement.mView));
                const Matrix44 projection = load(placement.mProjection);
                ASSERT_TRUE(oDevice.SetModelMatrix(&model, &modelInverse));
                ASSERT_TRUE(oDevice.SetViewMatrix(&view, &viewInverse));
                ASSERT_TRUE(oDevice.SetProjMatrix(&projection));
                oDevice.GetProjectors()[0].iBlendType = blend.iType;
                oDevice.SetUseVertexPrograms(programs);
                oDevice.SetUseFragmentPrograms(programs);
                oDevice.Clear(true, true, true, GFXColor(0x000000FF));
                ASSERT_TRUE(oDevice.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f)) << where;
                const auto image = Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
                int projected = 0, cutNear = 0, cutFar = 0, wrong = 0;
                std::string first;
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x)
                    {
                        const glm::vec4 position((x + 0.5f) / kWidth * 2.0f - 1.0f,
                                                 (y + 0.5f) / kHeight * 2.0f - 1.0f, 0.0f, 1.0f);
                        const glm::vec4 eye = mView * placement.mModel * position;
                        const glm::vec4 clip = mProjection * eye;
                        const float s = 0.5f * clip.x / clip.w + 0.5f;
                        const float t = 0.5f * clip.y / clip.w + 0.5f;
                        const float distance = -eye.z;
                        // Where the distance mask switches, a pixel may fall either side.
                        if (std::fabs(distance - kNear) < 0.02f || std::fabs(distance - kFar) < 0.02f)
                            continue;
                        const auto [c, a] = Sample(s, t);
                        const bool kept = distance > kNear && distance < kFar && a > 0.0f;
                        const float value = std::min(1.0f, kept ? blend.fKept(c, a) : grid);
                        const int expected = static_cast<int>(std::lround(value * 255.0f));
                        const int red = static_cast<int>(image.At(x, y) >> 24);
                        if (std::abs(red - expected) > 8 && wrong++ == 0)
                            first = std::to_string(x) + "," + std::to_string(y) + " red " + std::to_string(red) +
                                    " expected " + std::to_string(expected) + " distance " + std::to_string(distance);
                        const bool white = c * a > 0.5f;
                        projected += kept && white;
                        cutNear += distance < kNear && white;
                        cutFar += distance > kFar && white;
                    }
                EXPECT_EQ(wrong, 0) << where << ": " << first;
                EXPECT_GT(projected, 100) << where;
                EXPECT_GT(cutNear, 20) << where;
                EXPECT_GT(cutFar, 20) << where;
            }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The texture effect types pixel by pixel, with a base map of two columns (so that a
// distortion shows as the columns trading places) and a uniform effect map, both
// sampled nearest; unlit, over black, on the paths and capabilities each case names.
class GFXDeviceDrawEffectMaps : public GFXDeviceDraw
{
protected:
    using Color = std::array<float, 4>;
    static constexpr std::array<std::array<uint8_t, 4>, 2> kColumns = {{{200, 100, 60, 255}, {60, 180, 120, 255}}};
    static constexpr std::array<uint8_t, 4> kEffectTexel = {40, 20, 100, 100};
    static constexpr std::array<uint8_t, 4> kLightMapTexel = {150, 90, 200, 255};

    static GFXTexture* MakeTexture(int width, const std::function<std::array<uint8_t, 4>(int)>& texel)
    {
        std::vector<uint8_t> texels;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < width; ++x)
                for (uint8_t value : texel(x))
                    texels.push_back(value);
        GFXTexture* texture = new GFXTexture();
        EXPECT_TRUE(texture->CreateColor32(static_cast<uint16_t>(width), 2, 0, 0, texels.data(), 3, false));
        return texture;
    }
    static Color ToColor(const std::array<uint8_t, 4>& texel)
    {
        return {texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f, texel[3] / 255.0f};
    }

    void SetUp() override
    {
        GFXDeviceDraw::SetUp();
        pBase = MakeTexture(2, [](int x) { return kColumns[x]; });
        pEffect = MakeTexture(2, [](int) { return kEffectTexel; });
        pLightMap = MakeTexture(2, [](int) { return kLightMapTexel; });
        ASSERT_TRUE(pMaterial->SetMap(GFXMaterial::kMapBase, pBase, GFXMaterial::kMapTypeTexture));
        ASSERT_TRUE(pMaterial->SetMap(GFXMaterial::kMapEffect, pEffect, GFXMaterial::kMapTypeTexture));
        pMaterial->SetTextureFilteringMode(3);
        pMaterial->SetEmissive(GFXColor(0x808080FF));
    }
    void TearDown() override
    {
        pBase->Release();
        pEffect->Release();
        pLightMap->Release();
        GFXDeviceDraw::TearDown();
    }

    // A card with fewer texture units or without the combiner crossbar: the device
    // chooses its stages from its Caps at every pass. Units that an earlier draw
    // left textured past the new count are emptied first, as they would not exist.
    void SetCombinerCaps(uint32_t units, bool crossbar)
    {
        auto& caps = const_cast<GFXDevice::Caps&>(oDevice.GetCaps());
        if (units < caps.iTextureUnits)
            if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
            {
                for (uint32_t unit = units; unit < caps.iTextureUnits; ++unit)
                    context->SetStageTexture(unit, 0, false, false);
                context->ApplyChanges();
            }
        caps.iTextureUnits = units;
        caps.bTextureEnvCrossbar = crossbar;
    }

    // Draws and compares every pixel away from the grid's edges and its column
    // boundary with expected(base colour under the pixel, base colour half a texture
    // further on).
    void ExpectPixels(const std::string& what, const std::function<Color(const Color&, const Color&)>& expected)
    {
        oDevice.Clear(true, true, true, GFXColor(0x000000FF));
        ASSERT_TRUE(oDevice.Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f)) << what;
        const auto image = Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
        int compared = 0;
        for (int y = 2; y < kHeight - 2; ++y)
            for (int x = 2; x < kWidth - 2; ++x)
            {
                if (std::abs(2 * x + 1 - kWidth) < 4)
                    continue;
                const int column = 2 * x < kWidth ? 0 : 1;
                const Color want = expected(ToColor(kColumns[column]), ToColor(kColumns[1 - column]));
                const uint32_t pixel = image.At(x, y);
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(static_cast<int>((pixel >> (24 - 8 * c)) & 0xFF),
                                std::lround(std::clamp(want[c], 0.0f, 1.0f) * 255.0f), 4)
                        << what << " component " << c << " at " << x << "," << y;
                ++compared;
            }
        EXPECT_GT(compared, 1000) << what;
    }

    GFXTexture* pBase = nullptr;
    GFXTexture* pEffect = nullptr;
    GFXTexture* pLightMap = nullptr;
};

TEST_F(GFXDeviceDrawEffectMaps, EffectTypesAndTheirFallbacksMatchTheirCombinations)
{
    const Color f = ToColor(kEffectTexel);
    const float p = 2.0f * 128.0f / 255.0f; // the doubled emissive colour
    using Expected = std::function<Color(const Color&, const Color&)>;
    auto each = [](const std::function<float(int)>& channel) {
        return Color{channel(0), channel(1), channel(2), 1.0f};
    };
    const Expected white = [&](const Color&, const Color&) { return each([&](int) { return p; }); };
    const Expected base = [&](const Color& b, const Color&) { return each([&](int c) { return p * b[c]; }); };
    const Expected sum = [&](const Color& b, const Color&) {
        return each([&](int c) { return p * std::min(1.0f, b[c] + f[c]); });
    };
    const Expected decal = [&](const Color& b, const Color&) {
        return each([&](int c) { return p * (f[c] * f[3] + b[c] * (1.0f - f[3])); });
    };
    // With a light map (uniform l, texture coordinates shared with the base map) the
    // material is a pre-lit receiver: its emissive term is replaced by the light map.
    const Color l = ToColor(kLightMapTexel);
    const Expected lightMapped = [&](const Color& b, const Color&) {
        return each([&](int c) { return 2.0f * l[c] * b[c]; });
    };
    const Expected modulate = [&](const Color& b, const Color&) { return each([&](int c) { return p * b[c] * f[c]; }); };
    // The effect map's alpha, over black.
    const Expected effectAlpha = [&](const Color& b, const Color&) {
        return each([&](int c) { return p * b[c] * f[3]; });
    };
    struct Case
    {
        const char* sName;
        uint8_t iType;
        uint32_t iUnits;    // 0: as the card has
        bool bCrossbar;
        Expected fFixed;    // null: the path has no defined value
        Expected fPrograms;
        bool bLightMap = false;
    };
    const Case cases[] = {
        {"no map: white", 0, 0, true, white, white},
        {"base map", 1, 0, true, base, base},
        {"modulate", 2, 0, true, modulate, modulate},
        // Type 3 without vertex colours is drawn as type 1.
        {"vertex colour blend without vertex colours", 3, 0, true, base, base},
        {"decal", 4, 0, true, decal, decal},
        {"sum", 6, 0, true, sum, sum},
        {"alpha from the effect map", 8, 0, true, effectAlpha, effectAlpha},
        // The first map's red minus green, times the effect intensity, moves the
        // coordinates of the second: here by half a texture, so the columns trade
        // places. The fixed path cannot move coordinates and draws the base map.
        {"distortion", 5, 0, true, base, [&](const Color&, const Color& shifted) {
             return each([&](int c) { return p * shifted[c]; });
         }},
        // The burst map: added to the base map before lighting on the fixed path,
        // after it in the program.
        {"burst", 7, 0, true, sum, [&](const Color& b, const Color&) {
             return each([&](int c) { return std::min(1.0f, 2.0f * (p / 2.0f * b[c] + f[c])); });
         }},
        // The overlay: the fixed path keeps the lit base (its alpha is the opaque
        // base's), the program blends towards the overlay by the combined alpha;
        // both draw with the overlay's alpha over black.
        {"overlay", 9, 0, true, [&](const Color& b, const Color&) {
             return each([&](int c) { return p * b[c] * f[3]; });
         },
         [&](const Color& b, const Color&) {
             return each([&](int c) { return (f[3] * std::min(1.0f, p * b[c]) + (1.0f - f[3]) * f[c]) * f[3]; });
         }},
        // Fallbacks of the combiners.
        {"decal without crossbar", 4, 0, false, decal, decal},
        {"sum without crossbar", 6, 0, false, sum, nullptr},
        {"burst without crossbar", 7, 0, false, sum, nullptr},
        {"decal on two units with crossbar", 4, 2, true, decal, nullptr},
        {"decal on two units without crossbar", 4, 2, false, base, nullptr},
        {"distortion on two units", 5, 2, true, base, nullptr},
        {"modulate on one unit", 2, 1, true, base, base},
        {"light map", 1, 0, true, lightMapped, lightMapped, true},
        {"modulate with a light map", 2, 0, true,
         [&](const Color& b, const Color&) { return each([&](int c) { return 2.0f * l[c] * b[c] * f[c]; }); },
         [&](const Color& b, const Color&) { return each([&](int c) { return 2.0f * l[c] * b[c] * f[c]; }); }, true},
        {"modulate with a light map on two units", 2, 2, true, lightMapped, nullptr, true},
        {"distortion with a light map", 5, 0, true, lightMapped,
         [&](const Color&, const Color& shifted) { return each([&](int c) { return 2.0f * l[c] * shifted[c]; }); },
         true},
    };
    const GFXDevice::Caps full = oDevice.GetCaps();
    for (const Case& c : cases)
        for (bool programs : {false, true})
        {
            const Expected& expected = programs ? c.fPrograms : c.fFixed;
            if (!expected)
                continue;
            SetCombinerCaps(c.iUnits ? c.iUnits : full.iTextureUnits, c.bCrossbar);
            oDevice.SetUseVertexPrograms(programs);
            oDevice.SetUseFragmentPrograms(programs);
            pMaterial->SetTextureEffectType(c.iType);
            // Red minus green of the effect map is -20/255; this intensity makes the
            // distortion half a texture.
            pMaterial->SetTextureEffectParameter(0, c.iType == 5 ? -0.5f * 255.0f / 20.0f : 1.0f);
            const uint32_t flags = pMaterial->GetMaterialFlags() &
                                   ~(GFXMaterial::kFlagPreLightingReceiver | GFXMaterial::kFlagLightMapPreLighting);
            pMaterial->SetMaterialFlags(c.bLightMap ? flags | GFXMaterial::kFlagPreLightingReceiver |
                                                          GFXMaterial::kFlagLightMapPreLighting
                                                    : flags);
            ASSERT_TRUE(oDevice.SetLightMapSource(c.bLightMap ? oMesh.pVertices : nullptr));
            ASSERT_TRUE(oDevice.SetLightMap(c.bLightMap ? pLightMap : nullptr));
            ExpectPixels(std::string(c.sName) + (programs ? ", programs" : ", fixed function"), expected);
            SetCombinerCaps(full.iTextureUnits, full.bTextureEnvCrossbar);
        }
}

TEST_F(GFXDeviceDrawEffectMaps, BurstMapIsLeftOutOfAdditionalLightPasses)
{
    // Four dim lights straight on the grid: three in the first pass, one in an
    // additive second pass that draws the base map alone.
    pMaterial->SetEmissive(GFXColor(0x000000FF));
    pMaterial->SetTextureEffectType(7);
    for (int i = 0; i < 4; ++i)
        AddLight(GFXLight::kLightTypeDirectional, Vector3(0.0f, 0.0f, -1.0f), GFXColor(0x303030FF));
    const Color f = ToColor(kEffectTexel);
    const float light = 48.0f / 255.0f * 128.0f / 255.0f; // one light on the diffuse colour
    const float first = 3.0f * light, second = light;
    for (bool programs : {false, true})
    {
        oDevice.SetUseVertexPrograms(programs);
        oDevice.SetUseFragmentPrograms(programs);
        ExpectPixels(programs ? "programs" : "fixed function", [&](const Color& b, const Color&) {
            Color sum{};
            for (int c = 0; c < 3; ++c)
            {
                const float burst = programs ? std::min(1.0f, 2.0f * (first * b[c] + f[c]))
                                             : std::min(1.0f, 2.0f * first * std::min(1.0f, b[c] + f[c]));
                sum[c] = burst + std::min(1.0f, 2.0f * second * b[c]);
            }
            return sum;
        });
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
