#pragma once

// A microphone for tests: installed as the sound device's capture source for the life
// of the object, it opens at the rates it is told to accept and hands out the samples
// a test feeds it, as the device asks for them each frame.
#include "EngineCore/LowLevel/Sound/SNDCapture.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace Quarrion::Tests
{

class FakeMicrophone : public EngineCore::SNDCapture
{
public:
    FakeMicrophone() { SNDCapture::SetMain(this); }
    ~FakeMicrophone() override { SNDCapture::SetMain(nullptr); }
    FakeMicrophone(const FakeMicrophone&) = delete;
    FakeMicrophone& operator=(const FakeMicrophone&) = delete;

    // Only these rates open; every rate when empty.
    void AcceptRates(std::set<uint32_t> rates) { oAcceptedRates = std::move(rates); }
    // Samples the next frames will capture.
    void Feed(const std::vector<int16_t>& samples) { aPending.insert(aPending.end(), samples.begin(), samples.end()); }

    bool Open(uint32_t frequency, uint32_t bufferSamples) override
    {
        aOpenAttempts.push_back(frequency);
        bOpen = oAcceptedRates.empty() || oAcceptedRates.count(frequency) > 0;
        iFrequency = bOpen ? frequency : 0;
        iBufferSamples = bufferSamples;
        return bOpen;
    }
    void Close() override { bOpen = bStarted = false; }
    bool IsOpen() const override { return bOpen; }
    void Start() override { bStarted = bOpen; }
    void Stop() override { bStarted = false; }
    int32_t GetAvailableSampleCount() override { return bStarted ? static_cast<int32_t>(aPending.size()) : 0; }
    void ReadSamples(int16_t* samples, uint32_t count) override
    {
        count = std::min<uint32_t>(count, static_cast<uint32_t>(aPending.size()));
        std::copy(aPending.begin(), aPending.begin() + count, samples);
        aPending.erase(aPending.begin(), aPending.begin() + count);
    }

    bool IsStarted() const { return bStarted; }
    uint32_t GetFrequency() const { return iFrequency; }
    uint32_t GetBufferSamples() const { return iBufferSamples; }
    const std::vector<uint32_t>& GetOpenAttempts() const { return aOpenAttempts; }

private:
    std::set<uint32_t> oAcceptedRates;
    std::vector<int16_t> aPending;
    std::vector<uint32_t> aOpenAttempts;
    bool bOpen = false;
    bool bStarted = false;
    uint32_t iFrequency = 0;
    uint32_t iBufferSamples = 0;
};

} // namespace Quarrion::Tests
