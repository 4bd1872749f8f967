#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// Something the graphics device draws into: the host window, or an offscreen surface.
// Reference counted. Drawing does not exist in the engine yet, so a render target has
// no surface behind it.
class GFXRenderTarget : public RefCounter
{
public:
    GFXRenderTarget();

    // Moves the drawing rectangle within the window; true.
    bool Reposition(uint16_t x, uint16_t y);
    // Resizes the drawing rectangle; false when the size is unchanged.
    bool Resize(uint16_t width, uint16_t height);
    uint16_t GetX() const { return iX; }
    uint16_t GetY() const { return iY; }
    uint16_t GetWidth() const { return iWidth; }
    uint16_t GetHeight() const { return iHeight; }

protected:
    ~GFXRenderTarget() override;

private:
    uint16_t iX = 0;
    uint16_t iY = 0;
    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
};

} // namespace Quarrion::EngineCore
