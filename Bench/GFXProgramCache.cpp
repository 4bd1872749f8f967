// Packing the per-pass vertex record into its generic program key and finding the
// compiled program in the device's cache (a table sorted by key, searched by halving),
// against std::unordered_map lookups of the same keys, for 1,000 cached keys on Mesa's
// llvmpipe through SDL's offscreen driver.
#include "Bench/Compare.h"
#include "Bench/OffscreenDevice.h"

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

using namespace Quarrion::EngineCore;

namespace
{
// Compiles one vertex program per test record, then times finding all of them in the device's
// table and in a hash map. main fills aConfigs, the device's cache, aKeys and oMap before the
// timing, so neither benchmark checks for a miss. Both walk the records in the same order, but
// Device also packs each key while UnorderedMap starts from ready ones.
constexpr uint32_t kKeyCount = 1000;

GFXDevice* pDevice = nullptr;
std::vector<GFXDevice::VPUConfig> aConfigs;
std::vector<uint32_t> aKeys;
std::unordered_map<uint32_t, GFXDevice::VertexProgram> oMap;

// 1,000 distinct records: weights, lights, fog and the first stage's generation.
void MakeConfigs()
{
    for (uint32_t i = 0; aConfigs.size() < kKeyCount; ++i)
    {
        GFXDevice::VPUConfig config = {};
        // Each field takes one digit of i in a mixed radix: 5 * 4 * 4 * 2 * 4 * 2 = 1280
        // combinations, more than the 1000 needed, so none repeats. For i = 999 the digits are 4,
        // 3, 1, 0, 2, 1.
        config.iSkinningWeightCount = static_cast<uint8_t>(i % 5);
        config.iDirectionalLightCount = static_cast<uint8_t>((i / 5) % 4);
        config.iPointLightCount = static_cast<uint8_t>((i / 20) % 4);
        config.bFog = static_cast<uint8_t>((i / 80) % 2);
        config.aTexGenMode[0] = static_cast<uint8_t>((i / 160) % 4);
        config.aTexMatrix[0] = static_cast<uint8_t>((i / 640) % 2);
        aConfigs.push_back(config);
    }
}

void Device(benchmark::State& state)
{
    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (const GFXDevice::VPUConfig& config : aConfigs)
            sum += pDevice->FindGenericVertexProgram(pDevice->GetGenericVertexProgramID(config))->iHandle;
        // Using the sum keeps the compiler from dropping the lookups.
        benchmark::DoNotOptimize(sum);
    }
}

void UnorderedMap(benchmark::State& state)
{
    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (uint32_t key : aKeys)
            sum += oMap.find(key)->second.iHandle;
        benchmark::DoNotOptimize(sum);
    }
}
} // namespace

int main(int argc, char** argv)
{
    static GFXDevice device;
    if (!QuarrionBench::OpenOffscreenDevice(device, 64, 64))
        return 1;
    pDevice = &device;
    MakeConfigs();
    for (const GFXDevice::VPUConfig& config : aConfigs)
    {
        const uint32_t key = device.GetGenericVertexProgramID(config);
        // Compiles only when the cache lacks the key; the Get below relies on the program then
        // being stored under it.
        if (!device.GetInternalDatas().oGenericVertexPrograms.Get(key) && !device.CreateGenericVertexProgram(key))
        {
            std::fprintf(stderr, "Program %#.8x did not compile\n", key);
            return 1;
        }
        aKeys.push_back(key);
        oMap[key] = *device.GetInternalDatas().oGenericVertexPrograms.Get(key);
    }
    // Two records packing to the same key would share one map entry while aKeys held it twice, so
    // a smaller count reveals the clash.
    if (oMap.size() != kKeyCount)
    {
        std::fprintf(stderr, "Expected %u distinct keys, got %zu\n", kKeyCount, oMap.size());
        return 1;
    }
    benchmark::RegisterBenchmark("Program cache pack and find 1000 keys", Device);
    benchmark::RegisterBenchmark("unordered_map find 1000 keys", UnorderedMap);
    int result = QuarrionBench::RunComparisons(
        argc, argv, {{"Program cache pack and find 1000 keys", "unordered_map find 1000 keys"}});
    device.Shutdown();
    return result;
}
