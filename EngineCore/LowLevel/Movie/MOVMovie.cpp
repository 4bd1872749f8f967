#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

void MOVMovie::Stop()
{
    KernelTrace::Record("MOVMovie::Stop", this);
}

} // namespace Quarrion::EngineCore
