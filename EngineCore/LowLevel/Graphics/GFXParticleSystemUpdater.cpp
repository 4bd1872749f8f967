#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include <sched.h>
#include <unistd.h>

namespace Quarrion::EngineCore
{

namespace
{
// Flush and the destructor look again after this many microseconds.
constexpr useconds_t kUpdaterPollMicroseconds = 10000;
} // namespace

GFXParticleSystemUpdater::GFXParticleSystemUpdater()
{
    SetName("GFXParticleSystemUpdaterThread");
    Start();
}

GFXParticleSystemUpdater::~GFXParticleSystemUpdater()
{
    Stop();
    // Jobs still queued are dropped without running.
    iJobCount.store(0, std::memory_order_release);
}

void GFXParticleSystemUpdater::Stop()
{
    {
        std::lock_guard<std::mutex> lock(oMutex);
        bStopRequested.store(true, std::memory_order_release);
    }
    oWakeUp.notify_all();
    // The thread lowers its running flag as its very last step: until then it may
    // still touch this object.
    while (IsRunning())
        usleep(kUpdaterPollMicroseconds);
}

bool GFXParticleSystemUpdater::PushParticleSystem(GFXParticleSystemInstance* instance, float timeStep,
                                                  const Scene* scene)
{
    if (GetJobCount() == kJobCapacity || !IsRunning() || bStopRequested.load(std::memory_order_acquire))
        return false;
    {
        std::lock_guard<std::mutex> lock(oMutex);
        const uint32_t count = iJobCount.load(std::memory_order_relaxed);
        if (count >= kJobCapacity)
            return false;
        aJobs[(iHead + count) % kJobCapacity] = {instance, scene, timeStep};
        iJobCount.store(count + 1, std::memory_order_release);
    }
    oWakeUp.notify_one();
    return true;
}

void GFXParticleSystemUpdater::Flush()
{
    while (GetJobCount() != 0 && IsRunning())
        usleep(kUpdaterPollMicroseconds);
}

int GFXParticleSystemUpdater::Run()
{
    while (!bStopRequested.load(std::memory_order_acquire))
    {
        if (GetJobCount() == 0)
        {
            std::unique_lock<std::mutex> lock(oMutex);
            oWakeUp.wait(lock, [this] {
                return bStopRequested.load(std::memory_order_relaxed) || iJobCount.load(std::memory_order_relaxed) != 0;
            });
            continue;
        }
        // The head job is read without the lock: the producer never writes it while it
        // is queued.
        const Job job = aJobs[iHead];
        job.pInstance->UpdateParticles(job.fTimeStep, job.pScene);
        {
            std::lock_guard<std::mutex> lock(oMutex);
            const uint32_t count = iJobCount.load(std::memory_order_relaxed);
            if (count != 0)
            {
                iHead = (iHead + 1) % kJobCapacity;
                iJobCount.store(count - 1, std::memory_order_release);
            }
        }
        sched_yield();
    }
    return 0;
}

} // namespace Quarrion::EngineCore
