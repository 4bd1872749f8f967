#pragma once

// Opens the graphics device the drawing benchmarks time, on Mesa's llvmpipe through
// SDL's offscreen driver, so that they run the same with or without a display.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "Platform/Window.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace QuarrionBench
{

// A window of the size and the device over it; false, with a line on stderr, when
// either cannot be made.
inline bool OpenOffscreenDevice(Quarrion::EngineCore::GFXDevice& device, uint16_t width, uint16_t height)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Quarrion::Platform::Window* window = Quarrion::Platform::Window::Create("Bench", width, height, false);
    if (!window || !device.Init(0, 0, width, height, false, true, 0, false, window, false, false))
    {
        std::fprintf(stderr, "No GL device\n");
        return false;
    }
    return true;
}

// The RGBA pixels of the current target's lower-left width x height rectangle, which
// the drawing benchmarks compare to check that both sides draw the same picture.
inline std::vector<uint8_t> ReadTargetPixels(uint16_t width, uint16_t height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    Quarrion::EngineCore::glDriver.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

} // namespace QuarrionBench
