/*
 * Runs the life of the graphics device and of each frame, and hands platform work to the _GL
 * methods when the stored driver number is GL. Init picks the driver, creates the window target
 * and opens the back end; bInitialized then gates Shutdown, Reset and GetCurrentDevice. Between
 * those, BeginScene and EndScene bracket the drawing, working on whatever GFXDeviceContext is
 * current rather than on one held by the device. Draw inputs and render targets are counted
 * references, so dropping them at frame end, target change and shutdown is what lets those
 * resources go.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

GFXDeviceContext* GFXDevice::pBackupContext = nullptr;

GFXDevice::GFXDevice() = default;

// A device whose Init failed half-way skips Shutdown yet may still hold render targets, so both
// references are dropped here in either case. SetCurrentRenderTargetReference is used instead of
// SetRenderTarget because only the reference has to go; no context is switched.
GFXDevice::~GFXDevice()
{
    if (bInitialized)
        Shutdown();
    SetCurrentRenderTargetReference(nullptr);
    if (oInternalDatas.pDefaultRenderTarget)
    {
        oInternalDatas.pDefaultRenderTarget->Release();
        oInternalDatas.pDefaultRenderTarget = nullptr;
    }
}

bool GFXDevice::Init(uint16_t x, uint16_t y, uint16_t width, uint16_t height, bool fullScreen,
                     bool windowTargetFlag, uint8_t samples, bool fsfxSupport, void* window, bool safeMode,
                     bool lowRenderLevel)
{
    Log::MessageF(kLogCategoryRendering, "Primary Display Adapter : %s",
                  DetectPrimaryDisplayAdapter().GetBuffer());
    DisplayMode current;
    if (DetectCurrentDisplayMode(current))
        Log::MessageF(kLogCategoryRendering, "Current Display Mode : %d x %d", current.iWidth, current.iHeight);
    if (DetectValidDisplayModes(oInternalDatas.aValidDisplayModes))
    {
        Log::Message(kLogCategoryRendering, kLogSeparator);
        Log::Message(kLogCategoryRendering, "Valid Display Modes :");
        for (uint32_t i = 0; i < oInternalDatas.aValidDisplayModes.GetCount(); ++i)
            Log::MessageF(kLogCategoryRendering, "%.2d) %d x %d", i, oInternalDatas.aValidDisplayModes[i].iWidth,
                          oInternalDatas.aValidDisplayModes[i].iHeight);
    }
    // The driver must be stored before the window target is created, since
    // CreateWindowRenderTarget dispatches on iDriver.
    iDriver = DetectBestDriver(safeMode, lowRenderLevel);
    if (iDriver == kDriverNone)
    {
        Log::Warning(kLogCategoryRendering, "Could not find a suitable 3D driver");
        return false;
    }
    GFXRenderTarget* target = CreateWindowRenderTarget(x, y, width, height, fullScreen, windowTargetFlag,
                                                       safeMode ? 0 : samples, window, lowRenderLevel);
    // Runs before the null test, so a failed creation also drops any target held from an earlier
    // attempt.
    SetCurrentRenderTargetReference(target);
    if (!target)
    {
        Log::Warning(kLogCategoryRendering, "Could not create 3D window");
        return false;
    }
    target->Release(); // the device's reference is the one it keeps
    // The result of Init_GL is not read: bInitialized alone decides success below, and once it is
    // set pDefaultRenderTarget must be valid because it is dereferenced without a test.
    if (iDriver == kDriverGL)
        Init_GL(x, y, width, height, fullScreen, windowTargetFlag, samples, fsfxSupport, window, safeMode,
                lowRenderLevel);
    if (bInitialized)
    {
        oInternalDatas.pDefaultRenderTarget->EnableFSFXSupport(fsfxSupport);
        Log::Message(kLogCategoryRendering, "Graphic device initialized !");
    }
    return bInitialized;
}

bool GFXDevice::Shutdown()
{
    if (!bInitialized)
        return true;
    Log::Message(kLogCategoryRendering, "Graphic device shutting down...");
    // The display goes back to windowed mode first, while the default render target that carries
    // the full-screen flag is still held.
    if (GetFullScreenState())
        SwitchToWindowed();
    ClearMapOverrides();
    SetDefaultFont(nullptr);
    RemoveAllLights();
    oInputDatas.aSkinningMatrices.RemoveAll(false);
    DestroyVertexPrograms();
    DestroyFragmentPrograms();
    ReleaseInternalResources();
    // Reset does its work only while bInitialized is set, so it has to come before the back end is
    // closed. The default target is then made current so that Shutdown_GL starts from the window's
    // target and not from some other one.
    Reset();
    SetDefaultRenderTarget();
    if (iDriver == kDriverGL)
        return Shutdown_GL();
    return false;
}

bool GFXDevice::Reset()
{
    if (!bInitialized)
        return true;
    ClearDrawInputs();
    for (uint8_t split = 0; split < 4; ++split)
    {
        SetShadowPBuffer(split, nullptr);
        SetShadowColorTexture(split, nullptr);
        SetShadowDepthTexture(split, nullptr);
    }
    RemoveAllLights();
    oInputDatas.aSkinningMatrices.RemoveAll(false);
    bCPUSkinning = false;
    return true;
}

// Passing null releases the reference each setter holds. Matrices, lights and material overrides
// are left as they are; callers that need those cleared do it separately.
void GFXDevice::ClearDrawInputs()
{
    SetVertexSource(nullptr);
    SetColorSource(nullptr);
    SetTangentSource(nullptr);
    SetIndexSource(nullptr);
    SetLightMapSource(nullptr);
    SetLightMap(nullptr);
    SetMaterial(nullptr);
}

void GFXDevice::ClearMapOverrides()
{
    SetMaterialOverriddenBaseMap(nullptr, 0);
    SetMaterialOverriddenEffectMap(nullptr, 0);
}

GFXDevice* GFXDevice::GetCurrentDevice()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    GFXDevice* device = context ? context->GetDevice() : nullptr;
    // A current context is not enough: a device that is still opening or already closed is
    // reported as null.
    return device && device->bInitialized ? device : nullptr;
}

GFXDevice* GFXDevice::GetCurrentDeviceOfContext(uint32_t contextGeneration)
{
    GFXDevice* device = GetCurrentDevice();
    // Generation 0 is refused outright, so a resource that never noted a context matches no
    // device.
    return device && contextGeneration != 0 && device->iContextGeneration == contextGeneration ? device : nullptr;
}

bool GFXDevice::BeginScene(bool clear)
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    // Nothing of the frame state changes until the context has accepted the scene, so a refused
    // call leaves bInScene and the scene time alone.
    if (!context || !context->BeginScene())
        return false;
    bInScene = true;
    SetupViewport();
    if (clear)
        context->Clear(true, true, true, oInputDatas.oClearColor);
    context->Reset();
    context->ApplyChanges();
    // The time is sampled once per opened scene, so everything that reads fSceneTime during the
    // frame works with the same value.
    oFrameTimer.Update();
    fSceneTime = oFrameTimer.GetElapsed();
    return true;
}

bool GFXDevice::EndScene()
{
    // Fog does not carry over to the next frame; whoever wants it must switch it on again. These
    // inputs are dropped before the context is looked up, so their references go even when none is
    // current.
    oInputDatas.bFog = false;
    ClearDrawInputs();
    ClearMapOverrides();
    RemoveAllLights();
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return false;
    context->SetVertexProgram(0);
    context->SetFragmentProgram(0);
    bInScene = false;
    // The defaults are applied while the context's scene is still open; EndScene on the context
    // comes last and gives the result.
    context->Reset();
    context->ApplyChanges();
    return context->EndScene();
}

bool GFXDevice::Swap()
{
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context)
        return false;
    context->Swap();
    FollowFullScreenWindow_GL();
    return true;
}

bool GFXDevice::SetSwapInterval(int interval)
{
    interval = std::min(interval, 4);
    // The lower bound is applied only to the stored copy, because a negative number would wrap in
    // eight bits: -1 is stored as 0 but passed on as -1, while 7 becomes 4 in both places.
    oInputDatas.iSwapInterval = static_cast<uint8_t>(std::max(interval, 0));
    if (iDriver == kDriverGL)
        return SetSwapInterval_GL(interval);
    return false;
}

bool GFXDevice::Clear(bool color, bool depth, bool stencil)
{
    SetupViewport();
    return Clear(color, depth, stencil, oInputDatas.oClearColor);
}

bool GFXDevice::Clear(bool color, bool depth, bool stencil, GFXColor clearColor)
{
    // Without a current context nothing is cleared, and the answer is still true.
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent())
        context->Clear(color, depth, stencil, clearColor);
    return true;
}

uint32_t GFXDevice::DetectBestDriver(bool, bool) const
{
    return kDriverGL;
}

bool GFXDevice::GetRenderTarget(GFXRenderTarget** target) const
{
    *target = oInputDatas.pCurrentRenderTarget;
    return true;
}

void GFXDevice::SetCurrentRenderTargetReference(GFXRenderTarget* target)
{
    if (target == oInputDatas.pCurrentRenderTarget)
        return;
    // The new target gains its reference before the old one loses its own, so releasing the old
    // target cannot destroy the new one if it was the last to hold it.
    if (target)
        target->AddRef();
    if (oInputDatas.pCurrentRenderTarget)
        oInputDatas.pCurrentRenderTarget->Release();
    oInputDatas.pCurrentRenderTarget = target;
}

bool GFXDevice::SetRenderTarget(GFXRenderTarget* target)
{
    // Setting the same target again returns at once: draw inputs are kept and the context is not
    // made current a second time.
    if (target == oInputDatas.pCurrentRenderTarget)
        return true;
    ClearDrawInputs();
    RemoveAllLights();
    oInputDatas.aSkinningMatrices.RemoveAll(false);
    SetCurrentRenderTargetReference(target);
    GFXDeviceContext* context = nullptr;
    if (target)
    {
        context = target->GetContext();
        // A target without a context of its own draws through that of its PBuffer. If neither
        // exists, context stays null and no context is left current.
        if (!context && target->GetPBuffer())
            context = target->GetPBuffer()->GetContext();
    }
    return GFXDeviceContext::SetCurrent(context);
}

bool GFXDevice::SetDefaultRenderTarget()
{
    SetRenderTarget(oInternalDatas.pDefaultRenderTarget);
    return true;
}

bool GFXDevice::GetDefaultRenderTarget(GFXRenderTarget** target) const
{
    *target = oInternalDatas.pDefaultRenderTarget;
    return true;
}

void GFXDevice::SetTextureAnisotropyLevel(float level)
{
    oInputDatas.fTextureAnisotropyLevel = level;
}

void GFXDevice::SetViewportRotation(int16_t degrees)
{
    oInputDatas.iViewportRotation = degrees;
}

void GFXDevice::SetLineWidth(float width)
{
    // The limits are all zero until the device has opened, and clamping to them would turn every
    // width into 0, so the width is then stored unchanged. With limits of 1 and 10, a width of 0.5
    // becomes 1 and 20 becomes 10.
    if (oCaps.fMaxLineWidth > 0.0f)
        width = std::clamp(width, oCaps.fMinLineWidth, oCaps.fMaxLineWidth);
    oInputDatas.fLineWidth = width;
}

bool GFXDevice::GetFullScreenState() const
{
    return oInternalDatas.pDefaultRenderTarget && oInternalDatas.pDefaultRenderTarget->IsFullScreen();
}

GFXRenderTarget* GFXDevice::CreateWindowRenderTarget(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                                     bool fullScreen, bool windowTargetFlag, uint8_t samples,
                                                     void* window, bool lowRenderLevel)
{
    if (iDriver == kDriverGL)
        return CreateWindowRenderTarget_GL(x, y, width, height, fullScreen, windowTargetFlag, samples, window,
                                           lowRenderLevel);
    // Init takes null as a failed window creation, so a driver without a back end here ends in its
    // warning and a false result.
    return nullptr;
}

bool GFXDevice::SwitchToFullScreen(uint16_t width, uint16_t height)
{
    // Goes straight to the GL back end without looking at iDriver, as SwitchToWindowed does.
    return SwitchToFullScreen_GL(width, height);
}

bool GFXDevice::SwitchToWindowed()
{
    return SwitchToWindowed_GL();
}

String GFXDevice::DetectPrimaryDisplayAdapter() const
{
    return String("Unknown");
}

} // namespace Quarrion::EngineCore
