#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Quarrion::EngineCore
{

// A player's tree of interface components. Reference counted; the player holds one
// reference. Components do not exist in the engine yet, so every tree is empty.
class HUDTree : public RefCounter
{
public:
    HUDTree() = default;

    // Back to the state of a new tree for a new run of the game.
    void Reset();

protected:
    ~HUDTree() override = default;
};

} // namespace Quarrion::EngineCore
