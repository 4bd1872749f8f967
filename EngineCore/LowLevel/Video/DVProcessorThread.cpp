/*
 * Keeps named zones with tracker masks and results, and runs a worker loop that analyses camera
 * frames over them. Callers change and read hZones under oZonesMutex; the worker copies zones new
 * to it into a cache local to Run, fills a pixel buffer from the video device, hands both to the
 * frame analysis and merges the results back. Two atomic flags carry stop and pause requests to
 * the loop.
 */
#include "EngineCore/LowLevel/Video/DVProcessorThread.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <unistd.h>

namespace Quarrion::EngineCore
{

namespace
{
// The loop sleeps a second between passes, in steps short enough that a stop request
// is seen at once.
constexpr useconds_t kAnalysisSleepStepMicroseconds = 10000;
constexpr int kAnalysisSleepSteps = 100;
constexpr useconds_t kAnalysisStopStepMicroseconds = 10000;

// A type of 8 or more yields 0, a mask that tests false and changes nothing when set or cleared,
// so callers need no range check. Type 3 gives 1 << 3 = 8.
uint8_t TrackerBit(uint8_t type)
{
    return type < 8 ? static_cast<uint8_t>(1u << type) : 0;
}
} // namespace

DVProcessorThread::DVProcessorThread()
{
    SetName("DVProcessorThread");
}

DVProcessorThread::~DVProcessorThread()
{
    // The worker uses members of this object, so it must have left Run before they are destroyed.
    // The flag goes up first, or the wait would not end.
    bStopRequested = true;
    while (IsRunning())
        usleep(kAnalysisStopStepMicroseconds);
    RemoveAllZones();
}

// The zone pointer is good only under the lock, since another thread may remove the entry, so the
// change runs in here instead of the pointer being returned.
template <typename Change>
bool DVProcessorThread::ChangeZone(const String& name, Change change)
{
    oZonesMutex.Lock();
    Zone* zone = hZones.Get(name);
    bool result = zone ? change(*zone) : false;
    oZonesMutex.Unlock();
    return result;
}

bool DVProcessorThread::AddZone(const String& name, const Vector2& first, const Vector2& second)
{
    Zone zone;
    zone.vFirst = first;
    zone.vSecond = second;
    oZonesMutex.Lock();
    bool added = hZones.Add(name, zone);
    oZonesMutex.Unlock();
    return added;
}

void DVProcessorThread::RemoveZone(const String& name)
{
    oZonesMutex.Lock();
    hZones.Remove(name);
    oZonesMutex.Unlock();
}

void DVProcessorThread::RemoveAllZones()
{
    oZonesMutex.Lock();
    hZones.RemoveAll(true);
    oZonesMutex.Unlock();
}

uint32_t DVProcessorThread::GetZoneCount()
{
    oZonesMutex.Lock();
    uint32_t count = hZones.GetCount();
    oZonesMutex.Unlock();
    return count;
}

bool DVProcessorThread::GetZone(const String& name, Zone& zone)
{
    return ChangeZone(name, [&zone](Zone& found) {
        zone = found;
        return true;
    });
}

void DVProcessorThread::ClearResult(Zone& zone, uint8_t type)
{
    switch (type)
    {
    case 1: zone.vResult1 = {}; break;
    case 2: zone.fResult2 = 0.0f; break;
    case 3: zone.vResult3 = {}; break;
    case 4: zone.vResult4 = {}; break;
    case 5: zone.vResult5 = {}; break;
    default: break;
    }
}

bool DVProcessorThread::AddZoneTracker(const String& name, uint8_t type)
{
    uint8_t bit = TrackerBit(type);
    ChangeZone(name, [bit, type](Zone& zone) {
        // A tracker that is already enabled keeps its state and result; only a newly enabled one
        // starts out cleared.
        if (zone.iEnabledMask & bit)
            return false;
        zone.iEnabledMask |= bit;
        zone.iStartedMask &= static_cast<uint8_t>(~bit);
        zone.iPausedMask &= static_cast<uint8_t>(~bit);
        zone.iReadyMask &= static_cast<uint8_t>(~bit);
        ClearResult(zone, type);
        return false;
    });
    return false;
}

void DVProcessorThread::RemoveZoneTracker(const String& name, uint8_t type)
{
    uint8_t bit = TrackerBit(type);
    ChangeZone(name, [bit, type](Zone& zone) {
        if (!(zone.iEnabledMask & bit))
            return false;
        uint8_t keep = static_cast<uint8_t>(~bit);
        zone.iEnabledMask &= keep;
        zone.iStartedMask &= keep;
        zone.iPausedMask &= keep;
        zone.iReadyMask &= keep;
        ClearResult(zone, type);
        return true;
    });
}

bool DVProcessorThread::StartZoneTracker(const String& name, uint8_t type)
{
    uint8_t bit = TrackerBit(type);
    ChangeZone(name, [bit](Zone& zone) {
        // Adding a tracker clears this bit when it newly enables it, so a start lasts only when it
        // comes after the add.
        zone.iStartedMask |= bit;
        return true;
    });
    return true;
}

void DVProcessorThread::PauseZoneTracker(const String& name, uint8_t type)
{
    uint8_t bit = TrackerBit(type);
    ChangeZone(name, [bit](Zone& zone) {
        zone.iPausedMask |= bit;
        return true;
    });
}

void DVProcessorThread::ResumeZoneTracker(const String& name, uint8_t type)
{
    uint8_t bit = TrackerBit(type);
    ChangeZone(name, [bit](Zone& zone) {
        zone.iPausedMask &= static_cast<uint8_t>(~bit);
        return true;
    });
}

void DVProcessorThread::StopZoneTracker(const String& name, uint8_t type)
{
    uint8_t bit = TrackerBit(type);
    ChangeZone(name, [bit](Zone& zone) {
        zone.iStartedMask &= static_cast<uint8_t>(~bit);
        // A stop also ends a pause, so the next start does not come up paused. The ready bit and
        // the result stay readable.
        zone.iPausedMask &= static_cast<uint8_t>(~bit);
        return true;
    });
}

bool DVProcessorThread::IsZoneTrackerReady(const String& name, uint8_t type)
{
    uint8_t bit = TrackerBit(type);
    return ChangeZone(name, [bit](Zone& zone) { return (zone.iReadyMask & bit) != 0; });
}

bool DVProcessorThread::IsZoneTrackerStarted(const String& name, uint8_t type)
{
    uint8_t bit = TrackerBit(type);
    return ChangeZone(name, [bit](Zone& zone) { return (zone.iStartedMask & bit) != 0; });
}

bool DVProcessorThread::IsZoneTrackerPaused(const String& name, uint8_t type)
{
    uint8_t bit = TrackerBit(type);
    return ChangeZone(name, [bit](Zone& zone) { return (zone.iPausedMask & bit) != 0; });
}

// The ready test and the copy happen under one lock, so the result cannot change between them. The
// member pointer picks the field, and the caller's result is untouched on false.
template <typename Result>
bool DVProcessorThread::ReadZoneResult(const String& name, uint8_t type, Result Zone::*member, Result& result)
{
    uint8_t bit = TrackerBit(type);
    return ChangeZone(name, [bit, member, &result](Zone& zone) {
        if (!(zone.iReadyMask & bit))
            return false;
        result = zone.*member;
        return true;
    });
}

bool DVProcessorThread::GetZoneTrackerValue(const String& name, uint8_t type, float& result)
{
    return type == 2 && ReadZoneResult(name, type, &Zone::fResult2, result);
}

bool DVProcessorThread::GetZoneTrackerValue(const String& name, uint8_t type, Vector2& result)
{
    return type == 3 && ReadZoneResult(name, type, &Zone::vResult3, result);
}

bool DVProcessorThread::GetZoneTrackerValue(const String& name, uint8_t type, Vector3& result)
{
    // Types 1 and 5 share the Vector3 shape, so the type also selects the field; the test in front
    // keeps other types from reaching vResult5.
    return (type == 1 || type == 5) && ReadZoneResult(name, type, type == 1 ? &Zone::vResult1 : &Zone::vResult5, result);
}

bool DVProcessorThread::GetZoneTrackerValue(const String& name, uint8_t type, Vector4& result)
{
    return type == 4 && ReadZoneResult(name, type, &Zone::vResult4, result);
}

void DVProcessorThread::UpdateCacheFromZones(ZoneTable& cache)
{
    oZonesMutex.Lock();
    // A zone already in the cache is not copied again, so its entry keeps what earlier passes
    // stored.
    for (uint32_t i = 0; i < hZones.GetCount(); ++i)
        if (!cache.Get(*hZones.GetKeyAt(i)))
            cache.Add(*hZones.GetKeyAt(i), *hZones.GetAt(i));
    oZonesMutex.Unlock();
}

void DVProcessorThread::UpdateZonesFromCache(const ZoneTable& cache)
{
    oZonesMutex.Lock();
    for (uint32_t i = 0; i < cache.GetCount(); ++i)
    {
        Zone* zone = hZones.Get(*cache.GetKeyAt(i));
        // A zone removed since it was cached is skipped, so the merge does not bring it back.
        if (!zone)
            continue;
        const Zone& cached = *cache.GetAt(i);
        // Only the ready bits and results go back. The enabled, started and paused bits are left
        // out, so changes callers made during the analysis are not overwritten.
        zone->iReadyMask = cached.iReadyMask;
        zone->vResult1 = cached.vResult1;
        zone->fResult2 = cached.fResult2;
        zone->vResult3 = cached.vResult3;
        zone->vResult4 = cached.vResult4;
        zone->vResult5 = cached.vResult5;
    }
    oZonesMutex.Unlock();
}

void DVProcessorThread::SleepOneSecond() const
{
    for (int step = 0; step < kAnalysisSleepSteps && !bStopRequested; ++step)
        usleep(kAnalysisSleepStepMicroseconds);
}

bool DVProcessorThread::RunOnePass(ZoneTable& cache, Buffer& pixels)
{
    oTimer.Update();
    if (oTimer.GetElapsed() < fAnalysisInterval)
        return false;
    oTimer.Reset();
    UpdateCacheFromZones(cache);
    if (cache.GetCount() == 0)
        return false;
    Kernel* kernel = Kernel::GetInstance();
    VIDDevice* video = kernel ? kernel->GetVIDDevice() : nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    // The order matters: the size must be known before the buffer is reserved, and the buffer must
    // exist before the copy. At 3 bytes a pixel, a 640 x 480 image needs 921600 bytes. A failure
    // at any step ends the pass with the zones unchanged.
    if (!video || !video->IsCapturing() || !video->CaptureGetImageSize(width, height) ||
        !pixels.Reserve(uint32_t(width) * height * 3) || !video->CaptureGetImageData(pixels.GetData()))
        return false;
    RunOneFrame(width, height, pixels.GetData(), cache);
    UpdateZonesFromCache(cache);
    return true;
}

int DVProcessorThread::Run()
{
    // Both belong to this thread alone, so the analysis can use them without the lock, and both
    // last from one pass to the next.
    ZoneTable cache;
    Buffer pixels;
    while (!bStopRequested)
    {
        if (!bPaused)
            RunOnePass(cache, pixels);
        SleepOneSecond();
    }
    cache.RemoveAll(true);
    return 0;
}

} // namespace Quarrion::EngineCore
