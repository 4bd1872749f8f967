/*
 * Checks the resources a graphics device makes for itself by reading them back from OpenGL and
 * comparing them with values worked out here. Two helpers fetch a texture or a vertex buffer into
 * a byte vector, and a third picks floats out of those bytes at the offsets the buffer reports.
 * Apart from the first test, which uses a bare device, the tests take the fixture's device and
 * find its resources through GetInternalDatas(). Some then call Create or Check methods again,
 * after changing a capability or a GL entry point, and look at what the slots hold.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"


#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Platform/GLContext.h"
#include "Support/GFXDeviceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::GFXDeviceFixture;
using Bytes = std::vector<uint8_t>;

// The texels of a device texture as the card holds them, RGBA.
Bytes ReadTexture(const GFXTexture* texture)
{
    using GetTexImage = void (*)(GLenum, GLint, GLenum, GLenum, void*);
    // The entry point is looked up on the first call only and kept in the static for the calls
    // after it.
    static auto getTexImage = reinterpret_cast<GetTexImage>(Platform::GLContext::GetProcAddress("glGetTexImage"));
    Bytes texels(static_cast<size_t>(texture->GetWidth()) * texture->GetHeight() * 4);
    glDriver.glBindTexture(GL_TEXTURE_2D, texture->GetHardwareHandle());
    // The vector has room for rows without padding. An alignment of 8 would pad the rows of an odd
    // width, and GL would write past the end.
    glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

// The card's copy of a vertex buffer.
Bytes ReadBuffer(const GFXVertexBuffer* buffer)
{
    Bytes bytes(static_cast<size_t>(buffer->GetVertexCount()) * buffer->GetStride());
    glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer->GetHardwareHandle());
    glDriver.glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, bytes.size(), bytes.data());
    // While a buffer is bound here, GL takes vertex pointers as offsets into it, so the binding is
    // not left behind for later code.
    glDriver.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    return bytes;
}

float FloatAt(const Bytes& bytes, size_t offset)
{
    float value;
    // Copying the bytes reads a float at any offset, without the alignment and aliasing rules a
    // pointer cast would have to meet.
    std::memcpy(&value, &bytes[offset], 4);
    return value;
}

TEST(GFXDeviceResources, NothingBeforeInit)
{
    GFXDevice device;
    // Starts as some non-null address, never dereferenced, so that the check for null proves the
    // refused call wrote the pointer.
    GFXTexture* texture = reinterpret_cast<GFXTexture*>(&device);
    EXPECT_FALSE(device.GetDummyTexture(&texture));
    EXPECT_EQ(texture, nullptr);
}

TEST_F(GFXDeviceFixture, InitMakesEveryOwnResourceOnTheCard)
{
    // This reference is used again after Shutdown, where the same slots are expected to be null.
    const GFXDevice::InternalDatas& own = oDevice.GetInternalDatas();
    GFXTexture* dummy = nullptr;
    ASSERT_TRUE(oDevice.GetDummyTexture(&dummy));
    EXPECT_EQ(dummy->GetWidth(), 8);
    EXPECT_NE(dummy->GetHardwareHandle(), 0u);
    // Every texel has to be opaque white. ASSERT ends the test at the first wrong byte instead of
    // reporting each one.
    for (uint8_t byte : ReadTexture(dummy))
        ASSERT_EQ(byte, 255);
    ASSERT_NE(own.pDummyMaterial, nullptr);
    ASSERT_NE(own.pNoiseTexture, nullptr);
    const struct
    {
        GFXDevice::StreamingBufferKind eKind;
        uint32_t iCount;
        uint8_t iFormat;
    } rows[] = {
        {GFXDevice::kStreaming2D, 4096, GFXVertexBuffer::kVertexFormatPositionTexture},
        {GFXDevice::kStreamingSkinning, 65536, GFXVertexBuffer::kVertexFormatPositionNormalColorTexture2},
        {GFXDevice::kStreamingParticles, 65536, GFXVertexBuffer::kVertexFormatPositionColorTexture},
        {GFXDevice::kStreamingTrails, 2048, GFXVertexBuffer::kVertexFormatPositionColorTexture},
        {GFXDevice::kStreamingGrass, 65536, GFXVertexBuffer::kVertexFormatPositionColorTexture},
        {GFXDevice::kStreamingCurves, 1024, GFXVertexBuffer::kVertexFormatPositionColor},
    };
    for (const auto& row : rows)
    {
        const GFXVertexBuffer* buffer = own.aStreamingBuffers[row.eKind].pBuffer;
        ASSERT_NE(buffer, nullptr) << row.eKind;
        EXPECT_EQ(buffer->GetVertexCount(), row.iCount);
        EXPECT_EQ(buffer->GetVertexFormat(), row.iFormat);
        EXPECT_EQ(buffer->GetUsage(), GFXVertexBuffer::kUsageStreamed);
        EXPECT_NE(buffer->GetHardwareHandle(), 0u);
    }
    // Shutdown takes every one of them off the card.
    oDevice.Shutdown();
    EXPECT_EQ(oDevice.GetVertexBufferNames().GetCount(), 0u);
    EXPECT_EQ(oDevice.GetTexture2DNames().GetCount(), 0u);
    EXPECT_EQ(own.pDummyTexture, nullptr);
    EXPECT_EQ(own.aStreamingBuffers[GFXDevice::kStreamingGrass].pBuffer, nullptr);
}

TEST_F(GFXDeviceFixture, NoiseTexelsAreRandomUnitDirectionsInBothPairs)
{
    const GFXTexture* noise = oDevice.GetInternalDatas().pNoiseTexture;
    ASSERT_EQ(noise->GetWidth(), 64);
    const Bytes texels = ReadTexture(noise);
    int distinct = 0;
    for (size_t i = 0; i < texels.size(); i += 4)
    {
        // Red and green hold one direction, and blue and alpha repeat it.
        ASSERT_EQ(texels[i], texels[i + 2]);
        ASSERT_EQ(texels[i + 1], texels[i + 3]);
        // A component from -1 to 1 is stored around 127, so the direction (1, 0) becomes the bytes
        // 254 and 127, at a distance of 127. Losing up to a whole step in both bytes shifts the
        // length by at most about 1.41, which the tolerance of 1.5 allows.
        const double dx = texels[i] - 127.0;
        const double dy = texels[i + 1] - 127.0;
        ASSERT_NEAR(std::sqrt(dx * dx + dy * dy), 127.0, 1.5) << i / 4;
        // Counts the texels whose red differs from the first one's; a constant image would give 0.
        distinct += texels[i] != texels[0];
    }
    EXPECT_GT(distinct, 1000);
}

TEST_F(GFXDeviceFixture, ProjectorMasksAreTransparentInTheirFirstAndLastRowsOnly)
{
    const GFXDevice::InternalDatas& own = oDevice.GetInternalDatas();
    const struct
    {
        const GFXTexture* pMask;
        uint8_t iGrey;
    } rows[] = {{own.pProjectorMaskTexture, 255}, {own.pProjectorGreyMaskTexture, 127}};
    for (const auto& row : rows)
    {
        ASSERT_NE(row.pMask, nullptr);
        const Bytes texels = ReadTexture(row.pMask);
        // The masks are indexed as 32 texels wide, so x 15 in row 1 starts at byte (32 + 15) * 4 =
        // 188. Three columns stand for each row: both ends and the middle.
        for (int y = 0; y < 32; ++y)
            for (int x : {0, 15, 31})
            {
                const uint8_t* t = &texels[(y * 32 + x) * 4];
                const bool edge = y == 0 || y == 31;
                EXPECT_EQ(t[3], edge ? 0 : 255) << x << "," << y;
                EXPECT_EQ(t[0], edge ? 0 : row.iGrey) << x << "," << y;
            }
    }
    const GFXMaterial* material = own.pProjectorMaterial;
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetEmissive().GetRGBA(), 0x7F7F7FFFu);
    EXPECT_EQ(material->GetDiffuse().GetRGBA(), 0u);
    EXPECT_FALSE(material->GetUseDepthWrite());
    EXPECT_EQ(material->GetTextureEffectType(), 2);
    EXPECT_EQ(material->GetTextureAddressingMode(), 1);
    EXPECT_EQ(material->GetTextureFilteringMode(), 4);
    EXPECT_EQ(material->GetBaseMapModifier()->iType, 5);
    EXPECT_EQ(material->GetEffectMapModifier()->iType, 4);
}

TEST_F(GFXDeviceFixture, QuadBufferOutlinesTheUnitSquareOnTheCard)
{
    const GFXVertexBuffer* quad = oDevice.GetInternalDatas().p2DQuadBuffer;
    ASSERT_NE(quad, nullptr);
    ASSERT_EQ(quad->GetVertexCount(), 5u);
    const Bytes bytes = ReadBuffer(quad);
    // The fifth vertex repeats the first and so closes the outline. The full-screen effects draw
    // just the first four, as a triangle fan.
    const float corners[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (int v = 0; v < 5; ++v)
    {
        const size_t base = static_cast<size_t>(v) * quad->GetStride();
        // Exact comparison works because 0 and 1 have exact float values. The texture coordinates
        // equal x and y, and z stays 0.
        EXPECT_EQ(FloatAt(bytes, base + quad->GetPositionOffset()), corners[v][0]) << v;
        EXPECT_EQ(FloatAt(bytes, base + quad->GetPositionOffset() + 4), corners[v][1]) << v;
        EXPECT_EQ(FloatAt(bytes, base + quad->GetPositionOffset() + 8), 0.0f) << v;
        EXPECT_EQ(FloatAt(bytes, base + quad->GetTexCoord0Offset()), corners[v][0]) << v;
        EXPECT_EQ(FloatAt(bytes, base + quad->GetTexCoord0Offset() + 4), corners[v][1]) << v;
    }
}

TEST_F(GFXDeviceFixture, ParticleBufferCornersCoverWholeQuadsOnly)
{
    ASSERT_TRUE(oDevice.GetCaps().bQuads);
    // Four corners a quad, or without quads the six of its two triangles.
    const float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}};
    for (const uint32_t perQuad : {4u, 6u})
    {
        // Writes through the const reference into the device's own caps, so the second pass
        // creates the buffer as for a card without quads.
        const_cast<GFXDevice::Caps&>(oDevice.GetCaps()).bQuads = perQuad == 4;
        ASSERT_TRUE(oDevice.CreateParticleBuffer(10));
        const GFXVertexBuffer* buffer =
            oDevice.GetInternalDatas().aStreamingBuffers[GFXDevice::kStreamingParticles].pBuffer;
        ASSERT_EQ(buffer->GetVertexCount(), 10u);
        const Bytes bytes = ReadBuffer(buffer);
        // Integer division drops the incomplete quad: 10 vertices give 8 with four corners a quad
        // and 6 with six. The vertices left over, 8 and 9 or 6 to 9, must have zero texture
        // coordinates.
        const uint32_t whole = 10 / perQuad * perQuad;
        for (uint32_t v = 0; v < 10; ++v)
        {
            const size_t at = static_cast<size_t>(v) * buffer->GetStride() + buffer->GetTexCoord0Offset();
            const float u = v < whole ? corners[v % perQuad][0] : 0.0f;
            const float w = v < whole ? corners[v % perQuad][1] : 0.0f;
            EXPECT_EQ(FloatAt(bytes, at), u) << perQuad << ": " << v;
            EXPECT_EQ(FloatAt(bytes, at + 4), w) << perQuad << ": " << v;
        }
    }
}

TEST_F(GFXDeviceFixture, SkinningBufferGrowsOnlyPastItsVertexCount)
{
    // Looks the buffer up on each call, since CheckSkinningBuffer may have put another one in the
    // slot.
    auto skinning = [&] { return oDevice.GetStreamingBuffer(GFXDevice::kStreamingSkinning).pBuffer; };
    // A mark in the first vertex tells a kept buffer from a new (zeroed) one.
    auto mark = [&] {
        // A failed ASSERT leaves only this lambda, not the test around it.
        ASSERT_TRUE(skinning()->Lock(GFXVertexBuffer::kLockModeWrite, 0, 1, GFXVertexBuffer::kLockOptionNone));
        skinning()->GetLockedData()[0] = 0x5A;
        skinning()->Unlock();
    };
    auto marked = [&] { return skinning()->GetData()[0] == 0x5A; };
    const struct
    {
        uint32_t iAsked;
        bool bKept;
        // A buffer is kept while the request is below its vertex count, as 65535 is below 65536. A
        // request equal to the count replaces it too, which is why the second 70000 finds a new
        // buffer of the same size.
        uint32_t iCount;
    } rows[] = {{100, true, 65536}, {65535, true, 65536}, {70000, false, 70000}, {70000, false, 70000}};
    for (const auto& row : rows)
    {
        // Set again for each row, because the request before may have brought in an unmarked
        // buffer.
        mark();
        EXPECT_TRUE(oDevice.CheckSkinningBuffer(row.iAsked));
        EXPECT_EQ(marked(), row.bKept) << row.iAsked;
        EXPECT_EQ(skinning()->GetVertexCount(), row.iCount) << row.iAsked;
    }
    // Each replacement leaves one skinning buffer on the card: the quad and six
    // streaming buffers in all.
    EXPECT_EQ(oDevice.GetVertexBufferNames().GetCount(), 7u);
}

// A GL that makes no more texture names: the textures that cannot be made leave their
// slots empty rather than holding a texture without a name on the card.
TEST_F(GFXDeviceFixture, TexturesThatCannotBeMadeLeaveTheirSlotsEmpty)
{
    // The real function is put back before any check, so the code that runs after the three calls
    // can make textures again.
    const auto genTextures = glDriver.glGenTextures;
    glDriver.glGenTextures = [](GLsizei count, GLuint* names) {
        // GL never gives out 0 as the name of a texture, so zeros stand for names that could not
        // be made.
        for (GLsizei i = 0; i < count; ++i)
            names[i] = 0;
    };
    const bool noise = oDevice.CreateNoiseTexture();
    const bool dummy = oDevice.CreateDummyTexture();
    const bool projector = oDevice.CreateProjectorMaterial();
    glDriver.glGenTextures = genTextures;
    EXPECT_FALSE(noise);
    EXPECT_FALSE(dummy);
    // The projector material counts as made even without its masks: the call succeeds and only the
    // two mask slots stay null.
    EXPECT_TRUE(projector);
    const GFXDevice::InternalDatas& own = oDevice.GetInternalDatas();
    EXPECT_EQ(own.pNoiseTexture, nullptr);
    EXPECT_EQ(own.pDummyTexture, nullptr);
    EXPECT_EQ(own.pProjectorMaskTexture, nullptr);
    EXPECT_EQ(own.pProjectorGreyMaskTexture, nullptr);
    EXPECT_NE(own.pProjectorMaterial, nullptr);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
