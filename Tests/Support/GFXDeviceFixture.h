#pragma once

// An open graphics device on SDL's offscreen video driver (Mesa's llvmpipe), for tests
// that draw and read the pixels back. Every test of the process shares one hidden
// window; each open makes its GL context on it afresh.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "Platform/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace Quarrion::Tests
{

// The shared test window, sized as asked; null when no video system is available.
inline Platform::Window* GetTestWindow(int width = 640, int height = 480)
{
    static Platform::Window* window = [] {
        // Tests never show a window, display or not.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        return Platform::Window::Create("Quarrion tests", 640, 480, false);
    }();
    // The offscreen driver's drawable keeps the size the window was made with, so the
    // window never shrinks: a device draws in its own size from the bottom left, and a
    // later suite that asks for the full size still gets it.
    if (window && (window->GetWidth() < width || window->GetHeight() < height))
        window->SetSize(std::max(width, window->GetWidth()), std::max(height, window->GetHeight()));
    return window;
}

// Opens a device on the shared window with the given drawing size; safe mode and the
// multisample wish as asked.
inline bool OpenTestDevice(EngineCore::GFXDevice& device, uint16_t width = 64, uint16_t height = 48,
                           bool safeMode = false, uint8_t samples = 0)
{
    Platform::Window* window = GetTestWindow(width, height);
    return window && device.Init(0, 0, width, height, false, true, samples, false, window, safeMode, false);
}

class GFXDeviceFixture : public testing::Test
{
protected:
    static constexpr uint16_t kWidth = 64;
    static constexpr uint16_t kHeight = 48;

    void SetUp() override { ASSERT_TRUE(OpenTestDevice(oDevice, kWidth, kHeight)); }
    void TearDown() override { oDevice.Shutdown(); }

    EngineCore::GFXDevice oDevice;
};

} // namespace Quarrion::Tests
