#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

bool GFXFont::Init()
{
    KernelTrace::Record("GFXFont::Init");
    return true;
}

void GFXFont::Shutdown()
{
    KernelTrace::Record("GFXFont::Shutdown");
}

} // namespace Quarrion::EngineCore
