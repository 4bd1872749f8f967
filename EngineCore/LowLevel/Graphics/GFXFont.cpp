#include "EngineCore/LowLevel/Graphics/GFXFont.h"

#include "EngineCore/Kernel/KernelTrace.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"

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

bool GFXFont::Load()
{
    return GFXRefuseResourceFile(*this, "Font", "font", true);
}

bool GFXFont::Save()
{
    return GFXRefuseResourceFile(*this, "Font", "font", false);
}

} // namespace Quarrion::EngineCore
