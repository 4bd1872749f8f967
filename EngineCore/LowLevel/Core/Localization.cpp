#include "EngineCore/LowLevel/Core/Localization.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

Localization::Localization()
{
    KernelTrace::Record("Localization::Localization", this);
}

Localization::~Localization()
{
    KernelTrace::Record("Localization::~Localization", this);
}

} // namespace Quarrion::EngineCore
