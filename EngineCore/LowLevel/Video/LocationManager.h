#pragma once

namespace Quarrion::EngineCore
{

// The location service. There is no location source on this platform: the manager
// exists from the kernel's start-up to its take-down and its per-frame update has
// nothing to do.
class LocationManager
{
public:
    LocationManager();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // Called once per kernel frame.
    void Update();
};

} // namespace Quarrion::EngineCore
