#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class GFXRenderTarget;

// The graphics device. Drawing does not reach the engine yet, so this is an empty
// device: Init marks it initialised without opening any context, it keeps the
// current render target (with one reference), the two program switches and the
// settings a game applies (anisotropy, viewport rotation, swap interval, display
// mode), and presenting a frame shows nothing. The kernel constructs it; the host initialises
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
    // Brings an initialised device back to its state after Init (the empty device keeps
    // nothing that needs it). False when not initialised.
    bool Reset();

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

    // What the device reports of its back end. The empty device reports what Mesa's
    // OpenGL gives: anisotropic filtering up to 16, both program extensions, the fixed
    // function pipeline (which every accepted device has).
    struct Caps
    {
        float fMaxAnisotropy = 16.0f; // 1 when anisotropic filtering is missing
        bool bARBVertexProgram = true;
        bool bARBFragmentProgram = true;
        bool bFixedFunction = true;
        // The device draws through the graphics hardware rather than a software
        // fallback; Mesa's llvmpipe counts as hardware, as it has every feature.
        bool bHardwareAccelerated = true;
    };
    const Caps& GetCaps() const { return oCaps; }
    // Replaces the reported capabilities (the back end fills them when it opens).
    void SetCaps(const Caps& caps) { oCaps = caps; }

    // Anisotropy level of every filtered texture stage (1 = plain filtering).
    float GetTextureAnisotropyLevel() const { return fTextureAnisotropyLevel; }
    void SetTextureAnisotropyLevel(float level);
    // Viewport rotation in degrees: 0, -90, 90 or 180.
    int16_t GetViewportRotation() const { return iViewportRotation; }
    void SetViewportRotation(int16_t degrees);

    // Sets the swap interval, values above 4 becoming 4. True.
    bool SetSwapInterval(int interval);
    int GetSwapInterval() const { return iSwapInterval; }
    // Leaves full screen; true (also when already windowed).
    bool SwitchToWindowed();
    // Switches the main display to full screen at the size; 0 for either takes the
    // display's current size. True (also when already full screen).
    bool SwitchToFullScreen(uint16_t width, uint16_t height);
    bool IsFullScreen() const { return bFullScreen; }
    bool GetFullScreenState() const { return bFullScreen; }

    // A display mode: its size in pixels.
    struct DisplayMode
    {
        uint16_t iWidth = 0;
        uint16_t iHeight = 0;
    };
    // The main display's current mode, and the modes the device accepts (appended);
    // false when none was found. The empty device knows no display and finds none.
    bool DetectCurrentDisplayMode(DisplayMode& mode) const;
    bool DetectValidDisplayModes(Array<DisplayMode>& modes) const;

    // The colour frames are cleared to (opaque black at construction).
    GFXColor GetClearColor() const { return oClearColor; }
    void SetClearColor(GFXColor color) { oClearColor = color; }
    uint16_t GetFullScreenWidth() const { return iFullScreenWidth; }
    uint16_t GetFullScreenHeight() const { return iFullScreenHeight; }

private:
    bool bInitialized = false;
    bool bUseVertexPrograms = false;
    bool bUseFragmentPrograms = false;
    GFXRenderTarget* pCurrentRenderTarget = nullptr;
    Caps oCaps;
    float fTextureAnisotropyLevel = 1.0f;
    int16_t iViewportRotation = 0;
    int iSwapInterval = 0;
    bool bFullScreen = false;
    uint16_t iFullScreenWidth = 0;
    uint16_t iFullScreenHeight = 0;
    GFXColor oClearColor{0x000000FF};
};

} // namespace Quarrion::EngineCore
