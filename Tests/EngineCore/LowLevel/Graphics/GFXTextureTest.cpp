#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Platform/GLContext.h"
#include "Support/GFXDeviceFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::OpenTestDevice;

GFXTexture* MakeColorTexture(uint8_t fill)
{
    Resource* resource = nullptr;
    if (!GFXTexture::Create(resource))
        return nullptr;
    auto* texture = static_cast<GFXTexture*>(resource);
    const std::vector<uint8_t> texels(4 * 4 * 4, fill);
    if (!texture->CreateColor32(4, 4, 0, 0, texels.data(), GFXTexture::kFormatRGBA, false))
    {
        texture->Release();
        return nullptr;
    }
    return texture;
}

// The first texel of a GL texture as 0xRRGGBBAA.
uint32_t FirstTexel(uint32_t name)
{
    using GetTexImage = void (*)(GLenum, GLint, GLenum, GLenum, void*);
    static auto getTexImage = reinterpret_cast<GetTexImage>(Platform::GLContext::GetProcAddress("glGetTexImage"));
    std::vector<uint8_t> texels(4 * 4 * 4);
    glDriver.glBindTexture(GL_TEXTURE_2D, name);
    glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return (uint32_t(texels[0]) << 24) | (texels[1] << 16) | (texels[2] << 8) | texels[3];
}

// Textures that outlive the device's context: their GL names died with it and a new
// context hands the same numbers to new objects, so the old textures must neither
// update nor delete them.
TEST(GFXTextureContext, ATextureFromAClosedContextLeavesTheNewContextsNamesAlone)
{
    GFXDevice device;
    ASSERT_TRUE(OpenTestDevice(device));
    GFXTexture* old = MakeColorTexture(0x11);
    GFXTexture* oldRender = nullptr;
    {
        Resource* resource = nullptr;
        ASSERT_TRUE(GFXTexture::Create(resource));
        oldRender = static_cast<GFXTexture*>(resource);
        ASSERT_TRUE(oldRender->CreateDepth16(8, 8, GFXTexture::kUsageDepthRenderBuffer, 0));
    }
    ASSERT_NE(old, nullptr);
    const uint32_t oldName = old->GetHardwareHandle();
    const uint32_t oldGeneration = device.GetContextGeneration();
    ASSERT_TRUE(device.Shutdown());
    EXPECT_EQ(device.GetContextGeneration(), 0u);

    ASSERT_TRUE(OpenTestDevice(device));
    EXPECT_NE(device.GetContextGeneration(), oldGeneration);
    GFXTexture* fresh = MakeColorTexture(0x77);
    ASSERT_NE(fresh, nullptr);
    uint32_t renderBuffer = 0;
    ASSERT_TRUE(device.CreateHardwareRenderBuffer(renderBuffer, GFXTexture::kFormatDepth16, 8, 8));
    const uint32_t name = fresh->GetHardwareHandle();
    ASSERT_NE(name, 0u);
    // The case that matters: the new context gave out the numbers the old one had.
    EXPECT_EQ(name, oldName);
    // The old texture binds nothing under the new context.
    EXPECT_EQ(old->GetHardwareHandle(), 0u);

    const std::vector<uint8_t> update(4 * 4 * 4, 0x22);
    // Nothing of the old context is there to update.
    EXPECT_FALSE(old->UpdateData(update.data(), 0, 0, 0, 0));
    EXPECT_EQ(old->GetHardwareHandle(), 0u); // forgotten, not deleted
    old->Release();
    oldRender->Release();

    glDriver.glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(FirstTexel(name), 0x77777777u);
    EXPECT_TRUE(device.GetTexture2DNames().GetCount() >= 1);
    bool registered = false;
    for (uint32_t i = 0; i < device.GetTexture2DNames().GetCount(); ++i)
        registered |= device.GetTexture2DNames()[i] == name;
    EXPECT_TRUE(registered);
    using IsRenderbuffer = GLboolean (*)(GLuint);
    auto isRenderbuffer = reinterpret_cast<IsRenderbuffer>(Platform::GLContext::GetProcAddress("glIsRenderbuffer"));
    ASSERT_NE(isRenderbuffer, nullptr);
    EXPECT_TRUE(isRenderbuffer(renderBuffer));

    // A texture of the open context still frees its names.
    fresh->Release();
    using IsTexture = GLboolean (*)(GLuint);
    auto isTexture = reinterpret_cast<IsTexture>(Platform::GLContext::GetProcAddress("glIsTexture"));
    ASSERT_NE(isTexture, nullptr);
    EXPECT_FALSE(isTexture(name));
    device.DestroyHardwareRenderBuffer(renderBuffer);
    device.Shutdown();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
