#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

namespace Quarrion::EngineCore
{

GFXDevice::GFXDevice()
{
    KernelTrace::Record("GFXDevice::GFXDevice", this);
}

GFXDevice::~GFXDevice()
{
    if (bInitialized)
        Shutdown();
    SetRenderTarget(nullptr);
    KernelTrace::Record("GFXDevice::~GFXDevice", this);
}

bool GFXDevice::Init(uint16_t /*x*/, uint16_t /*y*/, uint16_t /*width*/, uint16_t /*height*/, bool /*fullScreen*/,
                     bool /*windowTargetFlag*/, uint8_t /*samples*/, bool /*fsfxSupport*/, void* /*window*/,
                     bool /*safeMode*/, bool /*lowRenderLevel*/)
{
    KernelTrace::Record("GFXDevice::Init", this);
    bInitialized = true;
    return true;
}

bool GFXDevice::Shutdown()
{
    KernelTrace::Record("GFXDevice::Shutdown", this);
    if (!bInitialized)
        return true;
    SetRenderTarget(nullptr);
    bInitialized = false;
    return true;
}

bool GFXDevice::Reset()
{
    KernelTrace::Record("GFXDevice::Reset", this);
    return bInitialized;
}

bool GFXDevice::DetectCurrentDisplayMode(DisplayMode&) const
{
    return false;
}

bool GFXDevice::DetectValidDisplayModes(Array<DisplayMode>&) const
{
    return false;
}

bool GFXDevice::GetRenderTarget(GFXRenderTarget** target) const
{
    *target = pCurrentRenderTarget;
    return true;
}

bool GFXDevice::SetRenderTarget(GFXRenderTarget* target)
{
    if (target == pCurrentRenderTarget)
        return true;
    if (pCurrentRenderTarget)
        pCurrentRenderTarget->Release();
    pCurrentRenderTarget = target;
    if (target)
        target->AddRef();
    KernelTrace::Record("GFXDevice::SetRenderTarget", target);
    return true;
}

bool GFXDevice::Swap()
{
    KernelTrace::Record("GFXDevice::Swap", this);
    return true;
}

void GFXDevice::SetTextureAnisotropyLevel(float level)
{
    KernelTrace::Record("GFXDevice::SetTextureAnisotropyLevel", this);
    fTextureAnisotropyLevel = level;
}

void GFXDevice::SetViewportRotation(int16_t degrees)
{
    KernelTrace::Record("GFXDevice::SetViewportRotation", this);
    iViewportRotation = degrees;
}

bool GFXDevice::SetSwapInterval(int interval)
{
    KernelTrace::Record("GFXDevice::SetSwapInterval", this);
    iSwapInterval = interval > 4 ? 4 : interval;
    return true;
}

bool GFXDevice::SwitchToWindowed()
{
    KernelTrace::Record("GFXDevice::SwitchToWindowed", this);
    bFullScreen = false;
    return true;
}

bool GFXDevice::SwitchToFullScreen(uint16_t width, uint16_t height)
{
    KernelTrace::Record("GFXDevice::SwitchToFullScreen", this);
    if (bFullScreen)
        return true;
    bFullScreen = true;
    iFullScreenWidth = width;
    iFullScreenHeight = height;
    return true;
}

} // namespace Quarrion::EngineCore
