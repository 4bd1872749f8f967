#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Quarrion::Platform
{
class Window;
}

namespace Quarrion::EngineCore
{

class GFXDeviceContext;
class GFXPBuffer;

// Something the graphics device draws into: the host window (a window target, which
// owns its GFXDeviceContext and the GL context beneath it) or an offscreen surface.
// Reference counted; the last release of a window target destroys its contexts.
class GFXRenderTarget : public RefCounter
{
public:
    GFXRenderTarget();

    // The window target's parts, set by the device when it creates the target.
    void SetWindow(Platform::Window* window)
    {
        pWindow = window;
        pWindowAgain = window;
    }
    Platform::Window* GetWindow() const { return pWindow; }
    // Takes ownership of the context.
    void SetContext(GFXDeviceContext* context) { pContext = context; }
    GFXDeviceContext* GetContext() const { return pContext; }
    // An offscreen target draws into its PBuffer (one reference; null clears).
    void SetPBuffer(GFXPBuffer* pbuffer);
    GFXPBuffer* GetPBuffer() const { return pPBuffer; }
    void SetPosition(uint16_t x, uint16_t y)
    {
        iX = x;
        iY = y;
    }
    uint16_t GetX() const { return iX; }
    uint16_t GetY() const { return iY; }
    void SetFullScreen(bool fullScreen) { bFullScreen = fullScreen; }
    bool IsFullScreen() const { return bFullScreen; }
    void SetWindowTargetFlag(bool flag) { bWindowTargetFlag = flag; }
    bool GetWindowTargetFlag() const { return bWindowTargetFlag; }

    // The size of the target: the drawing rectangle of a window target, the PBuffer's
    // size of an offscreen one.
    uint16_t GetWidth() const;
    uint16_t GetHeight() const;
    // The viewport in fractions of the target (x, y, width, height); the whole target
    // by default.
    void SetViewport(float x, float y, float width, float height);
    const float* GetViewport() const { return aViewport; }

    // Moves a window target's drawing rectangle to (x, y) within its window, which grows
    // to hold it. True; nothing is done without a window or a context, or when the
    // position is unchanged.
    bool Reposition(uint16_t x, uint16_t y);
    // Resizes a window target's drawing rectangle and rebuilds its full-screen-effect
    // resources. False without a window or a context, or when the size is unchanged.
    bool Resize(uint16_t width, uint16_t height);
    // Turns the full-screen effects of the target on or off. False when the device
    // lacks multitexturing, framebuffer objects, or both rectangle and screen-sized 2D
    // textures; turning them off always succeeds. The effects' own resources come with
    // the effects drawing.
    bool EnableFSFXSupport(bool enable);
    bool IsFSFXSupportEnabled() const { return bFSFXEnabled; }

protected:
    ~GFXRenderTarget() override;

private:
    GFXDeviceContext* pContext = nullptr;
    GFXPBuffer* pPBuffer = nullptr;
    Platform::Window* pWindow = nullptr;
    Platform::Window* pWindowAgain = nullptr;
    uint16_t iX = 0;
    uint16_t iY = 0;
    bool bFullScreen = false;
    bool bWindowTargetFlag = false;
    bool bFSFXEnabled = false;
    float aViewport[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

} // namespace Quarrion::EngineCore
