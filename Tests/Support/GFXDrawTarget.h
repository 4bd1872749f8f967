#pragma once

// A device open on the shared test window whose drawing goes to an RGBA colour
// texture of the window's size (the window itself has no alpha channel), for tests
// that draw through the device's brackets and read the pixels back.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GLReadBack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Quarrion::Tests
{

class GFXDrawTarget : public testing::Test
{
protected:
    virtual uint16_t Width() const { return 64; }
    virtual uint16_t Height() const { return 48; }

    void SetUp() override
    {
        ASSERT_TRUE(OpenTestDevice(oDevice, Width(), Height()));
        using EngineCore::glDriver;
        glDriver.glGenTextures(1, &iTarget);
        glDriver.glBindTexture(GL_TEXTURE_2D, iTarget);
        glDriver.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Width(), Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glDriver.glBindTexture(GL_TEXTURE_2D, 0);
        glDriver.glGenFramebuffersEXT(1, &iFramebuffer);
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, iFramebuffer);
        glDriver.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, iTarget, 0);
        ASSERT_EQ(glDriver.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
        EngineCore::GFXDeviceContext::GetCurrent()->ForgetStageTexture(0);
        ASSERT_TRUE(oDevice.BeginScene(false));
    }
    void TearDown() override
    {
        using EngineCore::glDriver;
        oDevice.EndScene();
        for (EngineCore::GFXTexture* texture : aTextures)
            texture->Release();
        glDriver.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glDriver.glDeleteFramebuffersEXT(1, &iFramebuffer);
        glDriver.glDeleteTextures(1, &iTarget);
        oDevice.Shutdown();
    }

    void ClearTo(uint32_t rgba) { oDevice.Clear(true, true, false, EngineCore::GFXColor(rgba)); }
    RGBAImage Read() { return ReadPixels(0, 0, Width(), Height()); }

    // An RGBA texture (bytes R, G, B, A, bottom row first), released at tear-down.
    EngineCore::GFXTexture* MakeTexture(uint16_t width, uint16_t height, const std::vector<uint8_t>& texels)
    {
        EngineCore::Resource* resource = nullptr;
        EXPECT_TRUE(EngineCore::GFXTexture::Create(resource));
        auto* texture = static_cast<EngineCore::GFXTexture*>(resource);
        EXPECT_TRUE(texture->CreateColor32(width, height, 0, 0, texels.data(), 3, false));
        aTextures.push_back(texture);
        return texture;
    }

    // Vertex i of a streaming buffer: its position, its colour bytes and its texture
    // coordinates (where the layout has them).
    struct Vertex
    {
        float x, y, z;
        uint8_t r, g, b, a;
        float u, v;
    };
    Vertex ReadVertex(EngineCore::GFXDevice::StreamingBufferKind kind, uint32_t index)
    {
        const EngineCore::GFXVertexBuffer* buffer = oDevice.GetStreamingBuffer(kind).pBuffer;
        const uint8_t* data = buffer->GetData() + index * buffer->GetStride();
        Vertex vertex{};
        std::memcpy(&vertex.x, data + buffer->GetPositionOffset(), 3 * sizeof(float));
        if (buffer->HasColor())
            std::memcpy(&vertex.r, data + buffer->GetColorOffset(), 4);
        if (buffer->GetTexCoord0Offset() != EngineCore::GFXVertexBuffer::kNoElement)
            std::memcpy(&vertex.u, data + buffer->GetTexCoord0Offset(), 2 * sizeof(float));
        return vertex;
    }
    // The first vertex of the last batch, and the next free vertex.
    uint32_t BatchStart(EngineCore::GFXDevice::StreamingBufferKind kind)
    {
        return oDevice.GetStreamingBuffer(kind).aCursor[1];
    }
    uint32_t NextFree(EngineCore::GFXDevice::StreamingBufferKind kind)
    {
        return oDevice.GetStreamingBuffer(kind).aCursor[0];
    }

    EngineCore::GFXDevice oDevice;
    uint32_t iTarget = 0;
    uint32_t iFramebuffer = 0;
    std::vector<EngineCore::GFXTexture*> aTextures;
};

// The channels of a 0xRRGGBBAA pixel.
inline int Red(uint32_t pixel)
{
    return static_cast<int>(pixel >> 24);
}
inline int Green(uint32_t pixel)
{
    return static_cast<int>((pixel >> 16) & 0xFF);
}
inline int Blue(uint32_t pixel)
{
    return static_cast<int>((pixel >> 8) & 0xFF);
}
inline int Alpha(uint32_t pixel)
{
    return static_cast<int>(pixel & 0xFF);
}

} // namespace Quarrion::Tests
