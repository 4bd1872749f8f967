#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "Platform/Window.h"

#include <cstdint>
#include <cstdlib>

namespace Quarrion::Fuzz
{

// Opens the started kernel's graphics device on a hidden window of SDL's offscreen
// video driver (Mesa's llvmpipe), as the tests' device fixture does: what makes
// textures (movies, render maps, the renderer's managers) is reached only with a
// device. False when no video system is available.
inline bool OpenOffscreenDevice(uint16_t width = 640, uint16_t height = 480)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Platform::Window* window = Platform::Window::Create("Fuzz", width, height, false);
    return window && EngineCore::Kernel::GetInstance()->GetGFXDevice()->Init(0, 0, width, height, false, true, 0,
                                                                             false, window, false, false);
}

} // namespace Quarrion::Fuzz
