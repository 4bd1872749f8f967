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

void DVProcessor::Reset()
{
    KernelTrace::Record("DVProcessor::Reset", this);
}

void DVProcessor::Pause(bool pause)
{
    bPaused = pause;
    KernelTrace::Record(pause ? "DVProcessor::Pause(true)" : "DVProcessor::Pause(false)", this);
}

} // namespace Quarrion::EngineCore
