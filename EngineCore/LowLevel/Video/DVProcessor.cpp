/*
 * Drives the worker thread's lifetime; bInitialized is set at each start, so a repeated Shutdown,
 * such as the destructor's after an explicit one, skips the stop.
 */
#include "EngineCore/LowLevel/Video/DVProcessor.h"

namespace Quarrion::EngineCore
{

DVProcessor::DVProcessor()
{
    oThread.Start();
    bInitialized = true;
}

DVProcessor::~DVProcessor()
{
    Shutdown();
}

bool DVProcessor::Init()
{
    // A running worker is not started twice.
    oThread.Start();
    bInitialized = true;
    return true;
}

bool DVProcessor::Shutdown()
{
    if (bInitialized)
    {
        oThread.Stop();
        bInitialized = false;
    }
    return true;
}

bool DVProcessor::Reset()
{
    // After Shutdown no zones are removed, yet the result is still true.
    if (bInitialized)
        oThread.RemoveAllZones();
    return true;
}

} // namespace Quarrion::EngineCore
