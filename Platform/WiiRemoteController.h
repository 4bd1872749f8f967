#pragma once

#include <cstdint>

namespace Quarrion::Platform
{

// The Wii Remote, with its Nunchuk, through SDL's HIDAPI driver (vendor 057E,
// products 0306 and 0330). The controller takes the first remote it finds and keeps
// it; once that remote disconnects it looks for no other during the run. It lights
// LED 1 (player index 0) on the remote it takes. The driver gives no infrared camera:
// the camera never switches on. Main thread only.
class WiiRemoteController
{
public:
    // The remote's buttons, in the order of the input script package's constants.
    enum Button
    {
        kButtonA,
        kButtonB,
        kButtonOne,
        kButtonTwo,
        kButtonMinus,
        kButtonHome,
        kButtonPlus,
        kButtonUp,
        kButtonDown,
        kButtonLeft,
        kButtonRight,
        kButtonNunchukZ,
        kButtonNunchukC,
        kButtonCount
    };

    // Starts the joypad system and looks for a remote.
    WiiRemoteController();
    // Switches the remote's sensors and vibration off and lets it go.
    ~WiiRemoteController();
    WiiRemoteController(const WiiRemoteController&) = delete;
    WiiRemoteController& operator=(const WiiRemoteController&) = delete;

    // Takes a remote found since the last call, drops one that disconnected and keeps
    // a running vibration going; once a frame.
    void Update();
    bool IsWiiRemoteAvailable() const;
    bool IsWiiRemoteButtonPressed(int button) const;
    bool IsMotionSensorsEnabled() const;
    bool IsIRSensorsEnabled() const { return false; }
    void SetMotionSensorsEnabled(bool on);
    // The driver has no camera: nothing happens.
    void SetIRSensorsEnabled(bool /*on*/) {}
    void SetForceFeedbackEnabled(bool on);
    // The remote's acceleration, 1.0 per g along its own axes; false when the remote
    // has no accelerometer reading.
    bool GetWiiRemoteAcceleration(float acceleration[3]) const;
    // The Nunchuk's stick, -1..1 with y up; (0, 0) without a Nunchuk.
    void GetWiiRemoteNunchukAxis(float& x, float& y) const;
    // The Nunchuk's acceleration as the remote's; false without a reading.
    bool GetWiiRemoteNunchukAcceleration(float acceleration[3]) const;

    // Whether the ids are those of a Wii Remote.
    static bool IsWiiRemoteIds(uint16_t vendor, uint16_t product);
    // SDL's accelerometer reading (m/s^2; x right, y up, z toward the player, for a
    // remote lying flat with its buttons up and pointing away) turned to the remote's
    // axes (x right, y forward, z up) at 1.0 per g: (0, 0, 1) flat and still.
    static void AccelerationFromSensor(const float sensor[3], float acceleration[3]);

private:
    void Discover();

    void* pController = nullptr;
    bool bDiscoveryEnded = false;
    bool bVibrating = false;
};

} // namespace Quarrion::Platform
