#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// The input device (keyboard, mouse, joypads). Input does not reach the engine yet:
// the device exists from the kernel's start-up to its take-down, gathers no events
// and keeps only the viewport rotation that maps input coordinates.
class INPDevice
{
public:
    INPDevice();
    ~INPDevice();
    INPDevice(const INPDevice&) = delete;
    INPDevice& operator=(const INPDevice&) = delete;

    // Takes the input events gathered since the last frame into the device's state
    // (there are none yet).
    void Update();
    // Stores the rotation, in degrees, used to map input coordinates.
    void SetViewportRotation(int16_t degrees);
    int16_t GetViewportRotation() const { return iViewportRotation; }

private:
    int16_t iViewportRotation = 0;
};

} // namespace Quarrion::EngineCore
