#include "EngineCore/LowLevel/Video/DVProcessor.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

DVProcessor::DVProcessor()
{
    KernelTrace::Record("DVProcessor::DVProcessor", this);
}

DVProcessor::~DVProcessor()
{
    KernelTrace::Record("DVProcessor::~DVProcessor", this);
}

bool DVProcessor::Shutdown()
{
    KernelTrace::Record("DVProcessor::Shutdown", this);
    return true;
}

} // namespace Quarrion::EngineCore
