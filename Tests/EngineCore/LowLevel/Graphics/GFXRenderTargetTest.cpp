/*
 * Checks how Reposition moves a render target's drawing rectangle inside its window. A move keeps
 * the rectangle's size and grows the window by the offset, which is verified through the viewport
 * and through pixels on both sides of the new edges. The other tests cover the calls that change
 * nothing yet return true: the same position again, and a target without a window.
 */
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "Platform/Window.h"
#include "Support/GFXDeviceFixture.h"
#include "Support/GLReadBack.h"

#include <gtest/gtest.h>

#include <array>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::GFXDeviceFixture;
using Quarrion::Tests::ReadPixels;

std::array<GLint, 4> CurrentViewport()
{
    // Starts as zeros, so a query that writes nothing cannot match the expected rectangle.
    std::array<GLint, 4> viewport{};
    glDriver.glGetIntegerv(GL_VIEWPORT, viewport.data());
    return viewport;
}

using GFXRenderTargetWindow = GFXDeviceFixture;

TEST_F(GFXRenderTargetWindow, RepositionMovesTheDrawingRectangleWithinTheGrownWindow)
{
    GFXRenderTarget* target = oDevice.GetDefaultRenderTarget();
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->Reposition(8, 4));
    EXPECT_EQ(target->GetX(), 8);
    EXPECT_EQ(target->GetY(), 4);
    EXPECT_EQ(target->GetWidth(), kWidth);
    EXPECT_EQ(target->GetWindow()->GetWidth(), 8 + kWidth);
    EXPECT_EQ(target->GetWindow()->GetHeight(), 4 + kHeight);

    // Drawing goes to the moved rectangle: a quad over the whole viewport covers the
    // pixels from (8, 4) on and leaves those below and left of it in the clear colour.
    oDevice.SetClearColor(GFXColor(0x000000FF));
    ASSERT_TRUE(oDevice.BeginScene(true));
    oDevice.SetupViewport();
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    ASSERT_NE(context, nullptr);
    const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    // The same colour at all four corners gives a flat quad: 32, 192, 64, 255 is 0x20C040FF.
    const uint8_t colors[] = {32, 192, 64, 255, 32, 192, 64, 255, 32, 192, 64, 255, 32, 192, 64, 255};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    context->SetStream(GFXDeviceContext::kStreamPositions, positions, 0, 12, 0);
    context->SetStream(GFXDeviceContext::kStreamColors, colors, 0, 4, 0);
    // The streams set above have to be applied before the draw call uses them.
    context->ApplyChanges();
    context->DrawIndexedPrimitivePointer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_SHORT, indices, 0, 3);
    EXPECT_EQ(CurrentViewport(), (std::array<GLint, 4>{8, 4, kWidth, kHeight}));
    EXPECT_EQ(ReadPixels(8, 4, 1, 1).At(0, 0), 0x20C040FFu);
    EXPECT_EQ(ReadPixels(20, 20, 1, 1).At(0, 0), 0x20C040FFu);
    // One pixel left of x = 8, and in the next check one pixel below y = 4, so an error of a
    // single pixel is caught.
    EXPECT_EQ(ReadPixels(7, 10, 1, 1).At(0, 0), 0x000000FFu);
    EXPECT_EQ(ReadPixels(10, 3, 1, 1).At(0, 0), 0x000000FFu);
    oDevice.EndScene();
}

TEST_F(GFXRenderTargetWindow, RepositionToTheSamePlaceDoesNothingAndStillSucceeds)
{
    GFXRenderTarget* target = oDevice.GetDefaultRenderTarget();
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->Reposition(2, 2));
    // The window is made smaller behind the target's back: an unchanged position does
    // not grow it again.
    target->GetWindow()->SetSize(10, 10);
    // True means that the target is at the requested place, not that anything was done.
    EXPECT_TRUE(target->Reposition(2, 2));
    EXPECT_EQ(target->GetWindow()->GetWidth(), 10);
}

TEST(GFXRenderTargetAlone, RepositionWithoutAWindowOnlySucceeds)
{
    GFXRenderTarget* target = new GFXRenderTarget();
    EXPECT_TRUE(target->Reposition(5, 6));
    // Without a window the requested position is not stored either.
    EXPECT_EQ(target->GetX(), 0);
    EXPECT_EQ(target->GetY(), 0);
    target->Release();
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
