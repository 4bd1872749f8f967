#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// The input device (keyboard, mouse, joypads). Input does not reach the engine yet:
// the device exists from the kernel's start-up to its take-down, gathers no events
// and keeps only what the host tells it: the viewport rotation that maps input
// coordinates, the window and rectangle to read input in, the focus, which kinds of
// input are handled, the key states a host sets and the virtual mouse switch. The
// host initialises it once it has a window.
class INPDevice
{
public:
    // Key codes (the input script package's kKey* values).
    enum Key : uint8_t
    {
        kKeyEscape = 34,
        kKeyReturn = 35,
        kKeySpace = 36,
        // Keys without a code of their own.
        kKeyOther = 255,
    };

    INPDevice();
    ~INPDevice();
    INPDevice(const INPDevice&) = delete;
    INPDevice& operator=(const INPDevice&) = delete;

    // Takes the input events gathered since the last frame into the device's state
    // (there are none yet).
    void Update();

    // Marks the device initialised (there is no back end to open yet). True.
    bool Init();
    bool IsInitialized() const { return bInitialized; }
    // The window whose events are read, and the rectangle within it (all 0 while the
    // window is in full screen).
    void SetWindow(void* window);
    void* GetWindow() const { return pWindow; }
    void SetWindowRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
    uint16_t GetWindowX() const { return iWindowX; }
    uint16_t GetWindowY() const { return iWindowY; }
    uint16_t GetWindowWidth() const { return iWindowWidth; }
    uint16_t GetWindowHeight() const { return iWindowHeight; }
    void SetFocus(bool focus);
    bool HasFocus() const { return bFocus; }
    void EnableMouseHandling(bool enable) { bMouseHandling = enable; }
    void EnableKeyboardHandling(bool enable) { bKeyboardHandling = enable; }
    void EnableJoypadHandling(bool enable) { bJoypadHandling = enable; }
    bool IsMouseHandlingEnabled() const { return bMouseHandling; }
    bool IsKeyboardHandlingEnabled() const { return bKeyboardHandling; }
    bool IsJoypadHandlingEnabled() const { return bJoypadHandling; }
    // The key's state: false while keyboard handling is off.
    bool IsKeyDown(Key key) const { return bKeyboardHandling && aKeyStates[key] != 0; }
    // Sets a key's state, as the window's key events do; open to hosts.
    void ExternalSetKeyState(Key key, bool down) { aKeyStates[key] = down ? 1 : 0; }
    // Clears every key state. True.
    bool Reset();

    // The pointer counts as inside the window while the virtual mouse is on; nothing
    // polls the real pointer yet, so it is otherwise outside.
    bool IsMousePosInsideWindow() const { return bVirtualMouseHandling || bPointerInsideWindow; }
    bool EnableVirtualMouseHandling()
    {
        bVirtualMouseHandling = true;
        return true;
    }
    void DisableVirtualMouseHandling() { bVirtualMouseHandling = false; }
    bool IsVirtualMouseHandled() const { return bVirtualMouseHandling; }
    // Sets or clears a button (0 left, 1 right, 2 middle, up to 7) of the virtual mouse.
    void SetVirtualMouseButtonState(uint8_t button, bool down)
    {
        if (button > 7)
            return;
        uint8_t bit = static_cast<uint8_t>(1u << button);
        iVirtualButtons = down ? static_cast<uint8_t>(iVirtualButtons | bit) : static_cast<uint8_t>(iVirtualButtons & ~bit);
    }
    // The virtual mouse's right button while it is on; the real buttons are not read
    // yet.
    bool IsMouseRButtonDown() const { return bVirtualMouseHandling && (iVirtualButtons & 0x2) != 0; }

    // Stores the rotation, in degrees, used to map input coordinates.
    void SetViewportRotation(int16_t degrees);
    int16_t GetViewportRotation() const { return iViewportRotation; }

private:
    int16_t iViewportRotation = 0;
    bool bInitialized = false;
    bool bFocus = false;
    bool bMouseHandling = false;
    bool bKeyboardHandling = false;
    bool bJoypadHandling = false;
    bool bVirtualMouseHandling = false;
    bool bPointerInsideWindow = false;
    uint8_t iVirtualButtons = 0;
    uint8_t aKeyStates[256] = {};
    void* pWindow = nullptr;
    uint16_t iWindowX = 0;
    uint16_t iWindowY = 0;
    uint16_t iWindowWidth = 0;
    uint16_t iWindowHeight = 0;
};

} // namespace Quarrion::EngineCore
