#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXRenderTarget;

// The graphics device. Drawing does not reach the engine yet, so this is an empty
// device: Init marks it initialised without opening any context, it keeps the
// current render target (with one reference) and the two program switches, and
// presenting a frame shows nothing. The kernel constructs it; the host initialises
// it once it has a window; the kernel shuts it down and destroys it.
class GFXDevice
{
public:
    GFXDevice();
    // Shuts the device down first when it is still initialised; drops the current
    // render target.
    ~GFXDevice();
    GFXDevice(const GFXDevice&) = delete;
    GFXDevice& operator=(const GFXDevice&) = delete;

    // Opens the device on the host's window: x, y, width and height of the drawing
    // rectangle, full screen, window-target flag, multisample count, full-screen
    // effects allowed, the window, safe mode, low render level. True.
    bool Init(uint16_t x, uint16_t y, uint16_t width, uint16_t height, bool fullScreen, bool windowTargetFlag,
              uint8_t samples, bool fsfxSupport, void* window, bool safeMode, bool lowRenderLevel);
    // Releases the current render target and marks the device not initialised; the
    // object stays until it is destroyed. True, also when not initialised.
    bool Shutdown();
    bool IsInitialized() const { return bInitialized; }

    // Stores the current render target in target, without a new reference. True.
    bool GetRenderTarget(GFXRenderTarget** target) const;
    // Makes target (null allowed) the current render target: the device holds one
    // reference on it and releases the previous one. True.
    bool SetRenderTarget(GFXRenderTarget* target);
    // Presents the back buffer. True.
    bool Swap();

    // The switches that let the draw calls use vertex and fragment programs.
    bool GetUseVertexPrograms() const { return bUseVertexPrograms; }
    bool GetUseFragmentPrograms() const { return bUseFragmentPrograms; }
    void SetUseVertexPrograms(bool use) { bUseVertexPrograms = use; }
    void SetUseFragmentPrograms(bool use) { bUseFragmentPrograms = use; }

private:
    bool bInitialized = false;
    bool bUseVertexPrograms = false;
    bool bUseFragmentPrograms = false;
    GFXRenderTarget* pCurrentRenderTarget = nullptr;
};

} // namespace Quarrion::EngineCore
