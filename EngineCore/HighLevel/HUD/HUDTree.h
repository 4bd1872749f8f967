#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// The shapes of the HUD's mouse cursor.
enum CursorShapeType : uint8_t
{
    kCursorShapeDefault = 0,
};

// A player's tree of interface components. Reference counted; the player holds one
// reference. Components do not exist in the engine yet, so every tree is empty: it
// reads no input, runs no actions and keeps only its cursor shape.
class HUDTree : public RefCounter
{
public:
    HUDTree() = default;

    // Back to the state of a new tree for a new run of the game.
    void Reset();
    // Lets the tree read the input device and send its events.
    void UpdateFromInput();
    // Runs the HUD's actions and timers for the frame.
    void RunOneFrame(float frameTime);
    void SetCursorShape(CursorShapeType shape);
    CursorShapeType GetCursorShape() const { return eCursorShape; }

protected:
    ~HUDTree() override = default;

private:
    CursorShapeType eCursorShape = kCursorShapeDefault;
};

} // namespace Quarrion::EngineCore
