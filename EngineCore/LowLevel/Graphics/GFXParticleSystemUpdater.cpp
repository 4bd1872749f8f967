#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include "EngineCore/Kernel/KernelTrace.h"

#include <unistd.h>

namespace Quarrion::EngineCore
{

namespace
{
// The destructor's step while the thread winds down (it is already awake).
constexpr useconds_t kStopPollMicroseconds = 1000;
}

GFXParticleSystemUpdater::GFXParticleSystemUpdater()
{
    SetName("GFXParticleSystemUpdaterThread");
    Start();
    KernelTrace::Record("GFXParticleSystemUpdater::GFXParticleSystemUpdater", this);
}

GFXParticleSystemUpdater::~GFXParticleSystemUpdater()
{
    {
        std::lock_guard<std::mutex> lock(oMutex);
        bStopRequested = true;
    }
    oWakeUp.notify_all();
    // The thread lowers its running flag as its very last step: until then it may
    // still touch this object.
    while (IsRunning())
        usleep(kStopPollMicroseconds);
    KernelTrace::Record("GFXParticleSystemUpdater::~GFXParticleSystemUpdater", this);
}

int GFXParticleSystemUpdater::Run()
{
    std::unique_lock<std::mutex> lock(oMutex);
    oWakeUp.wait(lock, [this] { return bStopRequested; });
    return 0;
}

} // namespace Quarrion::EngineCore
