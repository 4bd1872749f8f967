/*
 * Exercises the device's switching between the window, framebuffer objects and PBuffers, and
 * checks it through GL queries and pixels read back. The fixture makes three small textures and
 * keeps the context that is current after the base set-up. A typical test creates an object from
 * those textures, enables it, clears, draws half of the target and reads both halves, then
 * disables and destroys it. The objects are tracked by GL framebuffer name, so the binding GL
 * reports can be compared with the name the device returned. PBuffers swap the current context
 * instead, so those checks compare context pointers.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GFXTestTextures.h"
#include "Support/GLReadBack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::ReadPixels;

// The caller owns the returned texture and must release it. A failed creation is only recorded as
// a test failure with its format and usage, and the texture is still returned.
GFXTexture* MakeTexture(uint16_t width, uint16_t height, uint8_t format, uint8_t usage)
{
    Resource* resource = nullptr;
    EXPECT_TRUE(GFXTexture::Create(resource));
    auto* texture = static_cast<GFXTexture*>(resource);
    EXPECT_TRUE(Quarrion::Tests::CreateRenderTexture(*texture, width, height, format, usage)) << int(format) << "/" << int(usage);
    return texture;
}

GLint BoundFramebuffer()
{
    // Starts at -1 so that a query that writes nothing is not mistaken for 0, the window's
    // framebuffer.
    GLint name = -1;
    glDriver.glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &name);
    return name;
}

// Collects the log's warnings as "category text" lines for as long as an instance lives. The
// destructor sets the callback to null instead of restoring an earlier one, so instances must not
// overlap.
class Warnings
{
public:
    Warnings()
    {
        // The list is static and outlives the instance, so lines from an earlier capture would
        // otherwise be counted again.
        Lines().clear();
        Log::SetWarningCallback([](int category, const char* text) {
            Lines().push_back(std::to_string(category) + " " + text);
        });
    }
    ~Warnings() { Log::SetWarningCallback(nullptr); }
    static std::vector<std::string>& Lines()
    {
        // Static storage lets the callback reach the list without capturing anything.
        static std::vector<std::string> lines;
        return lines;
    }
};

// A device with a colour texture, a depth render buffer and a depth texture of 16 x 8.
class GFXDeviceRenderTargets : public Quarrion::Tests::GFXDeviceFixture
{
protected:
    void SetUp() override
    {
        GFXDeviceFixture::SetUp();
        pContext = GFXDeviceContext::GetCurrent();
        pColor = MakeTexture(16, 8, GFXTexture::kFormatRGBA, GFXTexture::kUsageRenderTarget);
        // The two depth textures differ in usage, and this decides where they are accepted: a
        // depth-only object takes the texture but not the render buffer, a framebuffer object the
        // render buffer but not the texture.
        pDepthBuffer = MakeTexture(16, 8, GFXTexture::kFormatDepth24, GFXTexture::kUsageDepthRenderBuffer);
        pDepthTexture = MakeTexture(16, 8, GFXTexture::kFormatDepth24, GFXTexture::kUsageRenderTarget);
    }
    void TearDown() override
    {
        for (GFXTexture* texture : {pColor, pDepthBuffer, pDepthTexture})
            texture->Release();
        GFXDeviceFixture::TearDown();
    }

    // A red square over the left half of the viewport at depth 0 (window depth 0.5),
    // drawn with depth test and writes.
    void DrawLeftHalf(uint32_t width, uint32_t height)
    {
        // With no transform applied, x from -1 to 0 fills the left half: in a viewport 16 wide the
        // edge falls at column 8, so column 3 is covered and column 12 keeps the clear value.
        // Depth 0 maps to (0 + 1) / 2 = 0.5.
        const float positions[] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
        const uint8_t colors[] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
        const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        pContext->SetViewport(0, 0, width, height);
        pContext->SetDepthTest(true);
        pContext->SetDepthWrite(true);
        pContext->SetStream(GFXDeviceContext::kStreamPositions, positions, 0, 12, 0);
        pContext->SetStream(GFXDeviceContext::kStreamColors, colors, 0, 4, 0);
        pContext->ApplyChanges();
        pContext->DrawIndexedPrimitivePointer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_SHORT, indices, 0, 3);
        // The streams point at arrays local to this function, so they are unset before it returns
        // and leaves the context with dangling pointers.
        pContext->SetStream(GFXDeviceContext::kStreamPositions, nullptr, 0, 0, 0);
        pContext->SetStream(GFXDeviceContext::kStreamColors, nullptr, 0, 0, 0);
    }

    GFXDeviceContext* pContext = nullptr;
    GFXTexture* pColor = nullptr;
    GFXTexture* pDepthBuffer = nullptr;
    GFXTexture* pDepthTexture = nullptr;
};

TEST_F(GFXDeviceRenderTargets, ColourAndDepthObjectIsDrawnIntoAndReadBack)
{
    uint32_t name = 0;
    ASSERT_TRUE(oDevice.CreateRenderToTextureObject(pColor, pDepthBuffer, name));
    EXPECT_EQ(BoundFramebuffer(), 0); // creation leaves the window bound
    ASSERT_TRUE(oDevice.EnableRenderToTexture(name));
    EXPECT_EQ(oDevice.GetInputDatas().pRenderToTextureColor, pColor);
    // Depth is cleared along with the colour, so that the square at 0.5 is tested against the far
    // value and not against undefined contents.
    pContext->Clear(true, true, false, GFXColor(0x0000FFFF));
    DrawLeftHalf(16, 8);
    const Quarrion::Tests::RGBAImage image = ReadPixels(0, 0, 16, 8);
    EXPECT_EQ(image.At(3, 4), 0xFF0000FFu);
    EXPECT_EQ(image.At(12, 4), 0x0000FFFFu);
    EXPECT_TRUE(oDevice.DisableRenderToTexture());
    EXPECT_EQ(BoundFramebuffer(), 0);
    EXPECT_EQ(oDevice.GetInputDatas().pRenderToTextureColor, nullptr);
    // The window's pixels are untouched by the drawing into the texture.
    EXPECT_NE(ReadPixels(3, 4, 1, 1).At(0, 0), 0xFF0000FFu);
    EXPECT_TRUE(oDevice.DestroyRenderToTextureObject(name));
    EXPECT_EQ(name, 0u);
}

TEST_F(GFXDeviceRenderTargets, DepthOnlyObjectTakesItsDepthTextureAsATexture)
{
    uint32_t name = 0;
    ASSERT_TRUE(oDevice.CreateRenderToTextureObject(nullptr, pDepthTexture, name));
    ASSERT_TRUE(oDevice.EnableRenderToTexture(name));
    // Without a colour attachment the draw buffer has to be GL_NONE, or the framebuffer object
    // would count as incomplete under the EXT rules.
    GLint drawBuffer = -1;
    glDriver.glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    EXPECT_EQ(drawBuffer, GL_NONE);
    pContext->Clear(false, true, false, GFXColor(0));
    DrawLeftHalf(16, 8);
    // -1 lies outside the depth range, so a read that writes nothing cannot pass. The covered
    // pixel is compared with a tolerance because 0.5 is rounded to the buffer's precision, while
    // the cleared one is exactly 1.
    float depth[2] = {-1.0f, -1.0f};
    glDriver.glReadPixels(3, 4, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth[0]);
    glDriver.glReadPixels(12, 4, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth[1]);
    EXPECT_NEAR(depth[0], 0.5f, 1e-3f);
    EXPECT_EQ(depth[1], 1.0f);
    oDevice.DisableRenderToTexture();
    oDevice.DestroyRenderToTextureObject(name);
    // A depth render buffer alone is refused, and leaves nothing bound.
    EXPECT_FALSE(oDevice.CreateRenderToTextureObject(nullptr, pDepthBuffer, name));
    EXPECT_EQ(name, 0u);
    EXPECT_EQ(BoundFramebuffer(), 0);
}

TEST_F(GFXDeviceRenderTargets, ColourTextureWithADepthTextureAttachesTheDepthAsATexture)
{
    uint32_t name = 0;
    ASSERT_TRUE(oDevice.CreateRenderToTextureObject(pColor, pDepthTexture, name));
    ASSERT_TRUE(oDevice.EnableRenderToTexture(name));
    // GL_DEPTH_BITS describes the bound framebuffer, so a value above zero shows that the depth
    // texture is attached.
    GLint type = 0;
    glDriver.glGetIntegerv(GL_DEPTH_BITS, &type);
    EXPECT_GT(type, 0);
    pContext->Clear(true, true, false, GFXColor(0x000000FF));
    DrawLeftHalf(16, 8);
    float depth = -1.0f;
    glDriver.glReadPixels(3, 4, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 0.5f, 1e-3f);
    oDevice.DisableRenderToTexture();
    oDevice.DestroyRenderToTextureObject(name);
}

TEST_F(GFXDeviceRenderTargets, FramebufferObjectNestsARenderToTextureObjectOnlyOneWay)
{
    uint32_t framebuffer = 0;
    uint32_t texture = 0;
    // The nested object gets its own colour texture, while both objects share one depth render
    // buffer.
    GFXTexture* otherColor = MakeTexture(16, 8, GFXTexture::kFormatRGBA, GFXTexture::kUsageRenderTarget);
    EXPECT_FALSE(oDevice.CreateRenderToFramebufferObject(pColor, pDepthTexture, framebuffer));
    ASSERT_TRUE(oDevice.CreateRenderToFramebufferObject(pColor, pDepthBuffer, framebuffer));
    ASSERT_TRUE(oDevice.CreateRenderToTextureObject(otherColor, pDepthBuffer, texture));
    ASSERT_TRUE(oDevice.EnableRenderToFramebuffer(framebuffer));
    EXPECT_EQ(BoundFramebuffer(), GLint(framebuffer));
    ASSERT_TRUE(oDevice.EnableRenderToTexture(texture));
    EXPECT_EQ(BoundFramebuffer(), GLint(texture));
    // A framebuffer object may not be entered from a render-to-texture object.
    EXPECT_FALSE(oDevice.EnableRenderToFramebuffer(framebuffer));
    EXPECT_EQ(BoundFramebuffer(), GLint(texture));
    // Leaving the inner object goes back to the enclosing framebuffer object, not to the window;
    // only the second disable binds 0.
    EXPECT_TRUE(oDevice.DisableRenderToTexture());
    EXPECT_EQ(BoundFramebuffer(), GLint(framebuffer));
    EXPECT_EQ(oDevice.GetInputDatas().pFramebufferColor, pColor);
    EXPECT_TRUE(oDevice.DisableRenderToFramebuffer());
    EXPECT_EQ(BoundFramebuffer(), 0);
    EXPECT_EQ(oDevice.GetInputDatas().pFramebufferColor, nullptr);
    EXPECT_TRUE(oDevice.DestroyRenderToFramebufferObject(framebuffer));
    EXPECT_TRUE(oDevice.DestroyRenderToTextureObject(texture));
    otherColor->Release();
}

TEST_F(GFXDeviceRenderTargets, UnknownNamesAreRefusedOrReportedAsUnlisted)
{
    EXPECT_FALSE(oDevice.EnableRenderToTexture(0));
    EXPECT_FALSE(oDevice.EnableRenderToTexture(12345));
    EXPECT_FALSE(oDevice.EnableRenderToFramebuffer(12345));
    uint32_t name = 0;
    EXPECT_FALSE(oDevice.DestroyRenderToTextureObject(name));
    name = 12345;
    EXPECT_FALSE(oDevice.DestroyRenderToTextureObject(name));
    // Destroying an unlisted name reports false but still resets the caller's variable.
    EXPECT_EQ(name, 0u);
    // Disabling with nothing enabled counts as success.
    EXPECT_TRUE(oDevice.DisableRenderToTexture());
    EXPECT_TRUE(oDevice.DisableRenderToFramebuffer());
}

TEST_F(GFXDeviceRenderTargets, IncompleteObjectIsLoggedAndDeleted)
{
    Warnings warnings;
    // A depth texture where the colour goes cannot be drawn into.
    GFXTexture* depthAsColor = MakeTexture(16, 8, GFXTexture::kFormatDepth16, GFXTexture::kUsageRenderTarget);
    // A non-zero start shows that the failed creation itself resets the name.
    uint32_t name = 99;
    EXPECT_FALSE(oDevice.CreateRenderToTextureObject(depthAsColor, pDepthBuffer, name));
    EXPECT_EQ(name, 0u);
    // Has to be an ASSERT, because the next line indexes the first entry. The leading 2 there is
    // the category number the callback puts before the text.
    ASSERT_EQ(Warnings::Lines().size(), 1u);
    EXPECT_EQ(Warnings::Lines()[0], "2 GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT");
    EXPECT_EQ(BoundFramebuffer(), 0);
    depthAsColor->Release();
}

TEST_F(GFXDeviceRenderTargets, PBufferContextIsEnteredAndLeft)
{
    EXPECT_TRUE(oDevice.DisableRenderToPBuffer()); // nothing to leave
    GFXPBuffer* pbuffer = nullptr;
    ASSERT_TRUE(GFXPBuffer::Create(32, 16, &pbuffer));
    // Creating a PBuffer leaves the window's context current; only enabling it switches.
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), pContext);
    ASSERT_TRUE(oDevice.EnableRenderToPBuffer(pbuffer));
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), pbuffer->GetContext());
    EXPECT_EQ(oDevice.GetInputDatas().pCurrentPBuffer, pbuffer);
    pbuffer->GetContext()->Clear(true, true, false, GFXColor(0x10E020FF));
    EXPECT_EQ(ReadPixels(5, 5, 1, 1).At(0, 0), 0x10E020FFu);
    // Its colour is copied into its texture, capability or not.
    EXPECT_TRUE(pbuffer->BindColorToTexture());
    EXPECT_TRUE(oDevice.DisableRenderToPBuffer());
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), pContext);
    EXPECT_EQ(oDevice.GetInputDatas().pCurrentPBuffer, nullptr);
    // A null PBuffer is refused, and the context that was current stays so.
    EXPECT_FALSE(oDevice.EnableRenderToPBuffer(nullptr));
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), pContext);

    // An offscreen render target draws through its PBuffer's context.
    auto* offscreen = new GFXRenderTarget();
    offscreen->SetPBuffer(pbuffer);
    EXPECT_EQ(offscreen->GetWidth(), 32);
    EXPECT_TRUE(oDevice.SetRenderTarget(offscreen));
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), pbuffer->GetContext());
    // Goes back to the window's context before the releases below, so that the PBuffer is not let
    // go while its context is current.
    oDevice.SetDefaultRenderTarget();
    EXPECT_EQ(GFXDeviceContext::GetCurrent(), pContext);
    offscreen->Release();
    pbuffer->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
