#pragma once

namespace Quarrion::EngineCore
{

// The sound device. Sound does not reach the engine yet: the device is constructed
// by the kernel, never initialised, and shut down and destroyed at take-down.
class SNDDevice
{
public:
    SNDDevice();
    ~SNDDevice();
    SNDDevice(const SNDDevice&) = delete;
    SNDDevice& operator=(const SNDDevice&) = delete;

    // Shuts the back end down; the object stays until it is destroyed. True.
    bool Shutdown();
    // Stops recording and every playing channel (there are none yet).
    void Reset();
};

} // namespace Quarrion::EngineCore
