#pragma once

#include "EngineCore/LowLevel/Core/Thread.h"

#include <atomic>

namespace Quarrion::EngineCore
{

// The worker thread that updates particle systems off the main thread. Particle
// systems do not exist in the engine yet, so the thread has no job to run: it is
// started by the constructor, idles until it is asked to stop, and the destructor
// stops it and waits until it has ended.
class GFXParticleSystemUpdater : public Thread
{
public:
    GFXParticleSystemUpdater();
    ~GFXParticleSystemUpdater() override;

protected:
    int Run() override;

private:
    std::atomic<bool> bStopRequested{false};
};

} // namespace Quarrion::EngineCore
