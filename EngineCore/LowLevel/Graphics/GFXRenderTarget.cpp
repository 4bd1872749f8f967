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

} // namespace Quarrion::EngineCore
