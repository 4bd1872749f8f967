// Materials read from their files and drawn through the kernel's graphics device on
// llvmpipe: a texture base map with a clip effect map, and a pixel map base map drawn
// into between two frames. The pixels read back are compared with a reference
// computed here from the texels.
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ImageUtilsTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Support/ByteWriter.h"
#include "Support/GFXTextureKernelFixture.h"
#include "Support/GFXTriangleDraw.h"
#include "Support/GLReadBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ByteWriter;
using Texel = std::array<uint8_t, 4>;

// A version-20 material file: effect type, flags, the two flags words' kinds and the
// map names; emissive and diffuse grey, no ambient, nearest filtering.
std::string DrawnMaterialFile(uint8_t effectType, uint32_t flags, uint32_t flags2,
                              const std::vector<std::string>& names)
{
    // The fields must be written in the order of the file format, because nothing in the file
    // marks where a field starts.
    ByteWriter writer;
    writer.Header("TwX", 20).U8(effectType);
    for (int i = 0; i < 4; ++i)
        writer.F32(1.0f);
    writer.U32(flags).U32(flags2);
    // Written byte by byte from the top, so 0x808080FF is stored as 80 80 80 FF, whatever byte
    // order U32 uses.
    for (uint32_t color : {0x808080FFu, 0x000000FFu, 0x808080FFu, 0x000000FFu})
        writer.U8(uint8_t(color >> 24)).U8(uint8_t(color >> 16)).U8(uint8_t(color >> 8)).U8(uint8_t(color));
    writer.U8(128).U8(255).U8(127).U8(0).U8(0).U8(0).F32(1.0f).U8(0).U8(3);
    // The base map's name comes first and the effect map's second, where there is one.
    for (const std::string& name : names)
        writer.Text(name);
    writer.U32(0);
    return writer.sBytes;
}

// Fixture that draws a material on a quad filling the 640 x 480 target. With maps of 2 x 2 texels
// and nearest filtering, each texel covers a block of 320 x 240 pixels, so a pixel's expected
// colour follows from the quarter it lies in.
class MaterialDraw : public GFXTextureKernelFixture
{
protected:
    void SetUp() override
    {
        GFXTextureKernelFixture::SetUp();
        for (const char* folder : {"Materials", "PixelMaps"})
            std::filesystem::create_directories(oFolder.Join(std::string("Resources/") + folder));
        pDevice = oKernel.GetGFXDevice();
        // Texels reach the device exactly as the files hold them: no compression.
        bCompressOnUpload = Caps().bCompressOnUpload;
        // Must be set before the tests load their textures. The old value was saved first, because
        // TearDown puts it back.
        Caps().bCompressOnUpload = false;
        ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatPositionNormalTexture, 0, 4, &pVertices));
        ASSERT_TRUE(pVertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0));
        // A quad over the whole target, texture coordinates 0..1 from the bottom left.
        for (uint32_t i = 0; i < 4; ++i)
        {
            // The address comes from the buffer's own stride and offsets, so the test does not
            // depend on the layout of the vertex format. The pointer is used only between Lock and
            // Unlock.
            uint8_t* vertex = pVertices->GetLockedData() + i * pVertices->GetStride();
            const float x = (i & 1) ? 1.0f : 0.0f, y = (i & 2) ? 1.0f : 0.0f;
            const float position[3] = {2.0f * x - 1.0f, 2.0f * y - 1.0f, 0.0f};
            const float normal[3] = {0.0f, 0.0f, 1.0f};
            const float uv[2] = {x, y};
            std::memcpy(vertex + pVertices->GetPositionOffset(), position, sizeof(position));
            std::memcpy(vertex + pVertices->GetNormalOffset(), normal, sizeof(normal));
            std::memcpy(vertex + pVertices->GetTexCoord0Offset(), uv, sizeof(uv));
        }
        pVertices->Unlock();
        ASSERT_TRUE(GFXIndexBuffer::Create(2, 0, 6, &pIndices));
        ASSERT_TRUE(pIndices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0));
        // Two triangles share the diagonal from vertex 0 to vertex 3, and both run
        // counter-clockwise.
        const uint16_t corners[6] = {0, 1, 3, 0, 3, 2};
        std::memcpy(pIndices->GetLockedData(), corners, sizeof(corners));
        pIndices->Unlock();
    }
    void TearDown() override
    {
        // The buffers may be null, as an ASSERT in SetUp leaves it early. They are released and
        // the setting restored before the base fixture is taken down.
        if (pVertices)
            pVertices->Release();
        if (pIndices)
            pIndices->Release();
        Caps().bCompressOnUpload = bCompressOnUpload;
        GFXTextureKernelFixture::TearDown();
    }

    // A 2 x 2 TGA texture file of the texels (bottom row first, as the texture holds them).
    void WriteTexture(const std::string& name, const std::array<Texel, 4>& texels)
    {
        Quarrion::Tests::Images::Pixels topFirst;
        // The encoder wants the top row first, so row 1 is written before row 0: texels 2, 3, 0,
        // 1.
        for (int row : {1, 0})
            for (int column = 0; column < 2; ++column)
                topFirst.insert(topFirst.end(), texels[row * 2 + column].begin(), texels[row * 2 + column].end());
        ASSERT_TRUE(Quarrion::Tests::Images::PillowEncode(oFolder, oFolder.Join("Resources/Textures/" + name + ".tga"),
                                                          "TGA", "RGBA", 2, 2, topFirst));
    }

    // Draws the material over the target and compares a grid of pixels, away from the
    // texel boundaries, with expected(texel column, texel row).
    void ExpectFrame(GFXMaterial* material, const std::string& what, const std::function<Texel(int, int)>& expected)
    {
        ASSERT_TRUE(pDevice->BeginScene(true));
        pDevice->Clear(true, true, true, GFXColor(0x000000FF));
        ASSERT_TRUE(Quarrion::Tests::BindTriangleDraw(*pDevice, pVertices, pIndices, material));
        ASSERT_TRUE(pDevice->Draw(false, false, GFXDevice::kDrawPassAll, 1.0f, 0.0f, 1.0f)) << what;
        // Read back inside the scene, after the draw and before EndScene.
        const Quarrion::Tests::RGBAImage image = Quarrion::Tests::ReadPixels(0, 0, kWidth, kHeight);
        pDevice->SetMaterial(nullptr);
        pDevice->EndScene();
        int compared = 0;
        // The grid has 53 columns and 40 rows. Only the column at x = 318 is too close to the
        // middle, since |636 - 640| is below 8, which leaves 52 * 40 = 2080 points.
        for (int y = 6; y < kHeight; y += 12)
            for (int x = 6; x < kWidth; x += 12)
            {
                if (std::abs(2 * x - kWidth) < 8 || std::abs(2 * y - kHeight) < 8)
                    continue;
                // Row 0 is the lower half: y counts from the bottom in the image that was read, as
                // the rows do in the texel arrays.
                const Texel want = expected(2 * x < kWidth ? 0 : 1, 2 * y < kHeight ? 0 : 1);
                const uint32_t pixel = image.At(x, y);
                // Red is in the highest byte, so the shifts are 24, 16 and 8. Alpha is not
                // compared, and a difference of 4 steps is accepted.
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(int((pixel >> (24 - 8 * c)) & 0xFF), want[c], 4)
                        << what << " component " << c << " at " << x << "," << y;
                ++compared;
            }
        // Guards against a grid that compares nothing and so passes without testing.
        EXPECT_GT(compared, 1000) << what;
    }

    // The lit colour of a base texel: the device doubles the grey emissive colour.
    static uint8_t Lit(float value)
    {
        // Grey 0x80 is 128, so doubling gives a factor of 256 / 255: 200 becomes 201. 255 would
        // become 256, and the clamp keeps it from wrapping to 0 in the cast.
        return static_cast<uint8_t>(std::lround(std::clamp(value * 2.0f * 128.0f / 255.0f, 0.0f, 255.0f)));
    }

    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    GFXDevice* pDevice = nullptr;
    GFXVertexBuffer* pVertices = nullptr;
    GFXIndexBuffer* pIndices = nullptr;
    bool bCompressOnUpload = false;
};

TEST_F(MaterialDraw, ATextureModulatedByAClipFrame)
{
    // Bottom row first, left before right, so a texel is found at row * 2 + column.
    const std::array<Texel, 4> base = {Texel{200, 40, 90, 255}, Texel{30, 220, 120, 255}, Texel{110, 110, 250, 255},
                                       Texel{250, 180, 10, 255}};
    const std::array<Texel, 4> effect = {Texel{255, 128, 64, 255}, Texel{128, 255, 255, 255},
                                         Texel{64, 200, 128, 255}, Texel{255, 255, 100, 255}};
    WriteTexture("Base", base);
    WriteTexture("Ripple", effect);
    Quarrion::Tests::ByteWriter clip;
    // The clip has a single entry, the Ripple texture, so the effect map shows that texture's
    // texels.
    clip.Header("TwX", 1).U32(1).Text("Ripple");
    oFolder.WriteFile("Resources/TextureClips/Waves.txc", clip.sBytes);
    // The textures, the clip and the material are all written before GetResource, because loading
    // the material looks up its maps by name.
    oFolder.WriteFile("Resources/Materials/Lake.mat",
                      DrawnMaterialFile(2, 0x20 | 0x1 | 0x40000, 1, {"Base", "Waves"}));

    auto* material = static_cast<GFXMaterial*>(
        oKernel.GetResourceFactory()->GetResource(Resource::kTypeMaterial, String("Lake")));
    ASSERT_NE(material, nullptr);
    Keep(material);
    // Checked before drawing, so that a misread file fails here and not as a wrong colour later.
    ASSERT_EQ(material->GetMapType(GFXMaterial::kMapBase), GFXMaterial::kMapTypeTexture);
    ASSERT_EQ(material->GetMapType(GFXMaterial::kMapEffect), GFXMaterial::kMapTypeTextureClip);
    ASSERT_NE(material->GetEffectMap(0.0f), nullptr);
    // The same reference serves both ways of drawing, so shader programs and the fixed pipeline
    // must agree within the tolerance.
    for (bool programs : {false, true})
    {
        pDevice->SetUseVertexPrograms(programs);
        pDevice->SetUseFragmentPrograms(programs);
        ExpectFrame(material, programs ? "programs" : "fixed function", [&](int column, int row) {
            const Texel& b = base[row * 2 + column];
            const Texel& e = effect[row * 2 + column];
            Texel want{};
            // The maps are multiplied as fractions of 255: the green of texel 0 is 40 * 128 / 255,
            // about 20.1, and Lit gives 20. The value stays a float until then, so it is rounded
            // only once.
            for (int c = 0; c < 3; ++c)
                want[c] = Lit(float(b[c]) * float(e[c]) / 255.0f);
            return want;
        });
    }
}

TEST_F(MaterialDraw, APixelMapBaseMapShowsWhatWasDrawnBeforeEachFrame)
{
    ByteWriter canvas;
    canvas.Header("TwX", 1).U32(0).U16(2).U16(2);
    oFolder.WriteFile("Resources/PixelMaps/Canvas.pmp", canvas.sBytes);
    oFolder.WriteFile("Resources/Materials/Screen.mat", DrawnMaterialFile(1, 0x20, 1 | 0x2, {"Canvas"}));
    auto* material = static_cast<GFXMaterial*>(
        oKernel.GetResourceFactory()->GetResource(Resource::kTypeMaterial, String("Screen")));
    ASSERT_NE(material, nullptr);
    Keep(material);
    ASSERT_EQ(material->GetMapType(GFXMaterial::kMapBase), GFXMaterial::kMapTypePixelMap);
    // The cast is valid only because the map type was checked just above.
    auto* map = static_cast<GFXPixelMap*>(material->GetMap(GFXMaterial::kMapBase));
    ASSERT_EQ(map->GetWidth(), 2);

    // Frame 1: four pixels set by hand (row 0 at the bottom).
    std::array<Texel, 4> pixels = {Texel{255, 0, 0, 255}, Texel{0, 255, 0, 255}, Texel{0, 0, 255, 255},
                                   Texel{255, 255, 255, 255}};
    ASSERT_TRUE(map->Lock());
    // Index 2 is column 0 of row 1, the same order as in the pixels array. The colour is packed
    // with red in the highest byte and full alpha.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(map->SetPixel(uint16_t(i % 2), uint16_t(i / 2),
                                  (uint32_t(pixels[i][0]) << 24) | (pixels[i][1] << 16) | (pixels[i][2] << 8) | 255));
    map->Unlock();
    // Captures pixels by reference, so the same function describes frame 2 once the array has been
    // updated.
    const auto lit = [&](int column, int row) {
        const Texel& p = pixels[row * 2 + column];
        return Texel{Lit(p[0]), Lit(p[1]), Lit(p[2]), 255};
    };
    ExpectFrame(material, "frame 1", lit);

    // Frame 2: the top row drawn over with a half-transparent grey pen.
    ASSERT_TRUE(map->Lock());
    map->SetPenColor(GFXColor(0x80808080));
    // Both end points are drawn, so the line covers the two pixels of row 1.
    map->DrawLine(0, 1, 1, 1);
    map->Unlock();
    // Repeats the pen's blend for the top row, with alpha 128 of 255 and integer division: 0
    // becomes 64 and 255 becomes 192.
    for (int i = 2; i < 4; ++i)
        for (int c = 0; c < 3; ++c)
            pixels[i][c] = uint8_t(pixels[i][c] + (128 * (128 - pixels[i][c])) / 255);
    // The material is not loaded again, so the new pixels must reach the device through the map it
    // already holds.
    ExpectFrame(material, "frame 2", lit);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
