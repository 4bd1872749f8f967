#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include "EngineCore/Kernel/KernelTrace.h"

#include <unistd.h>

namespace Quarrion::EngineCore
{

GFXParticleSystemUpdater::GFXParticleSystemUpdater()
{
    SetName("GFXParticleSystemUpdaterThread");
    Start();
    KernelTrace::Record("GFXParticleSystemUpdater::GFXParticleSystemUpdater", this);
}

GFXParticleSystemUpdater::~GFXParticleSystemUpdater()
{
    bStopRequested.store(true, std::memory_order_release);
    while (IsRunning())
        usleep(10000);
    KernelTrace::Record("GFXParticleSystemUpdater::~GFXParticleSystemUpdater", this);
}

int GFXParticleSystemUpdater::Run()
{
    while (!bStopRequested.load(std::memory_order_acquire))
        usleep(1000);
    return 0;
}

} // namespace Quarrion::EngineCore
