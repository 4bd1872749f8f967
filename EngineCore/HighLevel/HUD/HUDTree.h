#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class HUDElement;

// The shapes of the HUD's mouse cursor.
enum CursorShapeType : uint8_t
{
    kCursorShapeDefault = 0,
    kCursorShapeNone = 1,
    kCursorShapeHandPointing = 2,
    kCursorShapeCross = 5,
    kCursorShapeWaiting = 6,
    kCursorShapeIBeam = 7,
};

// A player's tree of interface components. Reference counted; the player holds one
// reference. Components do not exist in the engine yet, so every tree is empty: it
// runs no actions and keeps only its cursor (shape and visibility), whether the
// pointer was inside the window at the last input pass, and the component a host
// gave the focus.
class HUDTree : public RefCounter
{
public:
    HUDTree() = default;

    // Back to the state of a new tree for a new run of the game.
    void Reset();
    // Lets the tree read the input device and send its events; for now it only
    // notes whether the pointer is inside the window.
    void UpdateFromInput();
    // Runs the HUD's actions and timers for the frame.
    void RunOneFrame(float frameTime);
    void SetCursorShape(CursorShapeType shape);
    CursorShapeType GetCursorShape() const { return eCursorShape; }
    // Whether the game shows the cursor (true for a new tree).
    bool IsCursorVisible() const { return bCursorVisible; }
    void SetCursorVisible(bool visible) { bCursorVisible = visible; }
    // The input device's pointer-inside-window state at the last input pass.
    bool IsMouseInsideWindow() const { return bMouseInsideWindow; }

    // The component that has the keyboard focus (not owned), or null.
    HUDElement* GetFocusedElement() const { return pFocusedElement; }
    void SetFocusedElement(HUDElement* element) { pFocusedElement = element; }
    // True when the focused component is an edit component and the first game's
    // automatic virtual keyboard option is on.
    bool IsVirtualKeyboardNeeded() const;

protected:
    ~HUDTree() override = default;

private:
    CursorShapeType eCursorShape = kCursorShapeDefault;
    bool bCursorVisible = true;
    bool bMouseInsideWindow = false;
    HUDElement* pFocusedElement = nullptr;
};

} // namespace Quarrion::EngineCore
