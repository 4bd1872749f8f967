#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

GFXRenderTarget::GFXRenderTarget()
{
    KernelTrace::Record("GFXRenderTarget::GFXRenderTarget", this);
}

GFXRenderTarget::~GFXRenderTarget()
{
    KernelTrace::Record("GFXRenderTarget::~GFXRenderTarget", this);
}

bool GFXRenderTarget::Reposition(uint16_t x, uint16_t y)
{
    KernelTrace::Record("GFXRenderTarget::Reposition", this);
    iX = x;
    iY = y;
    return true;
}

bool GFXRenderTarget::Resize(uint16_t width, uint16_t height)
{
    KernelTrace::Record("GFXRenderTarget::Resize", this);
    if (width == iWidth && height == iHeight)
        return false;
    iWidth = width;
    iHeight = height;
    return true;
}

} // namespace Quarrion::EngineCore
