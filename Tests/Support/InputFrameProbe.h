#pragma once

#include "EngineCore/LowLevel/Input/INPDevice.h"

namespace Quarrion::Tests
{

// Counts the input device's frames through their effect: the pointer ring a host
// feeds is applied up to one button record per Update, so moves separated by button
// records show how many Updates ran since Queue (a window without focus leaves the
// pointer to the ring).
class InputFrameProbe
{
public:
    static constexpr int kMaxCounted = 3;

    explicit InputFrameProbe(EngineCore::INPDevice* input) : pInput(input) {}

    // Queues a move for each of the next three Updates (button 5 goes down and up in
    // between).
    void Queue()
    {
        vBefore = pInput->GetMousePos();
        pInput->ExternalSetMousePos(Position(1));
        pInput->ExternalSetMouseButtonState(5, true);
        pInput->ExternalSetMousePos(Position(2));
        pInput->ExternalSetMouseButtonState(5, false);
        pInput->ExternalSetMousePos(Position(3));
    }

    // The Updates since Queue, kMaxCounted for that many or more; -1 when the pointer
    // is somewhere no count explains.
    int UpdatesSeen() const
    {
        EngineCore::Vector2 position = pInput->GetMousePos();
        if (position == vBefore)
            return 0;
        for (int updates = 1; updates <= kMaxCounted; ++updates)
            if (position == Position(updates))
                return updates;
        return -1;
    }

private:
    static EngineCore::Vector2 Position(int updates) { return {0.125f * static_cast<float>(updates), 0.75f}; }

    EngineCore::INPDevice* pInput;
    EngineCore::Vector2 vBefore;
};

} // namespace Quarrion::Tests
