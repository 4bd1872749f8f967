#pragma once

#include <cstdint>

namespace Quarrion::EngineCore
{

// Where the sound device's microphone samples come from: by default the system's
// default capture source through OpenAL's capture extension (16-bit mono). A test
// installs another source before switching capture on.
class SNDCapture
{
public:
    virtual ~SNDCapture() = default;

    // Opens the default source at frequency, 16-bit mono, with room for bufferSamples
    // samples; false when it cannot open at that rate. Closes an open source first,
    // without stopping it.
    virtual bool Open(uint32_t frequency, uint32_t bufferSamples) = 0;
    // Closes the source (nothing when none is open).
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // The samples captured and not read yet.
    virtual int32_t GetAvailableSampleCount() = 0;
    // Reads count available samples into samples.
    virtual void ReadSamples(int16_t* samples, uint32_t count) = 0;

    // The source in use.
    static SNDCapture& GetMain();
    // Installs capture as the source in use (not owned); null puts the default back.
    static void SetMain(SNDCapture* capture);
};

} // namespace Quarrion::EngineCore
