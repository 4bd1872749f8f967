#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"

#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <thread>

using namespace Quarrion::EngineCore;

namespace
{
std::set<std::string> ThreadIDs()
{
    std::set<std::string> ids;
    if (DIR* folder = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.')
                ids.insert(entry->d_name);
        closedir(folder);
    }
    return ids;
}

// How often the thread has given up the processor of its own accord (each sleep or
// wait that blocks counts one), or -1 when the system does not say.
long VoluntarySwitches(const std::string& id)
{
    std::ifstream status("/proc/self/task/" + id + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}
}

TEST(GFXParticleSystemUpdater, SleepsWithoutWakingUntilItIsStopped)
{
    const std::set<std::string> before = ThreadIDs();
    auto* updater = new GFXParticleSystemUpdater();
    std::string worker;
    for (const std::string& id : ThreadIDs())
        if (!before.count(id))
            worker = id;
    ASSERT_FALSE(worker.empty());
    EXPECT_TRUE(updater->IsRunning());

    // With nothing to do the thread blocks once and stays blocked: a thread that polled
    // every millisecond would have woken some two hundred times.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long first = VoluntarySwitches(worker);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long second = VoluntarySwitches(worker);
    ASSERT_GE(first, 0);
    EXPECT_LT(second - first, 5);

    const auto start = std::chrono::steady_clock::now();
    delete updater;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(GFXParticleSystemUpdater, FlushReturnsAtOnceOnAnEmptyRingAndOnceTheJobsRan)
{
    GFXParticleSystemUpdater updater;
    const auto start = std::chrono::steady_clock::now();
    updater.Flush();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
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
