#pragma once

#include "EngineCore/LowLevel/Core/Queue.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

#include <cstdint>

namespace Quarrion::Platform
{
class Gamepad;
class Window;
struct KeyEvent;
} // namespace Quarrion::Platform

namespace Quarrion::EngineCore
{

// The engine's one input device. It turns the window system's keyboard, pointer and
// wheel state into one snapshot per frame (Update): key states, a ring of keyboard
// events for text entry, the pointer in window units (-1..1, y up) with three
// buttons, two wheel flags, and joypad 0 (a gamepad or a Wii Remote). Hosts may also
// feed a virtual mouse, a ring of pointer events and eight touch records, whose
// coordinates the viewport rotation turns.
//
// Input arrives two ways: handlers installed on the input window (SetWindow) receive
// key and wheel events from the event loop between frames, and Update polls the
// pointer, the buttons, the focus, the joypads and, when the keyboard event queue is
// off (embedded hosts), the keyboard. Main thread only.
class INPDevice
{
public:
    // Key codes (the input script package's kKey* values). 115..254 are unused; 255
    // stands for every key without a code of its own.
    enum Key : uint8_t
    {
        kKeyA = 0, // A..Z are 0..25
        kKeyZ = 25,
        kKeyLControl = 26,
        kKeyRControl = 27,
        kKeyLShift = 28,
        kKeyRShift = 29,
        kKeyUp = 30,
        kKeyDown = 31,
        kKeyRight = 32,
        kKeyLeft = 33,
        kKeyEscape = 34,
        kKeyReturn = 35,
        kKeySpace = 36,
        kKeyPageUp = 37,
        kKeyPageDown = 38,
        kKeyHome = 39,
        kKeyEnd = 40,
        kKeyInsert = 41,
        kKeyDelete = 42,
        kKeyTab = 43,
        kKeyF1 = 44, // F1..F12 are 44..55
        kKeyF12 = 55,
        kKey0 = 56, // 0..9 are 56..65
        kKey9 = 65,
        kKeyNumPad0 = 66, // keypad 0..9 are 66..75
        kKeyNumPad9 = 75,
        kKeyBackspace = 76,
        // 77..111 and 114 are character keys (see the key table in INPDevice.cpp).
        kKeyLAlt = 112,
        kKeyRAlt = 113,
        kKeyOther = 255,
    };

    // One keyboard event, 4 bytes, kept by value in the ring.
    struct KeyboardEvent
    {
        // The first UTF-16 unit of the key's text; 0 when the text is longer than two
        // units.
        uint16_t iCharacter = 0;
        uint8_t iKey = kKeyOther;
        uint8_t bDown = 0;
    };

    // One record a host feeds into the pointer ring.
    struct MouseEvent
    {
        enum Kind : uint8_t
        {
            kKindMove = 0,
            kKindButtonDown = 1,
            kKindButtonUp = 2,
        };
        uint8_t iKind = kKindMove;
        uint8_t iButton = 0; // bit index 0..7, button records only
        float x = 0.0f;      // move records only
        float y = 0.0f;
    };

    struct TouchRecord
    {
        uint8_t iTapCount = 0;
        uint8_t iState = 0;
        float x = 0.0f;
        float y = 0.0f;
    };

    // There is nothing to describe on this platform.
    struct Caps
    {
    };

    static constexpr uint32_t kRingCapacity = 64;
    static constexpr uint8_t kTouchCount = 8;
    static constexpr uint8_t kMouseButtonCount = 8;
    static constexpr uint8_t kForceFeedbackJoypadCount = 4;
    static constexpr uint8_t kJoypadButtonCount = 16;
    static constexpr uint8_t kIRPointCount = 4;
    // Joypad kinds (the input script package's kJoypadType* values).
    static constexpr uint8_t kJoypadTypeNone = 0;
    static constexpr uint8_t kJoypadTypeStandard = 1;
    static constexpr uint8_t kJoypadTypeWiimote = 2;

    // Allocates both rings and initialises the device.
    INPDevice();
    ~INPDevice();
    INPDevice(const INPDevice&) = delete;
    INPDevice& operator=(const INPDevice&) = delete;

    // Builds the character table of the current keyboard layout and starts looking
    // for a Wii Remote. True.
    bool Init();
    bool IsInitialized() const { return bInitialized; }
    // Lets the Wii Remote and the gamepad go, shows the cursor and removes the window
    // handlers. True; the device stays initialised.
    bool Shutdown();
    // Clears every key state. True.
    bool Reset();
    const Caps& GetCaps() const { return oCaps; }

    // Attaches the input window (a Platform::Window): installs the key and wheel
    // handlers on it; null removes them.
    void SetWindow(void* window);
    void* GetWindow() const { return pWindow; }
    // The rectangle input is read in: offset inside the window and size, in pixels.
    // A zero size stands for the whole window; all zero in full screen.
    void SetWindowRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
    uint16_t GetWindowX() const { return iWindowRectX; }
    uint16_t GetWindowY() const { return iWindowRectY; }
    uint16_t GetWindowWidth() const { return iWindowRectSX; }
    uint16_t GetWindowHeight() const { return iWindowRectSY; }
    // Stores the focus; the next Update recomputes it from the window.
    void SetFocus(bool focus) { bFocus = focus; }
    bool HasFocus() const { return bFocus; }
    // 0, 90, 180 or -90 degrees; other values act as 0.
    void SetViewportRotation(int16_t degrees) { iViewportRotation = degrees; }
    int16_t GetViewportRotation() const { return iViewportRotation; }

    // Keyboard handling, with the event queue unless the kernel runs embedded. True.
    bool EnableKeyboardHandling();
    void DisableKeyboardHandling();
    void EnableKeyboardEventQueueHandling() { bKeyboardEventQueueHandled = true; }
    void DisableKeyboardEventQueueHandling() { bKeyboardEventQueueHandled = false; }
    bool EnableMouseHandling()
    {
        bMouseHandled = true;
        return true;
    }
    void DisableMouseHandling() { bMouseHandled = false; }
    bool EnableVirtualMouseHandling()
    {
        bVirtualMouseHandled = true;
        return true;
    }
    void DisableVirtualMouseHandling() { bVirtualMouseHandled = false; }
    // There is no touch source on this platform: false, and the flag stays off.
    bool EnableMultiTouchHandling() { return false; }
    void DisableMultiTouchHandling() {}
    // Opens the first gamepad and finds its axes and buttons; true at once when
    // joypad handling is on, false (handling stays off) without a gamepad.
    bool EnableJoypadHandling();
    // Forgets the gamepad; joypad handling goes off.
    void DisableJoypadHandling();

    // Takes the frame's snapshot: polls the window system, then applies the pointer
    // ring up to its first button record.
    void Update();

    // Keyboard.
    bool IsKeyDown(Key key) const { return bKeyboardHandled && aKeyStates[key] != 0; }
    void ExternalSetKeyState(Key key, bool down) { aKeyStates[key] = down ? 1 : 0; }
    // Appends a copy; false for a null record or a full ring (the event is dropped).
    bool PushKeyboardEvent(const KeyboardEvent* event);
    // Removes the oldest event and returns a copy valid until the next call; null when
    // the queue is off or empty.
    KeyboardEvent* PeekNextKeyboardEvent();
    bool IsKeyboardEventQueueHandled() const { return bKeyboardEventQueueHandled; }
    bool IsKeyboardHandled() const { return bKeyboardHandled; }
    void ClearKeyboardEventQueue() { oKeyboardEvents.Empty(); }

    // Pointer: the virtual mouse's state while it is on.
    Vector2 GetMousePos() const { return bVirtualMouseHandled ? vVirtualMousePos : vMousePos; }
    bool IsMouseLButtonDown() const { return IsMouseButtonBitSet(0); }
    bool IsMouseRButtonDown() const { return IsMouseButtonBitSet(1); }
    bool IsMouseMButtonDown() const { return IsMouseButtonBitSet(2); }
    bool IsMousePosInsideWindow() const { return bVirtualMouseHandled || bPointerInsideWindow; }
    bool IsMouseWheelUp() const { return bMouseWheelUp; }
    bool IsMouseWheelDown() const { return bMouseWheelDown; }
    bool IsMouseHandled() const { return bMouseHandled; }
    bool IsVirtualMouseHandled() const { return bVirtualMouseHandled; }
    void SetVirtualMousePos(const Vector2& position) { vVirtualMousePos = position; }
    // Buttons 0..7; others do nothing.
    void SetVirtualMouseButtonState(uint8_t button, bool down);
    // Moves the system cursor to the position in window units; nothing without focus.
    void SetMousePos(const Vector2& position);
    // Queue a host's pointer move (turned by the viewport rotation) or button change
    // (buttons 0..7); dropped when the ring is full.
    void ExternalSetMousePos(const Vector2& position);
    void ExternalSetMouseButtonState(uint8_t button, bool down);

    // Touch records 0..7, which only a host feeds.
    void ExternalSetTouchState(uint8_t index, uint8_t state, uint8_t tapCount, const Vector2& position);
    // A record past 7 reads as an empty one.
    TouchRecord GetTouchAt(uint8_t index) const;
    bool IsMultiTouchHandled() const { return false; }

    // Joypad 0; every other index reads as absent.
    bool IsJoypadHandled() const { return bJoypadHandled; }
    uint8_t GetJoypadType(uint8_t joypad) const;
    bool IsJoypadButtonDown(uint8_t joypad, uint8_t button) const;
    // Stick 0 is the left stick, any other the right one.
    Vector2 GetJoypadStickAxis(uint8_t joypad, uint8_t stick) const;
    // Part 0 is the Wii Remote's acceleration, any other the Nunchuk's.
    Vector3 GetJoypadAxis(uint8_t joypad, uint8_t part) const;
    // (x, y, size) of an infrared point 0..3; (0, 0, -1) when absent.
    Vector3 GetJoypadIRPoint(uint8_t joypad, uint8_t sensor, uint8_t point) const;
    void EnableJoypadMotionSensors(uint8_t joypad, bool on);
    void EnableJoypadIRMotionSensors(uint8_t joypad, bool on);
    // False when the joypad (0..3) has no force feedback; the next Update applies it.
    bool SetForceFeedbackMagnitude(uint8_t joypad, float magnitude);
    // The magnitude last stored for the joypad (0..3), 0 for any other.
    float GetForceFeedbackMagnitude(uint8_t joypad) const
    {
        return joypad < kForceFeedbackJoypadCount ? aForceFeedbackMagnitude[joypad] : 0.0f;
    }
    // Does nothing on this platform.
    void ExternalSetJoypadAxis(uint8_t /*joypad*/, uint8_t /*axis*/, const Vector3& /*value*/) {}

private:
    struct IRPoint
    {
        float x = -1.0f;
        float y = -1.0f;
        float fSize = -1.0f;
    };
    // The gamepad's elements the joypad step reads: indexes into its element list.
    struct GamepadElements
    {
        int iX = -1;
        int iY = -1;
        int iZ = -1;
        int iRx = -1;
        int iRy = -1;
        int iRz = -1;
        int iSlider = -1;
        int aButtons[kJoypadButtonCount];
    };

    static void HandleKeyEvent(const Platform::KeyEvent& event, void* device);
    static void HandleWheelEvent(int delta, void* device);
    void UpdateKeyboardStateFromEvent(const Platform::KeyEvent& event);
    void UpdateModifierFromEvent(const Platform::KeyEvent& event);
    void BuildCharacterTable();
    bool TestForCharacterKeyDown(uint32_t character) const;

    bool IsMouseButtonBitSet(uint8_t bit) const
    {
        return ((bVirtualMouseHandled ? iVirtualButtonBits : iButtonBits) >> bit & 1u) != 0;
    }
    Vector2 Rotate(const Vector2& position) const;
    Platform::Window* GetInputWindow() const { return static_cast<Platform::Window*>(pWindow); }

    // The frame's steps.
    void UpdateSystemSpecific();
    void UpdateKeyboardFromPoll();
    void UpdateMouseFromPoll();
    void UpdateJoypadPresence();
    void UpdateJoypadFromWiiRemote();
    void UpdateJoypadFromGamepad();
    void ClearJoypadWithoutFocus();
    void DrainMouseEvents();

    Caps oCaps;
    bool bInitialized = false;
    bool bMouseHandled = false;
    bool bKeyboardHandled = false;
    bool bKeyboardEventQueueHandled = false;
    bool bJoypadHandled = false;
    bool bVirtualMouseHandled = false;
    bool bPointerInsideWindow = false;
    TouchRecord aTouches[kTouchCount];
    uint8_t aForceFeedbackSupported[kForceFeedbackJoypadCount] = {};
    float aForceFeedbackMagnitude[kForceFeedbackJoypadCount] = {};
    uint8_t aForceFeedbackChanged[kForceFeedbackJoypadCount] = {};
    uint8_t aKeyStates[256] = {};
    Queue<KeyboardEvent> oKeyboardEvents;
    KeyboardEvent oCurrentKeyboardEvent;
    int16_t iViewportRotation = 0;
    Vector2 vMousePos;
    Vector2 vVirtualMousePos;
    uint8_t iButtonBits = 0;
    uint8_t iVirtualButtonBits = 0;
    Queue<MouseEvent> oMouseEvents;

    // The window and what was last read of it.
    void* pWindow = nullptr;
    uint16_t iWindowRectX = 0;
    uint16_t iWindowRectY = 0;
    uint16_t iWindowRectSX = 0;
    uint16_t iWindowRectSY = 0;
    bool bFocus = true;
    bool bFullScreen = false;
    Vector2 vRealMousePos;
    bool bMouseWheelEventUp = false;
    bool bMouseWheelEventDown = false;
    bool bMouseWheelUp = false;
    bool bMouseWheelDown = false;
    // Character code -> key usage (bits 0..8) and Shift (bit 9); 0xFFFF for none.
    uint16_t aCharacterTable[256];

    // Joypad 0.
    uint16_t iJoypad0ButtonStates = 0;
    Vector2 vJoypad0LeftStick;
    Vector2 vJoypad0RightStick;
    Vector3 vJoypad0Part0Axis{0.0f, 0.0f, 1.0f};
    Vector3 vJoypad0Part1Axis{0.0f, 0.0f, 1.0f};
    IRPoint aJoypad0IRPoints[kIRPointCount];
    Platform::Gamepad* pJoyPad0 = nullptr;
    GamepadElements oJoyPad0Elements;
};

} // namespace Quarrion::EngineCore
