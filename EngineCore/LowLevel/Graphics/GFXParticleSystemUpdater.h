#pragma once

#include "EngineCore/LowLevel/Core/Thread.h"

#include <condition_variable>
#include <mutex>

namespace Quarrion::EngineCore
{

// The worker thread that updates particle systems off the main thread. Particle
// systems do not exist in the engine yet, so the thread never has a job: it is started
// by the constructor and sleeps on a condition variable, never waking on its own,
// until it is asked to stop; the destructor asks and waits until it has ended.
class GFXParticleSystemUpdater : public Thread
{
public:
    GFXParticleSystemUpdater();
    ~GFXParticleSystemUpdater() override;

protected:
    int Run() override;

private:
    std::mutex oMutex;
    std::condition_variable oWakeUp;
    bool bStopRequested = false;
};

} // namespace Quarrion::EngineCore
