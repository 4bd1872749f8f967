#pragma once

// Sound fixtures made by Debian's tools: tones written as WAV by Python's wave module,
// encoded to Ogg Vorbis by oggenc and decoded back by oggdec. They are made once per
// test process, in a folder of their own.
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"
#include "Fakes/LoopbackSoundOutput.h"
#include "Support/ByteWriter.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Quarrion::EngineCore::Tests
{

class SoundFixtures
{
public:
    // Writes into the work folder the sound "Tone" (frames of a 22,050 Hz mono tone) and
    // the bank "Pair" that holds it under sound ids 0 and 5 (sound id limit 6).
    static void WriteTonePairBank(const Quarrion::Tests::TemporaryFolder& folder, int frames)
    {
        folder.WriteFile("Resources/Sounds/Tone.snd", Bytes(Wav(22050, 1, frames)));
        Quarrion::Tests::ByteWriter bank;
        bank.Header("TwX", 2).U32(2).U32(0).Text("Tone").U32(5).Text("Tone");
        folder.WriteFile("Resources/SoundBanks/Pair.snb", bank.sBytes);
    }
    // Writes the music of that name: 1 s of an Ogg Vorbis tone at frequency.
    static void WriteMusic(const Quarrion::Tests::TemporaryFolder& folder, const std::string& name, int frequency)
    {
        folder.WriteFile("Resources/Musics/" + name + ".mus", Bytes(Ogg(22050, 1, 22050, frequency)));
    }
    // A tone of frames at rate: channel 0 at frequency, channel 1 (stereo) at twice it,
    // amplitude 0.5 of full scale.
    static std::string Wav(int rate, int channels, int frames, int frequency = 1000)
    {
        const std::string name = Name(rate, channels, frames, frequency) + ".wav";
        if (!Made(name))
        {
            static const char* kWriter = R"(import math, struct, sys, wave
path, rate, channels, frames, frequency = sys.argv[1], *map(int, sys.argv[2:])
out = wave.open(path, 'wb')
out.setnchannels(channels)
out.setsampwidth(2)
out.setframerate(rate)
samples = []
for i in range(frames):
    for c in range(channels):
        samples.append(int(16383 * math.sin(2 * math.pi * frequency * (c + 1) * i / rate)))
out.writeframes(struct.pack('<%dh' % len(samples), *samples))
out.close()
)";
            EXPECT_TRUE(Quarrion::Tests::RunPython(Folder(), kWriter,
                                                   {Path(name), std::to_string(rate), std::to_string(channels),
                                                    std::to_string(frames), std::to_string(frequency)}));
        }
        return Path(name);
    }

    // The same tone through oggenc.
    static std::string Ogg(int rate, int channels, int frames, int frequency = 1000)
    {
        const std::string name = Name(rate, channels, frames, frequency) + ".ogg";
        if (!Made(name))
        {
            EXPECT_TRUE(Quarrion::Tests::RunCommand("oggenc -Q -q 4 -o '" + Path(name) + "' '" +
                                                    Wav(rate, channels, frames, frequency) + "'"));
        }
        return Path(name);
    }

    // oggdec's raw 16-bit signed little-endian output of that Ogg file.
    static std::string OggdecRaw(int rate, int channels, int frames, int frequency = 1000)
    {
        const std::string name = Name(rate, channels, frames, frequency) + ".raw";
        if (!Made(name))
        {
            EXPECT_TRUE(Quarrion::Tests::RunCommand("oggdec -Q -R -o '" + Path(name) + "' '" +
                                                    Ogg(rate, channels, frames, frequency) + "'"));
        }
        return Quarrion::Tests::ReadWholeFile(Path(name));
    }

    static std::string Bytes(const std::string& path) { return Quarrion::Tests::ReadWholeFile(path); }

private:
    static std::string Name(int rate, int channels, int frames, int frequency)
    {
        return "tone-" + std::to_string(rate) + "-" + std::to_string(channels) + "-" + std::to_string(frames) + "-" +
               std::to_string(frequency);
    }
    static const Quarrion::Tests::TemporaryFolder& Folder()
    {
        static Quarrion::Tests::TemporaryFolder folder;
        return folder;
    }
    static std::string Path(const std::string& name) { return Folder().Join(name); }
    // True when the file was made before; marks it made.
    static bool Made(const std::string& name)
    {
        static std::map<std::string, bool> made;
        return std::exchange(made[name], true);
    }
};

// The root mean square of one channel (0 left, 1 right) of interleaved stereo samples.
inline double ChannelRMS(const std::vector<int16_t>& samples, int channel)
{
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += 2, ++count)
        sum += double(samples[i]) * double(samples[i]);
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

// Renders frames of the loopback mix with the listener at the origin looking down -z.
inline std::vector<int16_t> RenderFromOrigin(SNDDevice& device, Quarrion::Tests::LoopbackSoundOutput& output,
                                             int frames)
{
    device.Update(Vector3(), Vector3{0, 0, -1}, Vector3{0, 1, 0});
    return output.Render(frames);
}

// The level of both channels once changes of gain have settled (OpenAL Soft ramps
// them over its first mixes). Silence keeps the 16-bit output's dither noise.
inline double SettledLevel(SNDDevice& device, Quarrion::Tests::LoopbackSoundOutput& output, int frames)
{
    RenderFromOrigin(device, output, 2048);
    const std::vector<int16_t> samples = RenderFromOrigin(device, output, frames);
    return ChannelRMS(samples, 0) + ChannelRMS(samples, 1);
}

// A started kernel whose sound device plays into a loopback output, with a fresh work
// folder. The kernel is shut down after each test.
// The sound fixtures written into a work folder and loaded through the kernel's
// resource factory; held until Release, which a fixture's TearDown calls before the
// kernel stops.
class SoundFixtureResources
{
public:
    explicit SoundFixtureResources(const Quarrion::Tests::TemporaryFolder& folder) : pFolder(&folder) {}

    // The music of that name: 1 s of an Ogg Vorbis tone at frequency.
    SNDMusic* Music(const std::string& name, int frequency)
    {
        SoundFixtures::WriteMusic(*pFolder, name, frequency);
        return Get<SNDMusic>(Resource::kTypeMusic, name);
    }
    // The bank "Pair" of a 2 s tone under ids 0 and 5 (sound id limit 6).
    SoundBank* Bank()
    {
        SoundFixtures::WriteTonePairBank(*pFolder, 44100);
        return Get<SoundBank>(Resource::kTypeSoundBank, "Pair");
    }
    // A resource the test made otherwise, released with the others.
    void Hold(Resource* resource) { aResources.push_back(resource); }
    void Release()
    {
        for (Resource* resource : aResources)
            resource->Release();
        aResources.clear();
    }

private:
    template <typename T>
    T* Get(Resource::Type type, const std::string& name)
    {
        auto* resource =
            static_cast<T*>(Kernel::GetInstance()->GetResourceFactory()->GetResource(type, String(name.c_str())));
        if (resource)
            aResources.push_back(resource);
        return resource;
    }

    const Quarrion::Tests::TemporaryFolder* pFolder;
    std::vector<Resource*> aResources;
};

class SoundDeviceFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(oKernel.Init(Kernel::kModePlayer));
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        pDevice = oKernel.GetSNDDevice();
        ASSERT_TRUE(pDevice->Init());
    }
    void TearDown() override { oKernel.Shutdown(); }

    // Renders frames of the mix and drops them.
    void Advance(int frames) { oOutput.Render(frames); }

    Quarrion::Tests::LoopbackSoundOutput oOutput;
    Kernel& oKernel = *Kernel::GetInstance();
    Quarrion::Tests::TemporaryFolder oFolder;
    Quarrion::Tests::LogCapture oLog;
    SNDDevice* pDevice = nullptr;
};

} // namespace Quarrion::EngineCore::Tests
