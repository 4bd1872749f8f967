#pragma once

#include "EngineCore/LowLevel/Video/DVProcessorThread.h"

namespace Quarrion::EngineCore
{

// The image-analysis service over its worker thread, which runs from construction
// until Shutdown. Games pause it with themselves and remove its zones when reset.
class DVProcessor
{
public:
    // Starts the worker.
    DVProcessor();
    // Stops the worker and waits for it; the zones go with it.
    ~DVProcessor();
    DVProcessor(const DVProcessor&) = delete;
    DVProcessor& operator=(const DVProcessor&) = delete;

    // Starts the worker when it is not running. True.
    bool Init();
    bool IsInitialized() const { return bInitialized; }
    // Asks the worker to stop. True.
    bool Shutdown();
    // Removes every zone. True.
    bool Reset();
    void Pause(bool pause) { oThread.Pause(pause); }
    bool IsPaused() const { return oThread.IsPaused(); }
    bool IsRunning() const { return oThread.IsRunning(); }
    // The zones and their trackers.
    DVProcessorThread& GetThread() { return oThread; }

private:
    DVProcessorThread oThread;
    bool bInitialized = false;
};

} // namespace Quarrion::EngineCore
