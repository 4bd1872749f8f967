/*
 * Stamps a renderable with the kernel timer's elapsed value and measures the change since that
 * stamp.
 */
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Timer.h"

namespace Quarrion::EngineCore
{

namespace
{
float GetKernelElapsed()
{
    // Without a timer this reads 0, so an earlier stamp of 5 then gives a delta of -5.
    const Timer* timer = Kernel::GetInstance()->GetTimer();
    return timer ? timer->GetElapsed() : 0.0f;
}
} // namespace

void GFXRenderable::UpdateRenderingTime()
{
    fLastRenderingTime = GetKernelElapsed();
}

float GFXRenderable::GetLastRenderingTimeDelta() const
{
    return GetKernelElapsed() - fLastRenderingTime;
}

} // namespace Quarrion::EngineCore
