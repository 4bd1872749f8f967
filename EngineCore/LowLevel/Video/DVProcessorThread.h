#pragma once

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

#include <atomic>
#include <cstdint>

namespace Quarrion::EngineCore
{

// The image-analysis worker: named zones over the camera image, each with up to five
// trackers (types 1..5) whose results scripts read once they are ready. At most once
// a second it copies new zones into a cache of its own, analyses the camera's latest
// frame over them and copies the results back. This platform has no capture, so
// every pass ends before the analysis.
//
// Every zone operation takes the zone lock; the analysis runs on the cache without
// it. A name that is not a zone is ignored (false).
class DVProcessorThread : public Thread
{
public:
    // One named zone. Each tracker type t (1..5) has bit 1 << t in the four masks.
    struct Zone
    {
        Vector2 vFirst;
        Vector2 vSecond;
        uint8_t iEnabledMask = 0;
        uint8_t iStartedMask = 0;
        uint8_t iPausedMask = 0;
        uint8_t iReadyMask = 0;
        Vector3 vResult1;
        float fResult2 = 0.0f;
        Vector2 vResult3;
        Vector4 vResult4;
        Vector3 vResult5;
    };

    DVProcessorThread();
    // Asks the loop to stop, waits until it has, and removes every zone.
    ~DVProcessorThread() override;

    // Asks the loop to stop; it ends within one of its sleep steps.
    void Stop() { bStopRequested = true; }
    void Pause(bool pause) { bPaused = pause; }
    bool IsPaused() const { return bPaused; }

    // False when the name is a zone already.
    bool AddZone(const String& name, const Vector2& first, const Vector2& second);
    void RemoveZone(const String& name);
    void RemoveAllZones();
    uint32_t GetZoneCount();
    // A copy of the zone; false when there is none of that name.
    bool GetZone(const String& name, Zone& zone);

    // Enables the tracker with its state and result cleared; false in every case.
    bool AddZoneTracker(const String& name, uint8_t type);
    void RemoveZoneTracker(const String& name, uint8_t type);
    // Sets the started bit; true whatever the name.
    bool StartZoneTracker(const String& name, uint8_t type);
    void PauseZoneTracker(const String& name, uint8_t type);
    void ResumeZoneTracker(const String& name, uint8_t type);
    void StopZoneTracker(const String& name, uint8_t type);
    bool IsZoneTrackerReady(const String& name, uint8_t type);
    bool IsZoneTrackerStarted(const String& name, uint8_t type);
    bool IsZoneTrackerPaused(const String& name, uint8_t type);
    // The result of a ready tracker; false for a type of another result shape (f32:
    // 2; Vector2: 3; Vector3: 1 and 5; Vector4: 4) or when it is not ready.
    bool GetZoneTrackerValue(const String& name, uint8_t type, float& result);
    bool GetZoneTrackerValue(const String& name, uint8_t type, Vector2& result);
    bool GetZoneTrackerValue(const String& name, uint8_t type, Vector3& result);
    bool GetZoneTrackerValue(const String& name, uint8_t type, Vector4& result);

protected:
    int Run() override;

private:
    using ZoneTable = StringHashTable<Zone>;

    // The analysis of one frame; there is none on this platform.
    void RunOneFrame(uint16_t /*width*/, uint16_t /*height*/, const uint8_t* /*pixels*/, ZoneTable& /*zones*/) {}
    // One pass of the loop: new zones into the cache, then the analysis of the
    // latest frame when there is a capture; false when the pass stopped early.
    bool RunOnePass(ZoneTable& cache, Buffer& pixels);
    void UpdateCacheFromZones(ZoneTable& cache);
    void UpdateZonesFromCache(const ZoneTable& cache);
    // Waits a second, waking early when asked to stop.
    void SleepOneSecond() const;
    static void ClearResult(Zone& zone, uint8_t type);
    // Runs the change on the named zone under the lock; false without that zone.
    template <typename Change>
    bool ChangeZone(const String& name, Change change);
    // Copies a ready tracker's result; false when it is not ready or there is no zone.
    template <typename Result>
    bool ReadZoneResult(const String& name, uint8_t type, Result Zone::*member, Result& result);

    std::atomic<bool> bStopRequested{false};
    std::atomic<bool> bPaused{false};
    float fAnalysisInterval = 0.15f;
    Timer oTimer;
    Thread::Mutex oZonesMutex;
    ZoneTable hZones;
};

} // namespace Quarrion::EngineCore
