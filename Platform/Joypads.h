#pragma once

#include <cstdint>
#include <vector>

namespace Quarrion::Platform
{

// The joypads of the machine, through SDL's joystick and game-controller systems.
// Main thread only.

// HID usage pages and Generic Desktop usages by which joypad elements are known.
enum JoypadUsage : uint16_t
{
    kJoypadUsagePageGenericDesktop = 0x01,
    kJoypadUsagePageButton = 0x09,
    kJoypadUsageGamePad = 0x05,
    kJoypadUsageX = 0x30,
    kJoypadUsageY = 0x31,
    kJoypadUsageZ = 0x32,
    kJoypadUsageRx = 0x33,
    kJoypadUsageRy = 0x34,
    kJoypadUsageRz = 0x35,
    kJoypadUsageSlider = 0x36,
    kJoypadUsageHatSwitch = 0x39,
};

enum class JoypadElementType
{
    kAxis,
    kButton,
    kHatSwitch,
};

struct JoypadElement
{
    JoypadElementType eType = JoypadElementType::kAxis;
    uint16_t iUsagePage = 0;
    uint16_t iUsage = 0;
    // The SDL axis, button or hat the element reads.
    int iIndex = 0;
};

// Starts SDL's joystick, game-controller and sensor systems once per process, with
// the Wii Remote's HIDAPI driver on; false when they cannot start. Joypad events are
// not queued: the joypads are read by polling.
bool StartJoypadSystem();
// Reads every open joypad's new state and notices joypads plugged in or out; the
// input device calls it once a frame.
void UpdateJoypads();
// The joypads connected now; 0 when the system is not started.
int GetJoypadDeviceCount();
// SDL knows a game-controller layout for the joypad, and it is not a Wii Remote
// (which has its own controller, Platform/WiiRemoteController.h).
bool IsJoypadDeviceGamepad(int device);

// An open gamepad, read through its game-controller layout: the left stick is X and
// Y, the right stick Z and Rz, the triggers Rx and Ry; the buttons are the joystick's
// in SDL's order. Values are those of a HID gamepad whose axes span -128..128: SDL's
// -32768..32767 divided by 256 (32767 reads as 128, the full push); Rz and Ry, which
// the input device reads shifted by one range, rest at 128, so that a resting stick
// reads 0 there as well.
class Gamepad
{
public:
    // Null when the device cannot be opened.
    static Gamepad* Open(int device);
    static void Close(Gamepad* gamepad);

    // Still plugged in.
    bool IsAttached() const;
    int GetInputCount() const { return static_cast<int>(aElements.size()); }
    int GetAxisCount() const { return iAxisCount; }
    int GetButtonCount() const { return iButtonCount; }
    // The input elements in order: axes, hat switches, then buttons.
    const std::vector<JoypadElement>& GetElements() const { return aElements; }
    // The element's current value (0 or 1 for a button); 0 when detached.
    int GetElementValue(const JoypadElement& element) const;

private:
    Gamepad() = default;
    ~Gamepad() = default;

    void* pController = nullptr;
    int iAxisCount = 0;
    int iButtonCount = 0;
    std::vector<JoypadElement> aElements;
};

} // namespace Quarrion::Platform
