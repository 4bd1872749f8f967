/*
 * Opens one Wii Remote through SDL's game controller interface and answers button, stick,
 * accelerometer and vibration requests from it. The constructor starts the joypad system and tries
 * Discover; until a remote is taken, Update tries again, and afterwards it watches for the
 * remote's loss and renews the vibration. The open handle in pController is the state the rest
 * depends on: the queries check it first and give false or zero without an attached remote.
 * Acceleration can be read only while the matching sensor is switched on, which
 * SetMotionSensorsEnabled does for remote and Nunchuk together.
 */
#include "Platform/WiiRemoteController.h"

#include "Platform/Joypads.h"

#include <SDL2/SDL.h>

namespace Quarrion::Platform
{

namespace
{
constexpr uint16_t kNintendoVendor = 0x057E;
constexpr uint16_t kWiiRemoteProduct = 0x0306;
constexpr uint16_t kWiiRemotePlusProduct = 0x0330;
// SDL renews a running vibration for at most this long; the controller asks again
// every frame while the motor should run.
constexpr Uint32 kVibrationMilliseconds = 1000;
// Half of the axis maximum 32767, rounded down to 16383: the trigger counts as pressed from 16384
// on.
constexpr Sint16 kNunchukZThreshold = SDL_JOYSTICK_AXIS_MAX / 2;

SDL_GameController* RemoteControllerOf(void* controller)
{
    return static_cast<SDL_GameController*>(controller);
}

// The remote's buttons in SDL's controller layout: the Nunchuk's Z is its trigger, C
// its shoulder button.
constexpr SDL_GameControllerButton kButtonLayout[WiiRemoteController::kButtonCount] = {
    SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_GUIDE,
    SDL_CONTROLLER_BUTTON_START,     SDL_CONTROLLER_BUTTON_DPAD_UP,    SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
};
} // namespace

WiiRemoteController::WiiRemoteController()
{
    // Must come before Discover, which goes through the joypad devices.
    StartJoypadSystem();
    Discover();
}

WiiRemoteController::~WiiRemoteController()
{
    SDL_GameController* controller = RemoteControllerOf(pController);
    if (!controller)
        return;
    // The handle is invalid once closed, so sensors and motor are switched off first. After a
    // disconnect Update has already closed it and left pController null, and none of this runs.
    SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_FALSE);
    SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL_L, SDL_FALSE);
    if (bVibrating)
        SDL_GameControllerRumble(controller, 0, 0, 0);
    SDL_GameControllerClose(controller);
}

bool WiiRemoteController::IsWiiRemoteIds(uint16_t vendor, uint16_t product)
{
    return vendor == kNintendoVendor && (product == kWiiRemoteProduct || product == kWiiRemotePlusProduct);
}

void WiiRemoteController::Discover()
{
    if (pController || bDiscoveryEnded)
        return;
    for (int device = 0; device < GetJoypadDeviceCount(); ++device)
    {
        // The ids are read by device index, so other controllers are passed over without being
        // opened.
        if (!IsWiiRemoteIds(SDL_JoystickGetDeviceVendor(device), SDL_JoystickGetDeviceProduct(device)) ||
            !SDL_IsGameController(device))
            continue;
        SDL_GameController* controller = SDL_GameControllerOpen(device);
        // A remote that cannot be opened does not end the search: later devices are tried now, and
        // this one again at the next Update.
        if (!controller)
            continue;
        pController = controller;
        // Player index 0 lights LED 1 alone.
        SDL_GameControllerSetPlayerIndex(controller, 0);
        return;
    }
}

void WiiRemoteController::Update()
{
    SDL_GameController* controller = RemoteControllerOf(pController);
    if (controller && !SDL_GameControllerGetAttached(controller))
    {
        // The handle of a lost remote is closed here and cleared, so the destructor does not close
        // it twice. bDiscoveryEnded then makes every later Discover return at once.
        SDL_GameControllerClose(controller);
        pController = nullptr;
        bDiscoveryEnded = true;
        bVibrating = false;
        return;
    }
    if (!controller)
    {
        Discover();
        return;
    }
    // Each call starts the 1000 ms anew, so the motor runs without a gap while Update comes every
    // frame and stops by itself within a second if the calls cease.
    if (bVibrating)
        SDL_GameControllerRumble(controller, 0xFFFF, 0xFFFF, kVibrationMilliseconds);
}

bool WiiRemoteController::IsWiiRemoteAvailable() const
{
    // Asking SDL as well as the pointer covers the time between a disconnect and the Update that
    // notices it.
    return pController && SDL_GameControllerGetAttached(RemoteControllerOf(pController));
}

bool WiiRemoteController::IsWiiRemoteButtonPressed(int button) const
{
    // The range check keeps the index inside kButtonLayout.
    if (!IsWiiRemoteAvailable() || button < 0 || button >= kButtonCount)
        return false;
    SDL_GameController* controller = RemoteControllerOf(pController);
    // Z arrives as an analog axis, so it is compared with a threshold; its entry in kButtonLayout
    // is only a placeholder that is never looked up.
    if (button == kButtonNunchukZ)
        return SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kNunchukZThreshold;
    return SDL_GameControllerGetButton(controller, kButtonLayout[button]) != 0;
}

bool WiiRemoteController::IsMotionSensorsEnabled() const
{
    return IsWiiRemoteAvailable() && SDL_GameControllerIsSensorEnabled(RemoteControllerOf(pController), SDL_SENSOR_ACCEL);
}

void WiiRemoteController::SetMotionSensorsEnabled(bool on)
{
    if (!IsWiiRemoteAvailable())
        return;
    SDL_GameController* controller = RemoteControllerOf(pController);
    SDL_bool enable = on ? SDL_TRUE : SDL_FALSE;
    // Each sensor is switched only if the controller reports having it, so a remote without a
    // Nunchuk still gets its own.
    if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL))
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, enable);
    if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL_L))
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL_L, enable);
}

void WiiRemoteController::SetForceFeedbackEnabled(bool on)
{
    if (!IsWiiRemoteAvailable())
        return;
    // Remembered for Update, which renews the vibration; without an attached remote the request is
    // dropped, not kept for later.
    bVibrating = on;
    if (on)
        SDL_GameControllerRumble(RemoteControllerOf(pController), 0xFFFF, 0xFFFF, kVibrationMilliseconds);
    else
        SDL_GameControllerRumble(RemoteControllerOf(pController), 0, 0, 0);
}

// Flat and still, SDL reads (0, 9.80665, 0) and the result is (0, 0, 1). The two arrays must not
// be the same: acceleration[1] is written before sensor[1] is read.
void WiiRemoteController::AccelerationFromSensor(const float sensor[3], float acceleration[3])
{
    acceleration[0] = sensor[0] / SDL_STANDARD_GRAVITY;
    acceleration[1] = -sensor[2] / SDL_STANDARD_GRAVITY;
    acceleration[2] = sensor[1] / SDL_STANDARD_GRAVITY;
}

bool WiiRemoteController::GetWiiRemoteAcceleration(float acceleration[3]) const
{
    float sensor[3];
    if (!IsMotionSensorsEnabled() ||
        SDL_GameControllerGetSensorData(RemoteControllerOf(pController), SDL_SENSOR_ACCEL, sensor, 3) != 0)
        return false;
    AccelerationFromSensor(sensor, acceleration);
    return true;
}

void WiiRemoteController::GetWiiRemoteNunchukAxis(float& x, float& y) const
{
    // Set first, so the caller gets a centred stick even when no remote is attached.
    x = 0.0f;
    y = 0.0f;
    if (!IsWiiRemoteAvailable())
        return;
    SDL_GameController* controller = RemoteControllerOf(pController);
    x = static_cast<float>(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX)) / SDL_JOYSTICK_AXIS_MAX;
    // SDL's y axis grows downward, hence the sign: a raw -32767, stick fully up, becomes 1.0.
    y = -static_cast<float>(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY)) / SDL_JOYSTICK_AXIS_MAX;
}

bool WiiRemoteController::GetWiiRemoteNunchukAcceleration(float acceleration[3]) const
{
    float sensor[3];
    // Checks the Nunchuk's own sensor, so this can fail while the remote's reading succeeds;
    // acceleration is then left unchanged.
    if (!IsWiiRemoteAvailable() ||
        !SDL_GameControllerIsSensorEnabled(RemoteControllerOf(pController), SDL_SENSOR_ACCEL_L) ||
        SDL_GameControllerGetSensorData(RemoteControllerOf(pController), SDL_SENSOR_ACCEL_L, sensor, 3) != 0)
        return false;
    AccelerationFromSensor(sensor, acceleration);
    return true;
}

} // namespace Quarrion::Platform
