#pragma once

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Quarrion::Platform
{
class Window;
}

namespace Quarrion::EngineCore
{

class GFXDevice;
class GFXDeviceContext;
class GFXPBuffer;
class GFXPixelBuffer;
class GFXTexture;

// Something the graphics device draws into: the host window (a window target, which
// owns its GFXDeviceContext and the GL context beneath it) or an offscreen surface.
// Reference counted; the last release of a window target destroys its contexts.
//
// The target also runs the full-screen effects the renderer applies after a camera's
// scene: it owns the work textures (a full-size colour and depth copy of the frame, an
// effect framebuffer, and a chain of half, quarter and sixteenth sized textures with
// their render-to-texture objects), keeps the copies current at most once a frame,
// and orders the passes, which the device draws with its DrawSfx* operations.
class GFXRenderTarget : public RefCounter
{
public:
    enum FSFXType : uint32_t
    {
        kFSFXBloom = 0,
        kFSFXLevels = 1,
        kFSFXSaturation = 2,
        kFSFXMotionBlur = 3,
        kFSFXMonochrome = 4,
        kFSFXDepthBlur = 5,
        kFSFXSSAO = 6,
        kFSFXDistortion = 7,
        kFSFXDepthOutline = 8,
        kFSFXContrast = 9,
        kFSFXVelocityBlur = 10,
    };
    static constexpr uint32_t kFSFXTypeCount = 11;
    enum FSFXParameter : uint32_t
    {
        kBloomExposure = 0,
        kBloomThreshold = 1,
        kBloomKernelSize = 2,
        kBloomColoring = 3,
        kBloomMotionBlur = 4,
        kLevelsMaster = 5,
        kLevelsRed = 6,
        kLevelsGreen = 7,
        kLevelsBlue = 8,
        kSaturationMaster = 9,
        kSaturationRed = 10,
        kSaturationGreen = 11,
        kSaturationBlue = 12,
        kMotionBlurFactor = 13,
        kMonochromeMaster = 14,
        kMonochromeRed = 15,
        kMonochromeGreen = 16,
        kMonochromeBlue = 17,
        kDepthBlurFactor = 18,
        kDepthBlurFocusStart = 19,
        kDepthBlurFocusEnd = 20,
        kDepthBlurNear = 21,
        kDepthBlurFar = 22,
        kSSAOMaster = 23,
        kSSAODistance = 24,
        kSSAORed = 25,
        kSSAOGreen = 26,
        kSSAOBlue = 27,
        kSSAONear = 28,
        kSSAOFar = 29,
        kDistortionFactor = 30,
        kDistortionAmplitude = 31,
        kDistortionFrequency = 32,
        kDistortionTiling = 33,
        kDepthOutlineMaster = 34,
        kDepthOutlineDistance = 35,
        kDepthOutlineRed = 36,
        kDepthOutlineGreen = 37,
        kDepthOutlineBlue = 38,
        kDepthOutlineNear = 39,
        kDepthOutlineFar = 40,
        kContrastMaster = 41,
        kVelocityBlurFactor = 44,
    };
    static constexpr uint32_t kFSFXParameterCount = 45;
    // Bits of the effect state.
    enum FSFXState : uint32_t
    {
        kStateMotionBlurRestart = 1u << 0, // the next motion blur lays the old frame with factor 0
        kStateBloomRestart = 1u << 1, // the next bloom high pass replaces the half texture
        kStateColorCopyCurrent = 1u << 2, // the colour copy equals the frame
        kStateDepthCopyCurrent = 1u << 3, // the depth copy equals the depth buffer
        kStateSceneInColorCopy = 1u << 4, // this frame's scene went into the effect framebuffer
    };

    GFXRenderTarget();

    // Offscreen render targets are not made: false, target null.
    static bool Create(uint16_t x, uint16_t y, uint16_t width, uint16_t height, bool flagA, bool flagB,
                       GFXRenderTarget** target);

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
    // Full screen, the drawing takes the size its window really has: a window manager
    // or a change of the display's size may have resized the window since the switch.
    // True when the drawing was resized.
    bool FollowFullScreenWindow();

    // Copies the frame's colour (or depth, for a depth texture) into the texture: the
    // whole frame when the sizes are equal, else its lower-left part. False on a back
    // end other than GL.
    bool CopyToTexture(GFXTexture* texture);
    // Reads a rectangle of the frame, clipped to the target, into the buffer in its
    // layout, bottom row first; the buffer holds at least width x height pixels.
    // False on a back end other than GL, or for a buffer without pixel memory.
    bool CopyToPixelBuffer(GFXPixelBuffer* buffer, uint16_t x, uint16_t y, uint16_t width, uint16_t height);

    // Destroys the effect resources, then (enable true) makes them again at the
    // target's size; the supported flags follow what could be made. False when the
    // device lacks multitexturing, rectangle textures or framebuffer objects, or the
    // target has no size; levels and saturation stay supported whatever happens.
    bool EnableFSFXSupport(bool enable);
    bool IsFSFXSupportEnabled() const { return bFSFXEnabled; }
    bool IsFSFXSupported(FSFXType type) const { return type < kFSFXTypeCount && aFSFXSupported[type]; }
    bool IsFSFXEnabled(FSFXType type) const { return type < kFSFXTypeCount && aFSFXEnabled[type]; }
    // An effect is on only when it is supported.
    void EnableFSFX(FSFXType type, bool enable);
    void SetFSFXParameter(FSFXParameter parameter, float value);
    float GetFSFXParameter(FSFXParameter parameter) const { return aFSFXParameters[parameter]; }
    // The camera's view-projection of this frame, for the velocity blur.
    void SetFSFXCurrentViewProjection(const Matrix44& matrix) { mCurrentViewProj = matrix; }
    uint32_t GetFSFXState() const { return iFSFXState; }
    // Before the scene is drawn: when bloom is the only effect that needs the scene as
    // a texture, the scene goes straight into the effect framebuffer. True.
    bool PrepareFSFX();
    // After the scene is drawn: runs the enabled effects in their fixed order. True.
    bool PerformFSFX();
    // The effect work textures (null when missing), for inspection.
    GFXTexture* GetFSFXColorCopy() const { return pColorCopy; }
    GFXTexture* GetFSFXDepthCopy() const { return pDepthCopy; }
    GFXTexture* GetFSFXFramebufferDepth() const { return pFramebufferDepth; }
    GFXTexture* GetFSFXHalf() const { return pHalf; }
    GFXTexture* GetFSFXQuarter(bool second) const { return second ? pQuarterB : pQuarterA; }
    GFXTexture* GetFSFXSixteenth(bool second) const { return second ? pSixteenthB : pSixteenthA; }
    GFXTexture* GetFSFXHalfDepth() const { return pHalfDepth; }
    GFXTexture* GetFSFXQuarterDepth() const { return pQuarterDepth; }
    GFXTexture* GetFSFXSixteenthDepth() const { return pSixteenthDepth; }
    uint32_t GetFSFXFramebuffer() const { return iEffectFramebuffer; }

    // No full-scene anti-aliasing resources exist: false, and nothing to perform.
    bool EnableFSAASupport(bool) { return false; }
    void PerformFSAA() {}

protected:
    ~GFXRenderTarget() override;

private:
    bool CopyToTexture_GL(GFXTexture* texture);
    bool CopyToPixelBuffer_GL(GFXPixelBuffer* buffer, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
    void DestroyFSFXResources(GFXDevice* device);
    bool CreateFSFXChain(GFXDevice* device);
    void DestroyFSFXChain(GFXDevice* device);
    GFXDevice* GetFSFXDevice() const;
    // Takes the colour (depth) copy unless it is current this frame; false when the
    // copy fails.
    bool EnsureColorCopy();
    bool EnsureDepthCopy();
    // Draws one pass into a render-to-texture object (skipped when it cannot be
    // enabled) and one pass onto the current target.
    template <typename Draw>
    void DrawSfxPassInto(GFXDevice& device, uint32_t renderToTexture, Draw draw);
    template <typename Draw>
    bool DrawSfxPass(GFXDevice& device, Draw draw);
    bool PerformFSFX_MotionBlur();
    bool PerformFSFX_DepthBlur();
    bool PerformFSFX_VelocityBlur();
    bool PerformFSFX_Distortion();
    bool PerformFSFX_Bloom();
    bool PerformFSFX_Bloom_PFP();
    bool PerformFSFX_Bloom_FFP() { return false; }
    bool PerformFSFX_Levels();
    bool PerformFSFX_Saturation();
    bool PerformFSFX_Contrast();
    bool PerformFSFX_Monochrome();
    bool PerformFSFX_SSAO();
    bool PerformFSFX_DepthOutline();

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

    uint32_t iFSFXState = kStateMotionBlurRestart | kStateBloomRestart;
    GFXTexture* pColorCopy = nullptr;
    GFXTexture* pDepthCopy = nullptr;
    GFXTexture* pFramebufferDepth = nullptr;
    uint32_t iEffectFramebuffer = 0;
    GFXTexture* pHalf = nullptr;
    GFXTexture* pQuarterA = nullptr;
    GFXTexture* pQuarterB = nullptr;
    GFXTexture* pSixteenthA = nullptr;
    GFXTexture* pSixteenthB = nullptr;
    GFXTexture* pHalfDepth = nullptr;
    GFXTexture* pQuarterDepth = nullptr;
    GFXTexture* pSixteenthDepth = nullptr;
    uint32_t iHalfTarget = 0;
    uint32_t iQuarterATarget = 0;
    uint32_t iQuarterBTarget = 0;
    uint32_t iSixteenthATarget = 0;
    uint32_t iSixteenthBTarget = 0;
    Matrix44 mPreviousViewProj;
    Matrix44 mCurrentViewProj;
    bool aFSFXSupported[kFSFXTypeCount] = {false, true, true, false, false, false, false, false, false, false, false};
    bool aFSFXEnabled[kFSFXTypeCount] = {};
    // Effect arguments start at 0 until the renderer sets them.
    float aFSFXParameters[kFSFXParameterCount] = {};
};

} // namespace Quarrion::EngineCore
