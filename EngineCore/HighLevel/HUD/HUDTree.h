#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class HUDAction;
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
// reference. Components do not exist in the engine yet, so every tree is empty of
// them: it keeps its cursor (shape and visibility), whether the pointer was inside the
// window at the last input pass, the component a host gave the focus, and its named
// actions (owned), which carry no commands yet: a started action ends at the next
// update.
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

    // Makes an action of that name (owned by the tree); null when the name is empty or
    // taken.
    HUDAction* CreateAction(const String& name);
    // The action of that name, null when there is none.
    HUDAction* GetAction(const String& name) const;
    // Puts an action of this tree that is not running on the running list; false for
    // an unknown or running action.
    bool CallAction(HUDAction* action);

protected:
    ~HUDTree() override;

private:
    CursorShapeType eCursorShape = kCursorShapeDefault;
    bool bCursorVisible = true;
    bool bMouseInsideWindow = false;
    HUDElement* pFocusedElement = nullptr;
    StringHashTable<HUDAction*> hActions;
    Array<HUDAction*> aRunningActions;
};

} // namespace Quarrion::EngineCore
