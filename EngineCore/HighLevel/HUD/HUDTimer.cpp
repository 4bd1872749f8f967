/*
 * Advances one HUD timer by a frame and reports its tick through the return value.
 */
#include "EngineCore/HighLevel/HUD/HUDTimer.h"

namespace Quarrion::EngineCore
{

bool HUDTimer::RunOneFrame(float elapsedSeconds)
{
    if (!(iFlags & kFlagRunning))
        return false;
    fElapsedTime += elapsedSeconds;
    // With a tick time of 0, each non-negative frame time ticks.
    if (fElapsedTime < fTickTime)
        return false;
    fElapsedTime = 0.0f;
    return true;
}

} // namespace Quarrion::EngineCore
