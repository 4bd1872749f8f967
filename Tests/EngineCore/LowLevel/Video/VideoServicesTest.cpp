// The capture device, the image-analysis service and the location service, which
// this platform provides without a camera or a location source.
#include "EngineCore/LowLevel/Video/DVProcessor.h"
#include "EngineCore/LowLevel/Video/LocationManager.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "Support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace Quarrion::EngineCore::Tests
{
namespace
{

TEST(VIDDevice, NoCaptureStartsSoNoReferenceIsTaken)
{
    VIDDevice device;
    EXPECT_TRUE(device.IsInitialized());
    EXPECT_FALSE(device.CaptureAddRef());
    EXPECT_EQ(device.GetCaptureRefCount(), 0u);
    device.CaptureRelease();
    EXPECT_EQ(device.GetCaptureRefCount(), 0u);
    EXPECT_FALSE(device.CaptureStart());
    EXPECT_FALSE(device.IsCapturing());
    uint16_t width = 7;
    uint16_t height = 7;
    EXPECT_FALSE(device.CaptureGetImageSize(width, height));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    uint8_t pixel[3] = {};
    EXPECT_FALSE(device.CaptureGetImageData(pixel));
    EXPECT_FALSE(device.CaptureCheckTexture());
    EXPECT_EQ(device.CaptureGetTexture(), nullptr);
    EXPECT_FALSE(device.Reset());
    EXPECT_TRUE(device.Shutdown());
}

TEST(VIDDevice, TextureSidesAreThePowerOfTwoAboveTheImage)
{
    const struct
    {
        uint16_t iImage;
        uint16_t iTexture;
    } sides[] = {{0, 2}, {1, 2}, {2, 4}, {3, 4}, {240, 256}, {255, 256}, {256, 512}, {320, 512}, {1024, 2048}};
    for (const auto& side : sides)
        EXPECT_EQ(VIDDevice::GetCaptureTextureSide(side.iImage), side.iTexture) << side.iImage;
    // 320 x 240 gets 512 x 256; 256 x 256 gets 512 x 512.
    EXPECT_EQ(VIDDevice::GetCaptureTextureSide(320), 512);
    EXPECT_EQ(VIDDevice::GetCaptureTextureSide(240), 256);
}

class DVProcessorZones : public testing::Test
{
protected:
    DVProcessor oProcessor;
    DVProcessorThread& Zones() { return oProcessor.GetThread(); }
    const String sFace{"Face"};
};

TEST_F(DVProcessorZones, ADuplicateZoneIsRefusedAndKeepsItsVectors)
{
    ASSERT_TRUE(Zones().AddZone(sFace, {0.1f, 0.2f}, {0.3f, 0.4f}));
    EXPECT_FALSE(Zones().AddZone(sFace, {0.5f, 0.5f}, {0.6f, 0.6f}));
    DVProcessorThread::Zone zone;
    ASSERT_TRUE(Zones().GetZone(sFace, zone));
    EXPECT_EQ(zone.vFirst, (Vector2{0.1f, 0.2f}));
    EXPECT_EQ(zone.vSecond, (Vector2{0.3f, 0.4f}));
    EXPECT_EQ(Zones().GetZoneCount(), 1u);
    Zones().RemoveZone(sFace);
    EXPECT_EQ(Zones().GetZoneCount(), 0u);
    EXPECT_TRUE(Zones().AddZone(sFace, {0.5f, 0.5f}, {0.6f, 0.6f}));
    EXPECT_TRUE(oProcessor.Reset());
    EXPECT_EQ(Zones().GetZoneCount(), 0u);
}

TEST_F(DVProcessorZones, TrackersMoveThroughTheirMasks)
{
    ASSERT_TRUE(Zones().AddZone(sFace, {}, {1.0f, 1.0f}));
    for (uint8_t type = 1; type <= 5; ++type)
    {
        EXPECT_FALSE(Zones().AddZoneTracker(sFace, type)) << int(type);
        EXPECT_TRUE(Zones().StartZoneTracker(sFace, type));
        EXPECT_TRUE(Zones().IsZoneTrackerStarted(sFace, type));
        Zones().PauseZoneTracker(sFace, type);
        EXPECT_TRUE(Zones().IsZoneTrackerPaused(sFace, type));
        Zones().ResumeZoneTracker(sFace, type);
        EXPECT_FALSE(Zones().IsZoneTrackerPaused(sFace, type));
        Zones().PauseZoneTracker(sFace, type);
        Zones().StopZoneTracker(sFace, type);
        EXPECT_FALSE(Zones().IsZoneTrackerStarted(sFace, type));
        EXPECT_FALSE(Zones().IsZoneTrackerPaused(sFace, type));
        EXPECT_FALSE(Zones().IsZoneTrackerReady(sFace, type));
    }
    DVProcessorThread::Zone zone;
    ASSERT_TRUE(Zones().GetZone(sFace, zone));
    EXPECT_EQ(zone.iEnabledMask, 0x3E);
    // Adding again leaves an enabled tracker as it is; removing clears its four bits.
    Zones().StartZoneTracker(sFace, 2);
    Zones().AddZoneTracker(sFace, 2);
    EXPECT_TRUE(Zones().IsZoneTrackerStarted(sFace, 2));
    Zones().RemoveZoneTracker(sFace, 2);
    EXPECT_FALSE(Zones().IsZoneTrackerStarted(sFace, 2));
    ASSERT_TRUE(Zones().GetZone(sFace, zone));
    EXPECT_EQ(zone.iEnabledMask, 0x3A);
    // A name that is not a zone is ignored.
    const String other("Hand");
    EXPECT_TRUE(Zones().StartZoneTracker(other, 1));
    EXPECT_FALSE(Zones().IsZoneTrackerStarted(other, 1));
}

TEST_F(DVProcessorZones, ResultsOfAnotherShapeOrNotReadyAreRefused)
{
    ASSERT_TRUE(Zones().AddZone(sFace, {}, {1.0f, 1.0f}));
    for (uint8_t type = 1; type <= 5; ++type)
        Zones().AddZoneTracker(sFace, type);
    float f = 0.0f;
    Vector2 v2;
    Vector3 v3;
    Vector4 v4;
    // Wrong shapes.
    EXPECT_FALSE(Zones().GetZoneTrackerValue(sFace, 1, v2));
    EXPECT_FALSE(Zones().GetZoneTrackerValue(sFace, 1, f));
    EXPECT_FALSE(Zones().GetZoneTrackerValue(sFace, 2, v3));
    EXPECT_FALSE(Zones().GetZoneTrackerValue(sFace, 4, v3));
    EXPECT_FALSE(Zones().GetZoneTrackerValue(sFace, 6, v4));
    // Right shapes, but nothing is ready without a capture.
    EXPECT_FALSE(Zones().GetZoneTrackerValue(sFace, 2, f));
    EXPECT_FALSE(Zones().GetZoneTrackerValue(sFace, 3, v2));
    EXPECT_FALSE(Zones().GetZoneTrackerValue(sFace, 5, v3));
    EXPECT_FALSE(Zones().GetZoneTrackerValue(sFace, 4, v4));
    EXPECT_FALSE(Zones().GetZoneTrackerValue(String("Hand"), 2, f));
}

TEST(DVProcessor, TheAnalysisThreadRunsFromCreationAndEndsWithinASecondOfShutdown)
{
    std::optional<DVProcessor> made;
    const std::string worker = Quarrion::Tests::NewThreadId([&] { made.emplace(); });
    ASSERT_FALSE(worker.empty());
    DVProcessor& processor = *made;
    EXPECT_TRUE(processor.IsInitialized());
    EXPECT_TRUE(processor.IsRunning());
    // Init on a running worker starts no second loop.
    EXPECT_TRUE(processor.Init());
    processor.Pause(true);
    EXPECT_TRUE(processor.IsPaused());
    processor.Pause(false);
    // Let the loop reach its one-second sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The loop sees the request within one short step of its sleep: what the thread
    // spends asleep from the request to its end (read until it is gone) is that step,
    // where a sleep of the whole second would be the rest of the second. A busy machine
    // makes the thread wait longer for a processor, which does not count.
    Quarrion::Tests::BlockedTime asleep(worker);
    ASSERT_TRUE(asleep.IsKnown());
    double blocked = 0.0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(processor.Shutdown());
    EXPECT_FALSE(processor.IsInitialized());
    while (processor.IsRunning() && std::chrono::steady_clock::now() - start < std::chrono::minutes(2))
    {
        const double seconds = asleep.Seconds();
        if (asleep.IsKnown())
            blocked = seconds;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(processor.IsRunning());
    EXPECT_LT(blocked, 0.5);
}

TEST(DVProcessor, ZonesChangeWhileTheLoopCopiesThem)
{
    // The loop copies new zones into its cache about once a second; the main thread
    // adds and removes zones meanwhile, under the same lock.
    DVProcessor processor;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
    int round = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        String name(round % 2 == 0 ? "Even" : "Odd");
        processor.GetThread().AddZone(name, {0.0f, 0.0f}, {1.0f, 1.0f});
        processor.GetThread().StartZoneTracker(name, 1);
        if (round % 3 == 0)
            processor.GetThread().RemoveZone(name);
        ++round;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(processor.IsRunning());
    EXPECT_LE(processor.GetThread().GetZoneCount(), 2u);
    EXPECT_TRUE(processor.Shutdown());
}

TEST(LocationManager, EnablingFailsAndNothingIsKnown)
{
    LocationManager manager;
    EXPECT_FALSE(manager.EnableLocation(true));
    EXPECT_FALSE(manager.EnableHeading(true));
    manager.Update();
    EXPECT_EQ(manager.GetLastKnownLocationX(), 0.0f);
    EXPECT_EQ(manager.GetLastKnownLocationY(), 0.0f);
    EXPECT_EQ(manager.GetLastKnownLocationZ(), 0.0f);
    EXPECT_EQ(manager.GetLastKnownHeading(), -1.0f);
    EXPECT_EQ(manager.GetLastKnownTrueHeading(), -1.0f);
    EXPECT_FALSE(manager.IsLocationUpdatesEnabled());
    EXPECT_FALSE(manager.IsHeadingUpdatesEnabled());
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
