/*
 * Finds joypads through SDL and presents each gamepad as a list of HID-like elements that are read
 * by polling. StartJoypadSystem has to succeed first; until then the device count is 0 and Open
 * returns null. Gamepad::Open builds the element list once, and GetElementValue uses an element's
 * type and index to pick the SDL reading. Values change only as SDL updates its joysticks, which
 * UpdateJoypads does for all of them together.
 */
#include "Platform/Joypads.h"

#include "Platform/WiiRemoteController.h"

#include <SDL2/SDL.h>

#include <mutex>

namespace Quarrion::Platform
{

namespace
{
SDL_GameController* ControllerOf(void* controller)
{
    return static_cast<SDL_GameController*>(controller);
}

// A stick or trigger of SDL's range on the -128..128 range; SDL's top value 32767 is
// the full push.
int ScaleAxis(int value)
{
    // Division alone would take 32767 to 127, hence the separate case. Otherwise -32768 gives
    // -128, 16384 gives 64, and anything from -255 to 255 gives 0.
    return value >= SDL_JOYSTICK_AXIS_MAX ? 128 : value / 256;
}

struct AxisUsage
{
    SDL_GameControllerAxis eAxis;
    uint16_t iUsage;
};
// The order here is the order of the axis elements in a Gamepad's list.
constexpr AxisUsage kAxisUsages[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, kJoypadUsageX},         {SDL_CONTROLLER_AXIS_LEFTY, kJoypadUsageY},
    {SDL_CONTROLLER_AXIS_RIGHTX, kJoypadUsageZ},        {SDL_CONTROLLER_AXIS_RIGHTY, kJoypadUsageRz},
    {SDL_CONTROLLER_AXIS_TRIGGERLEFT, kJoypadUsageRx},  {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, kJoypadUsageRy},
};
} // namespace

bool StartJoypadSystem()
{
    static bool started = false;
    static std::once_flag once;
    // Runs a single time even if it fails: later calls return the same false without trying again.
    std::call_once(once, [] {
        // Hints are set before the subsystems start, because SDL's joystick drivers consult them
        // while starting.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_WII, "1");
        // The input device decides by the window's focus itself; SDL would otherwise
        // freeze the readings whenever no window of its own has the keyboard.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0)
            return;
        // With these events off, SDL's event loop no longer refreshes the joysticks, so the
        // readings depend on UpdateJoypads.
        SDL_JoystickEventState(SDL_IGNORE);
        SDL_GameControllerEventState(SDL_IGNORE);
        started = true;
    });
    return started;
}

void UpdateJoypads()
{
    if (SDL_WasInit(SDL_INIT_JOYSTICK))
        SDL_JoystickUpdate();
}

int GetJoypadDeviceCount()
{
    return SDL_WasInit(SDL_INIT_JOYSTICK) ? SDL_NumJoysticks() : 0;
}

bool IsJoypadDeviceGamepad(int device)
{
    // The range test comes before the SDL calls, so a negative index, or one left over from an
    // unplugged joypad and now past the end, is simply no gamepad.
    return device >= 0 && device < GetJoypadDeviceCount() && SDL_IsGameController(device) &&
           !WiiRemoteController::IsWiiRemoteIds(SDL_JoystickGetDeviceVendor(device),
                                                SDL_JoystickGetDeviceProduct(device));
}

Gamepad* Gamepad::Open(int device)
{
    if (!IsJoypadDeviceGamepad(device))
        return nullptr;
    SDL_GameController* controller = SDL_GameControllerOpen(device);
    if (!controller)
        return nullptr;
    auto* gamepad = new Gamepad();
    gamepad->pController = controller;
    for (const AxisUsage& axis : kAxisUsages)
    {
        // An axis the layout does not bind gets no element, so iAxisCount can be below the table's
        // size.
        if (SDL_GameControllerGetBindForAxis(controller, axis.eAxis).bindType == SDL_CONTROLLER_BINDTYPE_NONE)
            continue;
        gamepad->aElements.push_back({JoypadElementType::kAxis, kJoypadUsagePageGenericDesktop, axis.iUsage, axis.eAxis});
        ++gamepad->iAxisCount;
    }
    // Hats and buttons come from the underlying joystick, not the layout, so their indices must be
    // read back through the same joystick.
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    for (int i = 0; i < SDL_JoystickNumHats(joystick); ++i)
        gamepad->aElements.push_back(
            {JoypadElementType::kHatSwitch, kJoypadUsagePageGenericDesktop, kJoypadUsageHatSwitch, i});
    gamepad->iButtonCount = SDL_JoystickNumButtons(joystick);
    // Button usages count from 1 and SDL's indices from 0: the first button has usage 1 and iIndex
    // 0.
    for (int i = 0; i < gamepad->iButtonCount; ++i)
        gamepad->aElements.push_back(
            {JoypadElementType::kButton, kJoypadUsagePageButton, static_cast<uint16_t>(i + 1), i});
    return gamepad;
}

void Gamepad::Close(Gamepad* gamepad)
{
    if (!gamepad)
        return;
    SDL_GameControllerClose(ControllerOf(gamepad->pController));
    delete gamepad;
}

bool Gamepad::IsAttached() const
{
    return SDL_GameControllerGetAttached(ControllerOf(pController)) == SDL_TRUE;
}

int Gamepad::GetElementValue(const JoypadElement& element) const
{
    SDL_GameController* controller = ControllerOf(pController);
    if (!IsAttached())
        return 0;
    switch (element.eType)
    {
    case JoypadElementType::kAxis:
    {
        int value = ScaleAxis(SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(element.iIndex)));
        // Rz thus runs from 0 to 256 with rest at 128. Ry is a trigger, which SDL reports from 0
        // upward, so it runs from 128 to 256.
        return element.iUsage == kJoypadUsageRz || element.iUsage == kJoypadUsageRy ? value + 128 : value;
    }
    case JoypadElementType::kHatSwitch:
        // A hat reads as SDL's direction bits, up 1, right 2, down 4 and left 8, so up and right
        // together give 3.
        return SDL_JoystickGetHat(SDL_GameControllerGetJoystick(controller), element.iIndex);
    case JoypadElementType::kButton:
        return SDL_JoystickGetButton(SDL_GameControllerGetJoystick(controller), element.iIndex);
    }
    return 0;
}

} // namespace Quarrion::Platform
