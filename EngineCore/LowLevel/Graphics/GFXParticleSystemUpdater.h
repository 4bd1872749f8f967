#pragma once

#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Quarrion::EngineCore
{

class GFXParticleSystemInstance;
class Scene;

// The one worker thread that runs particle updates off the main thread, named
// "GFXParticleSystemUpdaterThread". The kernel makes it at start-up and destroys it at
// shut-down. Emitters whose system asks neither for synchronous updates nor for
// collider collisions push a particle update job {instance, scene, time step}; the
// thread runs the jobs in the order they were pushed and takes a job out of the ring
// only after its update has returned, so an empty ring means that no update runs
// (Flush relies on it; removing a scene's objects flushes first).
//
// One producer (the main thread) and one consumer. The mutex guards the ring's count
// and head, and is held only while a job is added or popped, never during an update;
// the consumer reads the head job without it, since the producer only writes slots
// behind the last queued job. When idle the thread blocks until a push or the stop
// request wakes it.
class GFXParticleSystemUpdater : public Thread
{
public:
    static constexpr uint32_t kJobCapacity = 256;

    struct Job
    {
        GFXParticleSystemInstance* pInstance = nullptr;
        const Scene* pScene = nullptr;
        float fTimeStep = 0.0f;
    };

    // Makes the ring and starts the thread.
    GFXParticleSystemUpdater();
    // Stop, then drops the jobs still queued.
    ~GFXParticleSystemUpdater() override;

    // Asks the thread to stop and waits (10 ms steps) until a job in progress has
    // finished and the thread has ended; jobs still queued stay unrun. Pushes are
    // refused from then on.
    void Stop();

    // Queues a job; false when the ring is full or the thread does not run (a job it
    // would never run would leave its emitter waiting for ever).
    bool PushParticleSystem(GFXParticleSystemInstance* instance, float timeStep, const Scene* scene);
    // Returns once the ring is empty or the thread no longer runs, testing every 10 ms.
    void Flush();
    uint32_t GetJobCount() const { return iJobCount.load(std::memory_order_acquire); }

protected:
    int Run() override;

private:
    std::mutex oMutex;
    std::condition_variable oWakeUp;
    std::atomic<bool> bStopRequested{false};
    Job aJobs[kJobCapacity];
    std::atomic<uint32_t> iJobCount{0};
    uint32_t iHead = 0;
};

} // namespace Quarrion::EngineCore
