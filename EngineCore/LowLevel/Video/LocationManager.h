#pragma once

namespace Quarrion::EngineCore
{

// The location and heading source. This platform has none: enabling either answers
// false, the last known location stays (0, 0, 0) and both headings -1.
class LocationManager
{
public:
    LocationManager() { Init(); }
    ~LocationManager() { Shutdown(); }
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    void Init() {}
    void Shutdown() {}
    // False: there is no source.
    bool EnableLocation(bool /*enable*/) { return false; }
    bool EnableHeading(bool /*enable*/) { return false; }
    // Called once per kernel frame; nothing to take.
    void Update() {}

    float GetLastKnownLocationX() const { return aLastKnownLocation[0]; }
    float GetLastKnownLocationY() const { return aLastKnownLocation[1]; }
    float GetLastKnownLocationZ() const { return aLastKnownLocation[2]; }
    float GetLastKnownHeading() const { return fLastKnownHeading; }
    float GetLastKnownTrueHeading() const { return fLastKnownTrueHeading; }
    bool IsLocationUpdatesSupported() const { return bLocationUpdatesSupported; }
    bool IsHeadingUpdatesSupported() const { return bHeadingUpdatesSupported; }
    bool IsLocationUpdatesEnabled() const { return bLocationUpdatesEnabled; }
    bool IsHeadingUpdatesEnabled() const { return bHeadingUpdatesEnabled; }

private:
    float aLastKnownLocation[3] = {0.0f, 0.0f, 0.0f};
    float fLastKnownHeading = -1.0f;
    float fLastKnownTrueHeading = -1.0f;
    bool bLocationUpdatesSupported = false;
    bool bHeadingUpdatesSupported = false;
    bool bLocationUpdatesEnabled = false;
    bool bHeadingUpdatesEnabled = false;
};

} // namespace Quarrion::EngineCore
