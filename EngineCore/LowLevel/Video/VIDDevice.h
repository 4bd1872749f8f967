#pragma once

namespace Quarrion::EngineCore
{

// The video capture device. There is no capture back end on this platform; the
// device exists from the kernel's start-up to its take-down and captures nothing.
class VIDDevice
{
public:
    VIDDevice();
    ~VIDDevice();
    VIDDevice(const VIDDevice&) = delete;
    VIDDevice& operator=(const VIDDevice&) = delete;

    // Shuts the back end down; the object stays until it is destroyed. True.
    bool Shutdown();
};

} // namespace Quarrion::EngineCore
