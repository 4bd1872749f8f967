#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

#include "EngineCore/Kernel/KernelTrace.h"

namespace Quarrion::EngineCore
{

MOVPlayer::MOVPlayer()
{
    KernelTrace::Record("MOVPlayer::MOVPlayer", this);
}

MOVPlayer::~MOVPlayer()
{
    KernelTrace::Record("MOVPlayer::~MOVPlayer", this);
}

void MOVPlayer::Reset()
{
    KernelTrace::Record("MOVPlayer::Reset", this);
}

} // namespace Quarrion::EngineCore
