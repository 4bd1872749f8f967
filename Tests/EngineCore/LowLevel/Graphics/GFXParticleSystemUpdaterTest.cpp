#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "Support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace Quarrion::EngineCore;
using Quarrion::Tests::VoluntaryWaits;
using Quarrion::Tests::VoluntaryWaitsOf;

TEST(GFXParticleSystemUpdater, SleepsWithoutWakingUntilItIsStopped)
{
    GFXParticleSystemUpdater* updater = nullptr;
    const std::string worker = Quarrion::Tests::NewThreadId([&] { updater = new GFXParticleSystemUpdater(); });
    ASSERT_FALSE(worker.empty());
    EXPECT_TRUE(updater->IsRunning());

    // With nothing to do the thread blocks once and stays blocked: a thread that polled
    // every millisecond would have woken some two hundred times.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long first = VoluntaryWaitsOf(worker);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long second = VoluntaryWaitsOf(worker);
    ASSERT_GE(first, 0);
    EXPECT_LT(second - first, 5);

    // Stopping wakes it: a stop request it was not woken for would keep the destructor
    // waiting for ever. The limit catches that hang, not slowness.
    const auto start = std::chrono::steady_clock::now();
    delete updater;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(2));
}

TEST(GFXParticleSystemUpdater, FlushReturnsAtOnceOnAnEmptyRingAndOnceTheJobsRan)
{
    GFXParticleSystemUpdater updater;
    // On an empty ring Flush neither sleeps nor waits: this thread never blocks in it.
    const long waits = VoluntaryWaits();
    updater.Flush();
    EXPECT_EQ(VoluntaryWaits() - waits, 0);
    // Jobs of emitters without a system only mark themselves done.
    GFXParticleSystemInstance first;
    GFXParticleSystemInstance second;
    ASSERT_TRUE(updater.PushParticleSystem(&first, 0.1f, nullptr));
    ASSERT_TRUE(updater.PushParticleSystem(&second, 0.1f, nullptr));
    updater.Flush();
    EXPECT_EQ(updater.GetJobCount(), 0u);
    EXPECT_NE(first.GetFlags() & GFXParticleSystemInstance::kFlagUpdateDone, 0u);
    EXPECT_NE(second.GetFlags() & GFXParticleSystemInstance::kFlagUpdateDone, 0u);
    updater.Stop();
    EXPECT_FALSE(updater.IsRunning());
    EXPECT_FALSE(updater.PushParticleSystem(&first, 0.1f, nullptr));
}
