#pragma once

namespace Quarrion::EngineCore
{

// The input device (keyboard, mouse, joypads). Input does not reach the engine yet:
// the device exists from the kernel's start-up to its take-down and holds no state.
class INPDevice
{
public:
    INPDevice();
    ~INPDevice();
    INPDevice(const INPDevice&) = delete;
    INPDevice& operator=(const INPDevice&) = delete;
};

} // namespace Quarrion::EngineCore
