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

} // namespace Quarrion::EngineCore
