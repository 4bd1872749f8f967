#include "EngineCore/HighLevel/Rendering/Renderer.h"

#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionManager.h"
#include "EngineCore/HighLevel/Rendering/RendererShadowManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Quarrion::EngineCore
{

Renderer::Renderer()
    : pDevice(Kernel::GetInstance()->GetGFXDevice())
{
    Memory::Alloc(pShadowManager, true, __FILE__, __LINE__, kMemoryCategoryDefault);
    Memory::Alloc(pHUDManager, true, __FILE__, __LINE__, kMemoryCategoryDefault);
    Memory::Alloc(pOcclusionManager, true, __FILE__, __LINE__, kMemoryCategoryDefault);
    KernelTrace::Record("Renderer::Renderer", this);
}

Renderer::~Renderer()
{
    Memory::Free(pShadowManager, true);
    Memory::Free(pHUDManager, true);
    Memory::Free(pOcclusionManager, true);
    KernelTrace::Record("Renderer::~Renderer", this);
}

bool Renderer::Draw(Scene* scene, bool /*clear*/)
{
    KernelTrace::Record("Renderer::Draw", scene);
    return true;
}

bool Renderer::DrawOverlayMovie(MOVMovie* movie)
{
    KernelTrace::Record("Renderer::DrawOverlayMovie", movie);
    return true;
}

} // namespace Quarrion::EngineCore
