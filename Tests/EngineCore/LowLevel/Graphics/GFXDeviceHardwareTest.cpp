/*
 * Runs the graphics device against a live GL context and compares what GL then holds or draws with
 * the bytes the test handed in. Uploaded textures are checked by reading a level back from GL, by
 * drawing it texel for pixel into an offscreen target and reading the pixels, or by both.
 * Block-compressed data is also decoded on the CPU to give the expected colours. The fixture owns
 * the offscreen target, which a test has to open before it draws textures, while names created on
 * the device are destroyed by the test itself. Several tests also check the device's name
 * registries and the GL bindings left behind, since state leaking from one call would change the
 * next.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Platform/GLContext.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GFXTestTextures.h"
#include "Support/GLReadBack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ReadPixels;
using Quarrion::Tests::RGBAImage;
using Bytes = std::vector<uint8_t>;

// Texels of a texture level read straight from GL, as RGBA bytes.
Bytes ReadTextureLevel(GLenum target, uint32_t name, int level, int width, int height)
{
    using GetTexImage = void (*)(GLenum, GLint, GLenum, GLenum, void*);
    // The pointer is looked up on the first call and kept for the whole run, so that first call
    // needs a current GL context.
    static auto getTexImage = reinterpret_cast<GetTexImage>(Platform::GLContext::GetProcAddress("glGetTexImage"));
    Bytes texels(static_cast<size_t>(width) * height * 4);
    glDriver.glBindTexture(target, name);
    glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL converts whatever the level stores to four bytes per texel, so an RGB texture comes back
    // with alpha 255 and a compressed one comes back decoded. The texture stays bound and the pack
    // alignment stays 1 afterwards.
    getTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

GLint LevelSize(GLenum target, uint32_t name, int level, GLenum which)
{
    // A failed query writes nothing, so the -1 survives and cannot be mistaken for a real size.
    GLint value = -1;
    glDriver.glBindTexture(target, name);
    glDriver.glGetTexLevelParameteriv(target, level, which, &value);
    return value;
}

// Packs red into the highest byte, so bytes 12 34 56 78 give 0x12345678 on a machine of either
// byte order. This is the same layout as the pixels of RGBAImage, which lets the two be compared
// directly.
uint32_t Rgba(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// A device on the test window with a render-to-texture object of RGBA colour and 16-bit
// depth, into which textures are drawn for reading back.
class GFXDeviceHardware : public Quarrion::Tests::GFXDeviceFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because the current context is asked for right after it.
        GFXDeviceFixture::SetUp();
        pContext = GFXDeviceContext::GetCurrent();
        ASSERT_NE(pContext, nullptr);
    }
    void TearDown() override
    {
        // The target goes before the two textures it was built on, and the device goes last. Tests
        // that do not open a target leave all three members empty, hence the checks.
        if (iTarget)
            oDevice.DestroyRenderToTextureObject(iTarget);
        for (GFXTexture* texture : {pColor, pDepth})
            if (texture)
                texture->Release();
        GFXDeviceFixture::TearDown();
    }

    // Makes the offscreen target and leaves it enabled, so later draws and reads go to it. Each
    // object is stored in its member as soon as it exists, which lets TearDown free a target that
    // was only partly built. A second call in one test would overwrite the members and lose the
    // first set.
    void OpenTarget(uint16_t width, uint16_t height)
    {
        pColor = Quarrion::Tests::MakeRenderTexture(width, height, GFXTexture::kFormatRGBA, GFXTexture::kUsageRenderTarget);
        pDepth = Quarrion::Tests::MakeRenderTexture(width, height, GFXTexture::kFormatDepth16, GFXTexture::kUsageDepthRenderBuffer);
        ASSERT_TRUE(pColor && pDepth);
        ASSERT_TRUE(oDevice.CreateRenderToTextureObject(pColor, pDepth, iTarget));
        ASSERT_TRUE(oDevice.EnableRenderToTexture(iTarget));
    }

    // Draws the texture over the whole viewport of width x height pixels, texel for
    // pixel (nearest filtering, the texture's colour replacing the vertex colour), and
    // reads the pixels back.
    RGBAImage DrawTexture(uint32_t name, bool rectangle, int width, int height)
    {
        // Corners run counter-clockwise from the lower left, three floats each, which is the
        // stride of 12 given below. They span -1 to 1, the full extent of the viewport in clip
        // space.
        const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        // Rectangle textures are addressed in texels and 2D textures from 0 to 1, so a rectangle
        // 100 wide needs u to run to 100.
        const float u = rectangle ? float(width) : 1.0f;
        const float v = rectangle ? float(height) : 1.0f;
        // The first row of texture data falls on the lowest row of pixels, so texel y * width + x
        // of the data is compared with pixel (x, y).
        const float texCoords[] = {0, 0, u, 0, u, v, 0, v};
        const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        pContext->SetViewport(0, 0, width, height);
        pContext->SetStream(GFXDeviceContext::kStreamPositions, positions, 0, 12, 0);
        pContext->SetStream(GFXDeviceContext::kStreamTexCoordsA, texCoords, 0, 8, 0);
        pContext->SetStageTexture(0, name, rectangle, false);
        // Every argument is the texture, so neither the vertex colour nor an earlier stage can
        // tint the result. Alpha gets the same treatment below, because the tests compare it too.
        pContext->SetStageColorOp(0, GFXDeviceContext::kOpReplace, GFXDeviceContext::kArgTexture,
                                  GFXDeviceContext::kArgTexture, GFXDeviceContext::kArgTexture);
        pContext->SetStageAlphaOp(0, GFXDeviceContext::kOpReplace, GFXDeviceContext::kArgTexture,
                                  GFXDeviceContext::kArgTexture, GFXDeviceContext::kArgTexture);
        // Rectangle textures do not accept the repeating wrap modes, so clamping serves both
        // targets.
        pContext->SetStageWrap(0, GFXDeviceContext::kWrapClampToEdge, GFXDeviceContext::kWrapClampToEdge);
        // Each pixel centre falls on a texel centre, and nearest filtering returns that texel
        // unblended. A minifying filter without mipmaps is also needed for textures of a single
        // level, which GL would otherwise treat as incomplete.
        pContext->SetStageFilter(0, GFXDeviceContext::kMinNearest, GFXDeviceContext::kMagNearest, 1);
        // The settings above are flushed to GL here, so this has to stay between them and the
        // draw.
        pContext->ApplyChanges();
        pContext->DrawIndexedPrimitivePointer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_SHORT, indices, 0, 3);
        // The streams point at arrays local to this method, so they are cleared before it returns.
        // The texture is dropped as well, because callers destroy its name soon after.
        pContext->SetStream(GFXDeviceContext::kStreamPositions, nullptr, 0, 0, 0);
        pContext->SetStream(GFXDeviceContext::kStreamTexCoordsA, nullptr, 0, 0, 0);
        pContext->SetStageTexture(0, 0, false, false);
        // Reads the lower left corner of the current target, so width and height must fit inside
        // the size given to OpenTarget.
        return ReadPixels(0, 0, width, height);
    }

    // Borrowed from the device context's own accessor and not released here, unlike the two
    // textures below.
    GFXDeviceContext* pContext = nullptr;
    GFXTexture* pColor = nullptr;
    GFXTexture* pDepth = nullptr;
    // 0 means that no target has been made.
    uint32_t iTarget = 0;
};

// Decodes one 4 x 4 block of a DXT1 (colour only), DXT3 or DXT5 texture into RGBA.
struct BlockDecoder
{
    // Scales 5 or 6 bits to the range 0 to 255, rounding down. A red of 16 becomes 16 * 255 / 31 =
    // 131 and a green of 32 becomes 32 * 255 / 63 = 129. GL may round differently, which is why
    // the comparison allows a small tolerance.
    static void Color565(uint16_t c, int rgb[3])
    {
        rgb[0] = ((c >> 11) & 31) * 255 / 31;
        rgb[1] = ((c >> 5) & 63) * 255 / 63;
        rgb[2] = (c & 31) * 255 / 31;
    }

    // format 11, 12 or 13; block of 8 or 16 bytes; out 16 texels of 4 bytes.
    static void Decode(uint32_t format, const uint8_t* block, uint8_t out[64])
    {
        // Formats 12 and 13 put 8 bytes of alpha before the colour half, while format 11 consists
        // of the colour half alone.
        const uint8_t* colorBlock = format == 11 ? block : block + 8;
        // The end colours are stored low byte first, so bytes 00 F8 read as 0xF800, which is pure
        // red.
        uint16_t c0 = colorBlock[0] | (colorBlock[1] << 8);
        uint16_t c1 = colorBlock[2] | (colorBlock[3] << 8);
        int palette[4][4];
        Color565(c0, palette[0]);
        Color565(c1, palette[1]);
        palette[0][3] = palette[1][3] = 255;
        for (int k = 0; k < 3; ++k)
        {
            // The order of the two end colours selects the mode, but only in format 11. With
            // channel values 255 and 0, the four-colour mode adds 170 and 85. The other mode adds
            // the midpoint 127 and makes entry 3 black.
            if (format != 11 || c0 > c1)
            {
                palette[2][k] = (2 * palette[0][k] + palette[1][k]) / 3;
                palette[3][k] = (palette[0][k] + 2 * palette[1][k]) / 3;
            }
            else
            {
                palette[2][k] = (palette[0][k] + palette[1][k]) / 2;
                palette[3][k] = 0;
            }
        }
        palette[2][3] = 255;
        // Entry 3 is transparent only in the three-colour mode of format 11. The alpha column of
        // the palette is not read for the other two formats.
        palette[3][3] = (format == 11 && c0 <= c1) ? 0 : 255;
        // Two index bits per texel, with texel 0 in the lowest pair. The top byte is widened to
        // unsigned first so that shifting it by 24 cannot reach the sign bit of an int.
        const uint32_t bits = colorBlock[4] | (colorBlock[5] << 8) | (colorBlock[6] << 16) | (uint32_t(colorBlock[7]) << 24);
        int alphas[8] = {};
        if (format == 13)
        {
            alphas[0] = block[0];
            alphas[1] = block[1];
            // Entries 2 to 7 are derived from the two stored alphas. With 210 and 0 the first is
            // larger, and the six steps run 180, 150, 120, 90, 60, 30. With 0 and 100 there are
            // only four steps, 20, 40, 60 and 80, followed by the fixed values 0 and 255.
            for (int i = 0; i < 6; ++i)
                alphas[2 + i] = alphas[0] > alphas[1] ? ((6 - i) * alphas[0] + (1 + i) * alphas[1]) / 7
                                                      : (i < 4 ? ((4 - i) * alphas[0] + (1 + i) * alphas[1]) / 5
                                                               : (i == 4 ? 0 : 255));
        }
        // Gathers the 48 bits of 3-bit alpha indices. They are used for format 13 only, but bytes
        // 2 to 7 exist even in an 8-byte block, so the loop stays within the data for every
        // format.
        uint64_t alphaBits = 0;
        for (int i = 0; i < 6; ++i)
            alphaBits |= uint64_t(block[2 + i]) << (8 * i);
        // Texels run left to right and then row by row, so texel 6 is column 2 of row 1.
        for (int texel = 0; texel < 16; ++texel)
        {
            const int index = (bits >> (2 * texel)) & 3;
            for (int k = 0; k < 3; ++k)
                out[texel * 4 + k] = static_cast<uint8_t>(palette[index][k]);
            // Format 12 stores a 4-bit alpha per texel, low half of the byte first. Multiplying by
            // 17 stretches it to the full range: 15 gives 255 and 8 gives 136.
            if (format == 11)
                out[texel * 4 + 3] = static_cast<uint8_t>(palette[index][3]);
            else if (format == 12)
                out[texel * 4 + 3] = static_cast<uint8_t>(((block[texel / 2] >> (4 * (texel % 2))) & 15) * 17);
            else
                out[texel * 4 + 3] = static_cast<uint8_t>(alphas[(alphaBits >> (3 * texel)) & 7]);
        }
    }
};

// Random bytes for a level of the pair's data layout, seeded per test.
Bytes RandomBytes(size_t count, unsigned seed)
{
    Bytes bytes(count);
    // Seeding on every call makes a failure repeatable. Two calls with the same seed return the
    // same bytes, so data that must differ needs different seeds.
    std::srand(seed);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(std::rand() & 0xFF);
    return bytes;
}

TEST_F(GFXDeviceHardware, UncompressedPairsDrawTheirTexelsExactly)
{
    constexpr int kSide = 8;
    OpenTarget(kSide, kSide);
    const struct
    {
        uint32_t iFormat;
        uint32_t iBytesPerTexel;
        int aChannel[4]; // which data byte gives red, green, blue, alpha (-1: 255)
    } rows[] = {
        {1, 3, {0, 1, 2, -1}},
        {3, 4, {0, 1, 2, 3}},
        {5, 4, {2, 1, 0, 3}}, // bytes B, G, R, A
    };
    for (const auto& row : rows)
    {
        // The format number doubles as the seed, so each row gets its own data.
        const Bytes data = RandomBytes(kSide * kSide * row.iBytesPerTexel, row.iFormat);
        uint32_t name = 0;
        uint32_t pixelBuffer = 0;
        ASSERT_TRUE(oDevice.CreateHardwareTexture2D(name, row.iFormat, kSide, kSide, 1, 0, data.data(), row.iFormat,
                                                    pixelBuffer, GFXColor(0)))
            << row.iFormat;
        // The argument before the data pointer is 0 here, and no pixel buffer is made. The
        // streaming tests pass 1 and get one.
        EXPECT_EQ(pixelBuffer, 0u);
        const RGBAImage image = DrawTexture(name, false, kSide, kSide);
        for (int texel = 0; texel < kSide * kSide; ++texel)
        {
            const uint8_t* source = &data[texel * row.iBytesPerTexel];
            uint32_t expected = 0;
            // Shifts the channels in from red to alpha. Bytes 10 20 30 40 in format 5 give
            // 0x30201040, and bytes 10 20 30 in format 1 give 0x102030FF.
            for (int k = 0; k < 4; ++k)
                expected = (expected << 8) | (row.aChannel[k] < 0 ? 255 : source[row.aChannel[k]]);
            ASSERT_EQ(image.At(texel % kSide, texel / kSide), expected) << row.iFormat << " texel " << texel;
        }
        oDevice.DestroyHardwareTexture2D(name, 0);
    }
}

TEST_F(GFXDeviceHardware, StoredS3TCBlocksDrawAsTheBlockDecoderReads)
{
    constexpr int kSide = 8; // four blocks
    OpenTarget(kSide, kSide);
    for (uint32_t format : {11u, 12u, 13u})
    {
        const uint32_t blockBytes = format == 11 ? 8 : 16;
        // An 8 x 8 level is four blocks of 4 x 4 texels, so 32 bytes in format 11 and 64 in the
        // other two.
        Bytes data = RandomBytes(4 * blockBytes, format * 7);
        if (format == 11)
            for (int block = 0; block < 4; ++block)
            {
                // Four-colour blocks (c0 > c1): DXT1's transparent index stays out.
                uint8_t* b = &data[block * 8];
                uint16_t c0 = b[0] | (b[1] << 8);
                uint16_t c1 = b[2] | (b[3] << 8);
                // Swapping the end colours puts the larger one first. Equal ones stay equal after
                // the swap, so the top bit is set in c0 and cleared in c1: 0x1234 twice becomes
                // 0x9234 and 0x1234. Bytes 1 and 3 are the high bytes.
                if (c0 <= c1)
                {
                    std::swap(b[0], b[2]);
                    std::swap(b[1], b[3]);
                    if (c0 == c1)
                        b[1] |= 0x80, b[3] &= 0x7F;
                }
            }
        uint32_t name = 0;
        uint32_t pixelBuffer = 0;
        ASSERT_TRUE(oDevice.CreateHardwareTexture2D(name, format, kSide, kSide, 1, 0, data.data(), format,
                                                    pixelBuffer, GFXColor(0)))
            << format;
        const RGBAImage image = DrawTexture(name, false, kSide, kSide);
        for (int block = 0; block < 4; ++block)
        {
            uint8_t decoded[64];
            BlockDecoder::Decode(format, &data[block * blockBytes], decoded);
            // Blocks are stored left to right and then upwards in pixel rows, so block 3 starts at
            // pixel (4, 4).
            const int bx = (block % 2) * 4;
            const int by = (block / 2) * 4;
            for (int texel = 0; texel < 16; ++texel)
            {
                const uint32_t pixel = image.At(bx + texel % 4, by + texel / 4);
                // GL and the decoder may round the interpolated colours differently, so each
                // channel may be off by up to 3.
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(int((pixel >> (24 - 8 * k)) & 0xFF), int(decoded[texel * 4 + k]), 3)
                        << "format " << format << " block " << block << " texel " << texel << " channel " << k;
            }
        }
        oDevice.DestroyHardwareTexture2D(name, 0);
    }
}

TEST_F(GFXDeviceHardware, DriverCompressedPairsKeepAFlatColour)
{
    constexpr int kSide = 8;
    OpenTarget(kSide, kSide);
    const struct
    {
        uint32_t iFormat;
        uint32_t iDataFormat;
    } rows[] = {{11, 1}, {12, 3}, {13, 3}};
    for (const auto& row : rows)
    {
        const uint32_t bytes = row.iDataFormat == 1 ? 3 : 4;
        Bytes data(kSide * kSide * bytes);
        for (int i = 0; i < kSide * kSide; ++i)
        {
            // A three-byte row copies only the colour and drops the final 0xFF, yet the alpha
            // checked below is still 255, because a texture without alpha samples as opaque.
            const uint8_t texel[4] = {0xF8, 0x80, 0x08, 0xFF};
            std::memcpy(&data[i * bytes], texel, bytes);
        }
        uint32_t name = 0;
        uint32_t pixelBuffer = 0;
        ASSERT_TRUE(oDevice.CreateHardwareTexture2D(name, row.iFormat, kSide, kSide, 1, 0, data.data(),
                                                    row.iDataFormat, pixelBuffer, GFXColor(0)));
        GLint internal = 0;
        glDriver.glBindTexture(GL_TEXTURE_2D, name);
        // Despite its name, the variable holds whether GL really stored the level compressed, not
        // its internal format.
        glDriver.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &internal);
        EXPECT_EQ(internal, GL_TRUE) << row.iFormat;
        // The texture is one flat colour, so a single pixel stands for all of them.
        const uint32_t pixel = DrawTexture(name, false, kSide, kSide).At(3, 5);
        // Within one step of the 5-6-5 colours of the blocks.
        EXPECT_NEAR(int(pixel >> 24), 0xF8, 8) << row.iFormat;
        EXPECT_NEAR(int((pixel >> 16) & 0xFF), 0x80, 4) << row.iFormat;
        EXPECT_NEAR(int((pixel >> 8) & 0xFF), 0x08, 8) << row.iFormat;
        EXPECT_EQ(pixel & 0xFF, 0xFFu) << row.iFormat;
        oDevice.DestroyHardwareTexture2D(name, 0);
    }
}

TEST_F(GFXDeviceHardware, RefusedPairsLeaveNoNameBehind)
{
    // 256 bytes cover an 8 x 8 level at four bytes per texel, the largest layout among these rows.
    const uint8_t texels[64 * 4] = {};
    const struct
    {
        uint32_t iFormat;
        uint32_t iDataFormat;
    } rows[] = {{0, 0}, {2, 2}, {4, 4}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {17, 17},
                {1, 3}, {3, 1}, {5, 3}, {11, 3}, {12, 1}, {13, 11}};
    // The count is compared with its starting value, so names the device already holds do not
    // matter.
    const uint32_t before = oDevice.GetTexture2DNames().GetCount();
    for (const auto& row : rows)
    {
        uint32_t name = 0;
        uint32_t pixelBuffer = 0;
        EXPECT_FALSE(oDevice.CreateHardwareTexture2D(name, row.iFormat, 8, 8, 1, 0, texels, row.iDataFormat,
                                                     pixelBuffer, GFXColor(0)))
            << row.iFormat << "/" << row.iDataFormat;
        EXPECT_EQ(name, 0u);
        EXPECT_EQ(oDevice.GetTexture2DNames().GetCount(), before);
    }
    // Sizes refused before any name is made leave the caller's handle as it was.
    uint32_t name = 77;
    uint32_t pixelBuffer = 0;
    EXPECT_FALSE(oDevice.CreateHardwareTexture2D(name, 3, 0, 8, 1, 0, texels, 3, pixelBuffer, GFXColor(0)));
    EXPECT_FALSE(oDevice.CreateHardwareTexture2D(name, 3, 8, 8, 0, 0, texels, 3, pixelBuffer, GFXColor(0)));
    EXPECT_EQ(name, 77u);
}

TEST_F(GFXDeviceHardware, MipLevelsOfEightByTwoAreUploadedEndToEnd)
{
    // Levels 8 x 2, 4 x 1 and 2 x 1, each of one colour, one after another.
    Bytes data;
    const uint32_t colors[3] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF};
    // The height stops at 1 while the width goes on halving. The chain holds 16, 4 and 2 texels,
    // 88 bytes in all, and an upload starting a level at the wrong offset would pick up a
    // neighbour's colour.
    const int sizes[3][2] = {{8, 2}, {4, 1}, {2, 1}};
    for (int level = 0; level < 3; ++level)
        for (int i = 0; i < sizes[level][0] * sizes[level][1]; ++i)
            for (int shift = 24; shift >= 0; shift -= 8)
                data.push_back(static_cast<uint8_t>(colors[level] >> shift));
    uint32_t name = 0;
    uint32_t pixelBuffer = 0;
    ASSERT_TRUE(oDevice.CreateHardwareTexture2D(name, 3, 8, 2, 3, 0, data.data(), 3, pixelBuffer, GFXColor(0)));
    for (int level = 0; level < 3; ++level)
    {
        EXPECT_EQ(LevelSize(GL_TEXTURE_2D, name, level, GL_TEXTURE_WIDTH), sizes[level][0]);
        EXPECT_EQ(LevelSize(GL_TEXTURE_2D, name, level, GL_TEXTURE_HEIGHT), sizes[level][1]);
        const Bytes texels = ReadTextureLevel(GL_TEXTURE_2D, name, level, sizes[level][0], sizes[level][1]);
        for (size_t i = 0; i < texels.size(); i += 4)
            ASSERT_EQ(Rgba(&texels[i]), colors[level]) << "level " << level;
    }
    oDevice.DestroyHardwareTexture2D(name, 0);
}

TEST_F(GFXDeviceHardware, NonPowerOfTwoTextureLivesOnTheRectangleTarget)
{
    constexpr int kW = 100;
    constexpr int kH = 64;
    OpenTarget(kW, kH);
    const Bytes data = RandomBytes(kW * kH * 4, 5);
    uint32_t name = 0;
    uint32_t pixelBuffer = 0;
    const uint32_t before = oDevice.GetTexture2DNames().GetCount();
    ASSERT_TRUE(oDevice.CreateHardwareTexture2D(name, 3, kW, kH, 1, 0, data.data(), 3, pixelBuffer, GFXColor(0)));
    // Rectangle textures are registered in the same list as 2D ones.
    EXPECT_EQ(oDevice.GetTexture2DNames().GetCount(), before + 1);
    // A GL texture name belongs to the target it was first bound to, so asking through the
    // rectangle target shows where the device created it.
    EXPECT_EQ(LevelSize(GL_TEXTURE_RECTANGLE_ARB, name, 0, GL_TEXTURE_WIDTH), kW);
    const RGBAImage image = DrawTexture(name, true, kW, kH);
    // Corners, edges and middle are enough to expose a wrong row length or coordinate scale. The
    // last one, (99, 63), is texel 6399, the final texel of the data.
    for (int y : {0, 31, 63})
        for (int x : {0, 50, 99})
            EXPECT_EQ(image.At(x, y), Rgba(&data[(y * kW + x) * 4])) << x << "," << y;
    oDevice.DestroyHardwareTexture2D(name, 0);
    EXPECT_EQ(oDevice.GetTexture2DNames().GetCount(), before);
}

TEST_F(GFXDeviceHardware, StreamedUpdatesGoThroughThePixelBufferOnBothTargets)
{
    ASSERT_TRUE(oDevice.GetCaps().bPixelBufferObject);
    const struct
    {
        int iW;
        int iH;
        // The target the device is expected to choose: 16 x 8 has power-of-two sides and 12 x 10
        // does not.
        GLenum eTarget;
    } rows[] = {{16, 8, GL_TEXTURE_2D}, {12, 10, GL_TEXTURE_RECTANGLE_ARB}};
    for (const auto& row : rows)
    {
        const Bytes first = RandomBytes(row.iW * row.iH * 4, 11);
        uint32_t name = 0;
        uint32_t pixelBuffer = 0;
        ASSERT_TRUE(oDevice.CreateHardwareTexture2D(name, 3, row.iW, row.iH, 1, 1, first.data(), 3, pixelBuffer,
                                                    GFXColor(0)));
        ASSERT_NE(pixelBuffer, 0u);
        // A 4 x 3 rectangle at (2, 1) replaced.
        const Bytes patch = RandomBytes(4 * 3 * 4, 12);
        ASSERT_TRUE(oDevice.UpdateHardwareTexture2D(name, 0, 2, 1, 4, 3, 4, patch.data(), 3, pixelBuffer));
        // The device's return value alone would not reveal a GL error raised during the update.
        EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
        const Bytes texels = ReadTextureLevel(row.eTarget, name, 0, row.iW, row.iH);
        for (int y = 0; y < row.iH; ++y)
            for (int x = 0; x < row.iW; ++x)
            {
                const bool inPatch = x >= 2 && x < 6 && y >= 1 && y < 4;
                // Inside the rectangle the patch is indexed from its own corner. Texel (5, 3) maps
                // to (2 * 4 + 3) * 4 = 44, the last texel of its 48 bytes. Everything outside must
                // still hold the first upload.
                const uint8_t* expected = inPatch ? &patch[((y - 1) * 4 + (x - 2)) * 4] : &first[(y * row.iW + x) * 4];
                ASSERT_EQ(Rgba(&texels[(y * row.iW + x) * 4]), Rgba(expected)) << row.iW << ": " << x << "," << y;
            }
        GLint bound = -1;
        glDriver.glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING_ARB, &bound);
        // With an unpack buffer still bound, GL would take the pointer of the next upload as an
        // offset into that buffer.
        EXPECT_EQ(bound, 0);
        oDevice.DestroyHardwareTexture2D(name, pixelBuffer);
    }
}

TEST_F(GFXDeviceHardware, LevelMinusOneRegeneratesTheMipmaps)
{
    ASSERT_TRUE(oDevice.GetCaps().bGenerateMipmap);
    // Three black levels of 64, 16 and 4 bytes.
    Bytes black(4 * 4 * 4 + 2 * 2 * 4 + 4, 0);
    uint32_t name = 0;
    uint32_t pixelBuffer = 0;
    ASSERT_TRUE(oDevice.CreateHardwareTexture2D(name, 3, 4, 4, 3, 0, black.data(), 3, pixelBuffer, GFXColor(0)));
    const Bytes white(4 * 4 * 4, 255);
    // The level is unsigned, so -1 is passed as 0xFFFFFFFF. Only a 4 x 4 image is given, so the
    // white found in levels 1 and 2 can only come from regeneration.
    ASSERT_TRUE(oDevice.UpdateHardwareTexture2D(name, 0xFFFFFFFFu, 0, 0, 4, 4, 4, white.data(), 3, 0));
    for (int level = 1; level < 3; ++level)
    {
        const int side = 4 >> level;
        const Bytes texels = ReadTextureLevel(GL_TEXTURE_2D, name, level, side, side);
        for (size_t i = 0; i < texels.size(); i += 4)
            ASSERT_EQ(Rgba(&texels[i]), 0xFFFFFFFFu) << "level " << level;
    }
    // A plain level 0 update leaves the other levels as they were.
    ASSERT_TRUE(oDevice.UpdateHardwareTexture2D(name, 0, 0, 0, 4, 4, 4, black.data(), 3, 0));
    EXPECT_EQ(Rgba(ReadTextureLevel(GL_TEXTURE_2D, name, 1, 2, 2).data()), 0xFFFFFFFFu);
    oDevice.DestroyHardwareTexture2D(name, 0);
}

TEST_F(GFXDeviceHardware, UpdatesRefuseOtherDataFormatsAndIgnoreHandleZero)
{
    const uint8_t texels[16 * 4] = {};
    uint32_t name = 0;
    uint32_t pixelBuffer = 0;
    ASSERT_TRUE(oDevice.CreateHardwareTexture2D(name, 3, 4, 4, 1, 0, texels, 3, pixelBuffer, GFXColor(0)));
    EXPECT_FALSE(oDevice.UpdateHardwareTexture2D(name, 0, 0, 0, 4, 4, 4, texels, 2, 0));
    EXPECT_FALSE(oDevice.UpdateHardwareTexture2D(name, 0, 0, 0, 4, 4, 4, texels, 11, 0));
    // Handle 0 succeeds even with data format 2, which was refused above for a real texture, so
    // the handle is tested before the format.
    EXPECT_TRUE(oDevice.UpdateHardwareTexture2D(0, 0, 0, 0, 4, 4, 4, texels, 2, 0));
    EXPECT_FALSE(glDriver.glIsEnabled(GL_TEXTURE_2D));
    oDevice.DestroyHardwareTexture2D(name, 0);
}

TEST_F(GFXDeviceHardware, OrphaningBufferUpdateKeepsSizeAndUsageAndWritesTheRange)
{
    for (uint32_t usage : {0u, 1u})
    {
        uint32_t handle = 0;
        ASSERT_TRUE(oDevice.CreateHardwareVertexBuffer(handle, 5, 64, usage));
        Bytes pattern(64);
        for (int i = 0; i < 64; ++i)
            pattern[i] = static_cast<uint8_t>(i);
        ASSERT_TRUE(oDevice.UpdateHardwareVertexBuffer(handle, 0, 64, pattern.data(), 0));
        const Bytes range = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
        // The last argument asks for orphaning, which gives the buffer new storage. Bytes outside
        // the written range are undefined from then on, so only bytes 16 to 23 are read back.
        ASSERT_TRUE(oDevice.UpdateHardwareVertexBuffer(handle, 16, 8, range.data(), 1));
        GLint size = 0;
        GLint bufferUsage = 0;
        Bytes readBack(8);
        glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, handle);
        glDriver.glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
        glDriver.glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_USAGE_ARB, &bufferUsage);
        glDriver.glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 16, 8, readBack.data());
        EXPECT_EQ(size, 64);
        // Usage 1 maps to stream drawing and usage 0 to static drawing, and the new storage has to
        // keep the hint it was created with.
        EXPECT_EQ(bufferUsage, usage == 1 ? GL_STREAM_DRAW_ARB : GL_STATIC_DRAW_ARB);
        EXPECT_EQ(readBack, range);
        // Without orphaning the rest of the storage stays.
        ASSERT_TRUE(oDevice.UpdateHardwareVertexBuffer(handle, 0, 8, range.data(), 0));
        glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, handle);
        glDriver.glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 16, 8, readBack.data());
        EXPECT_EQ(readBack, range);
        GLint bound = -1;
        glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        oDevice.DestroyHardwareVertexBuffer(handle);
        glDriver.glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
        EXPECT_EQ(bound, 0);
    }
    // Buffers treat handle 0 as a failure, unlike texture updates, which accept it as nothing to
    // do.
    EXPECT_FALSE(oDevice.UpdateHardwareVertexBuffer(0, 0, 4, "abcd", 0));
    uint32_t handle = 0;
    ASSERT_TRUE(oDevice.CreateHardwareIndexBuffer(handle, 2, 16, 0));
    EXPECT_FALSE(oDevice.UpdateHardwareIndexBuffer(handle, 0, 4, nullptr, 0));
    oDevice.DestroyHardwareIndexBuffer(handle);
}

TEST_F(GFXDeviceHardware, RegistriesFollowCreateAndDestroy)
{
    uint32_t a = 0;
    uint32_t b = 0;
    const uint32_t before = oDevice.GetVertexBufferNames().GetCount();
    ASSERT_TRUE(oDevice.CreateHardwareVertexBuffer(a, 5, 16, 0));
    ASSERT_TRUE(oDevice.CreateHardwareVertexBuffer(b, 5, 16, 0));
    EXPECT_EQ(oDevice.GetVertexBufferNames().GetCount(), before + 2);
    oDevice.DestroyHardwareVertexBuffer(a);
    EXPECT_EQ(oDevice.GetVertexBufferNames().GetCount(), before + 1);
    // Removing the first name leaves the second at index before, so the list has no gap.
    EXPECT_EQ(oDevice.GetVertexBufferNames()[before], b);
    // A name GL hands out again after its deletion is listed once.
    uint32_t again = 0;
    ASSERT_TRUE(oDevice.CreateHardwareVertexBuffer(again, 5, 16, 0));
    // Destroying handle 0 has no effect on the registry, as the count below shows.
    oDevice.DestroyHardwareVertexBuffer(0);
    EXPECT_EQ(oDevice.GetVertexBufferNames().GetCount(), before + 2);
    oDevice.DestroyHardwareVertexBuffer(again);
    oDevice.DestroyHardwareVertexBuffer(b);
    EXPECT_EQ(oDevice.GetVertexBufferNames().GetCount(), before);

    uint32_t renderBuffer = 0;
    EXPECT_FALSE(oDevice.CreateHardwareRenderBuffer(renderBuffer, 3, 8, 8));
    for (uint32_t format : {14u, 15u, 16u})
    {
        ASSERT_TRUE(oDevice.CreateHardwareRenderBuffer(renderBuffer, format, 8, 8)) << format;
        // Compared with 1 rather than with a starting count, so this relies on no render buffer
        // being registered when the test begins.
        EXPECT_EQ(oDevice.GetRenderBufferNames().GetCount(), 1u);
        oDevice.DestroyHardwareRenderBuffer(renderBuffer);
        EXPECT_EQ(oDevice.GetRenderBufferNames().GetCount(), 0u);
    }
}

TEST_F(GFXDeviceHardware, CubeTextureTakesSixFacesAndRefusesWrongSizes)
{
    Bytes faces[6];
    const void* pointers[6];
    for (int face = 0; face < 6; ++face)
    {
        // Each face gets its own value, 0, 40, 80 and so on up to 200, so swapped faces would be
        // noticed.
        faces[face].assign(4 * 4 * 4, static_cast<uint8_t>(face * 40));
        pointers[face] = faces[face].data();
    }
    uint32_t name = 0;
    // A side of 6 is refused because it is not a power of two. Format 5 is refused for cubes below
    // although 2D textures accept it.
    EXPECT_FALSE(oDevice.CreateHardwareTextureCUBE(name, 3, 6, 1, pointers, 3));
    EXPECT_FALSE(oDevice.CreateHardwareTextureCUBE(name, 5, 4, 1, pointers, 5));
    EXPECT_EQ(name, 0u);
    EXPECT_EQ(oDevice.GetTextureCubeNames().GetCount(), 0u);
    ASSERT_TRUE(oDevice.CreateHardwareTextureCUBE(name, 3, 4, 1, pointers, 3));
    EXPECT_EQ(oDevice.GetTextureCubeNames().GetCount(), 1u);
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(ReadTextureLevel(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, name, 0, 4, 4)[0], face * 40) << face;
    Bytes patch[6];
    for (int face = 0; face < 6; ++face)
    {
        // A 2 x 2 patch placed at (2, 2) covers the far corner of each 4 x 4 face, so texel (3, 3)
        // changes and texel (0, 0) does not.
        patch[face].assign(2 * 2 * 4, 0xEE);
        pointers[face] = patch[face].data();
    }
    ASSERT_TRUE(oDevice.UpdateHardwareTextureCUBE(name, 0, 2, 2, 2, 2, pointers, 3));
    EXPECT_FALSE(oDevice.UpdateHardwareTextureCUBE(name, 0, 2, 2, 2, 2, pointers, 5));
    for (int face = 0; face < 6; ++face)
    {
        const Bytes texels = ReadTextureLevel(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, name, 0, 4, 4);
        EXPECT_EQ(texels[(3 * 4 + 3) * 4], 0xEE) << face;
        EXPECT_EQ(texels[0], face * 40) << face;
    }
    oDevice.DestroyHardwareTextureCUBE(name);
    EXPECT_EQ(oDevice.GetTextureCubeNames().GetCount(), 0u);
}

TEST_F(GFXDeviceHardware, OcclusionQueryCountsTheSamplesOfATenByTenQuad)
{
    uint32_t query = 0;
    ASSERT_TRUE(oDevice.CreateOcclusionQuery(query));
    EXPECT_FALSE(oDevice.BeginOcclusionQuery(0));
    // A marker no real count here would match, used to see whether a failed or early check writes
    // to the result.
    uint32_t samples = 12345;
    EXPECT_FALSE(oDevice.CheckOcclusionQuery(0, samples));
    // A 10 x 10 pixel square in the 64 x 48 viewport.
    const float x0 = -1.0f, y0 = -1.0f;
    // Clip space is 2 units wide, so 10 of 64 pixels take 20 / 64 = 0.3125 and the right edge lies
    // at -0.6875.
    const float x1 = -1.0f + 2.0f * 10 / kWidth, y1 = -1.0f + 2.0f * 10 / kHeight;
    const float positions[] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    pContext->SetViewport(0, 0, kWidth, kHeight);
    pContext->SetStream(GFXDeviceContext::kStreamPositions, positions, 0, 12, 0);
    // Applied before the query begins, so only the draw itself stands between begin and end.
    pContext->ApplyChanges();
    ASSERT_TRUE(oDevice.BeginOcclusionQuery(query));
    pContext->DrawIndexedPrimitivePointer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_SHORT, indices, 0, 3);
    oDevice.EndOcclusionQuery(query);
    pContext->SetStream(GFXDeviceContext::kStreamPositions, nullptr, 0, 0, 0);
    bool available = oDevice.CheckOcclusionQuery(query, samples);
    if (!available)
    {
        EXPECT_EQ(samples, 12345u); // untouched while not available
    }
    // Waits for GL to complete the draw. The result is then polled a limited number of times, so a
    // query that never finishes fails the test instead of hanging it.
    glDriver.glFinish();
    for (int tries = 0; !available && tries < 1000; ++tries)
        available = oDevice.CheckOcclusionQuery(query, samples);
    ASSERT_TRUE(available);
    // Holds for a target with one sample per pixel. The two triangles share a diagonal, and GL's
    // fill rule counts each pixel on it once.
    EXPECT_EQ(samples, 100u);
    oDevice.DestroyOcclusionQuery(query);
}

// RGB rows whose length is not a multiple of 4 bytes, on both targets: the texels read
// back from GL and drawn on the screen are the caller's, byte for byte.
TEST_F(GFXDeviceHardware, RGBLevelsOfAnyWidthUploadTightlyPacked)
{
    // Larger than every texture below, so each one is drawn into the lower left corner of the same
    // target.
    OpenTarget(8, 8);
    const struct
    {
        int iW;
        int iH;
        GLenum eTarget;
    } rows[] = {{1, 4, GL_TEXTURE_2D},
                {2, 4, GL_TEXTURE_2D},
                {5, 4, GL_TEXTURE_RECTANGLE_ARB},
                {6, 4, GL_TEXTURE_RECTANGLE_ARB},
                {6, 5, GL_TEXTURE_RECTANGLE_ARB}};
    for (const auto& row : rows)
    {
        const Bytes data = RandomBytes(row.iW * row.iH * 3, row.iW * 10 + row.iH);
        uint32_t name = 0;
        uint32_t pixelBuffer = 0;
        ASSERT_TRUE(oDevice.CreateHardwareTexture2D(name, 1, row.iW, row.iH, 1, 0, data.data(), 1, pixelBuffer,
                                                    GFXColor(0)))
            << row.iW << "x" << row.iH;
        const Bytes texels = ReadTextureLevel(row.eTarget, name, 0, row.iW, row.iH);
        const RGBAImage image = DrawTexture(name, row.eTarget == GL_TEXTURE_RECTANGLE_ARB, row.iW, row.iH);
        for (int texel = 0; texel < row.iW * row.iH; ++texel)
        {
            const uint8_t* source = &data[texel * 3];
            const uint32_t expected = (uint32_t(source[0]) << 24) | (source[1] << 16) | (source[2] << 8) | 0xFF;
            ASSERT_EQ(Rgba(&texels[texel * 4]), expected) << row.iW << "x" << row.iH << " texel " << texel;
            ASSERT_EQ(image.At(texel % row.iW, texel / row.iW), expected)
                << row.iW << "x" << row.iH << " pixel " << texel;
        }
        oDevice.DestroyHardwareTexture2D(name, 0);
    }
    GLint alignment = 0;
    glDriver.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // The uploads need a tighter alignment, and this checks that it was put back afterwards.
    EXPECT_EQ(alignment, 4); // GL's own, as the uploads found it
}

// An RGB mip chain whose small levels have rows of 6 and 3 bytes: each level starts
// right after the previous one.
TEST_F(GFXDeviceHardware, RGBMipLevelsFollowEachOtherTightly)
{
    const int sides[4] = {8, 4, 2, 1};
    Bytes data;
    for (int side : sides)
    {
        const Bytes level = RandomBytes(side * side * 3, side);
        data.insert(data.end(), level.begin(), level.end());
    }
    uint32_t name = 0;
    uint32_t pixelBuffer = 0;
    ASSERT_TRUE(oDevice.CreateHardwareTexture2D(name, 1, 8, 8, 4, 0, data.data(), 1, pixelBuffer, GFXColor(0)));
    // Runs on through all levels without being reset, so the levels are expected at bytes 0, 192,
    // 240 and 252 of the 255.
    size_t offset = 0;
    for (int level = 0; level < 4; ++level)
    {
        const int side = sides[level];
        const Bytes texels = ReadTextureLevel(GL_TEXTURE_2D, name, level, side, side);
        for (int texel = 0; texel < side * side; ++texel, offset += 3)
            ASSERT_EQ(Rgba(&texels[texel * 4]) >> 8,
                      (uint32_t(data[offset]) << 16) | (data[offset + 1] << 8) | data[offset + 2])
                << "level " << level << " texel " << texel;
    }
    oDevice.DestroyHardwareTexture2D(name, 0);
}

// The 90 bytes of a 6 x 5 RGB texture end where an unreadable page begins: the upload
// reads them and nothing after.
TEST_F(GFXDeviceHardware, RGBUploadReadsNoByteAfterTheCallersData)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Two neighbouring pages are mapped and the second is then made unreadable, so touching its
    // first byte stops the process with a fault.
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<uint8_t*>(pages) + page, page, PROT_NONE), 0);
    const Bytes data = RandomBytes(6 * 5 * 3, 65);
    // Places the data so that its last byte is the last of the readable page. Rows of 18 bytes
    // padded to 20 would need 4 * 20 + 18 = 98 bytes and run 8 into the forbidden page.
    uint8_t* texels = static_cast<uint8_t*>(pages) + page - data.size();
    std::memcpy(texels, data.data(), data.size());
    uint32_t name = 0;
    uint32_t pixelBuffer = 0;
    // A failure here does not end the test, so the pages are still unmapped below.
    EXPECT_TRUE(oDevice.CreateHardwareTexture2D(name, 1, 6, 5, 1, 0, texels, 1, pixelBuffer, GFXColor(0)));
    const Bytes readBack = ReadTextureLevel(GL_TEXTURE_RECTANGLE_ARB, name, 0, 6, 5);
    // Texel 29 is the last one and comes from bytes 87 to 89, right at the page boundary.
    EXPECT_EQ(Rgba(&readBack[29 * 4]) >> 8, (uint32_t(data[87]) << 16) | (data[88] << 8) | data[89]);
    oDevice.DestroyHardwareTexture2D(name, 0);
    munmap(pages, 2 * page);
}

// A pixel buffer the implementation will not map is left aside: the update goes up
// from the caller's texels directly, and no buffer stays bound.
TEST_F(GFXDeviceHardware, UnmappablePixelBufferFallsBackToTheDirectUpload)
{
    ASSERT_TRUE(oDevice.GetCaps().bPixelBufferObject);
    const Bytes first = RandomBytes(8 * 8 * 4, 21);
    uint32_t name = 0;
    uint32_t pixelBuffer = 0;
    ASSERT_TRUE(oDevice.CreateHardwareTexture2D(name, 3, 8, 8, 1, 1, first.data(), 3, pixelBuffer, GFXColor(0)));
    ASSERT_NE(pixelBuffer, 0u);
    const Bytes patch = RandomBytes(3 * 2 * 4, 22);
    const auto previousMap = glDriver.glMapBufferARB;
    // Replaces the map entry in the driver table with one that returns null, which is how GL
    // reports that a buffer cannot be mapped.
    glDriver.glMapBufferARB = [](GLenum, GLenum) -> void* { return nullptr; };
    const bool updated = oDevice.UpdateHardwareTexture2D(name, 0, 1, 2, 3, 2, 3, patch.data(), 3, pixelBuffer);
    // The table is shared with other code, so the real entry goes back before any assertion can
    // leave the test. That is why the result is kept in a variable and checked afterwards.
    glDriver.glMapBufferARB = previousMap;
    ASSERT_TRUE(updated);
    GLint bound = -1;
    glDriver.glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(bound, 0);
    const Bytes texels = ReadTextureLevel(GL_TEXTURE_2D, name, 0, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const bool inPatch = x >= 1 && x < 4 && y >= 2 && y < 4;
            // The 3 x 2 patch starts at (1, 2). Its last texel, (3, 3), maps to (1 * 3 + 2) * 4 =
            // 20 of its 24 bytes.
            const uint8_t* expected = inPatch ? &patch[((y - 2) * 3 + (x - 1)) * 4] : &first[(y * 8 + x) * 4];
            ASSERT_EQ(Rgba(&texels[(y * 8 + x) * 4]), Rgba(expected)) << x << "," << y;
        }
    oDevice.DestroyHardwareTexture2D(name, pixelBuffer);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
