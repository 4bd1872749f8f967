/*
 * Tests the sound device against a real OpenAL back end whose output is rendered on demand, so
 * time passes only when a test advances or renders. The common path is to write a generated file
 * into the fixture's folder, load it through the resource factory, play it on a channel, and then
 * compare the loudness of the rendered samples or query OpenAL directly. Channels 0 to 7 carry the
 * music and PCM streams, and 8 to 63 carry sounds. Tests that check exact channel numbers, handles
 * or buffer names rely on starting from a device with nothing else loaded or playing.
 */
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// The sources the back end made, in channel order: OpenAL Soft hands out the lowest
// free name, so the sorted live names are the channels' sources.
std::vector<ALuint> ChannelSources()
{
    std::vector<ALuint> sources;
    // Name 0 is never a valid source, so the scan starts at 1. It stops at 64 sources, one for
    // each channel from 0 to 63, which lets callers use a channel number as the index.
    for (ALuint name = 1; name < 4096 && sources.size() < 64; ++name)
        if (alIsSource(name))
            sources.push_back(name);
    return sources;
}

ALint SourceInteger(ALuint source, ALenum what)
{
    // A query that fails writes nothing, so an invalid source reads as 0.
    ALint value = 0;
    alGetSourcei(source, what, &value);
    return value;
}

// Adds loading and loudness helpers to the shared device fixture. Both loaders go through the
// kernel's resource factory, and the tests release what they get once they are done with it.
class SNDDeviceLoopback : public SoundDeviceFixture
{
protected:
    // A sound resource read from a fixture file.
    SNDSound* LoadSound(const char* name, const std::string& fixture)
    {
        // The file has to exist before the factory is asked, because the resource is found by its
        // name under this folder.
        oFolder.WriteFile(std::string("Resources/Sounds/") + name + ".snd", SoundFixtures::Bytes(fixture));
        Resource* sound = oKernel.GetResourceFactory()->GetResource(Resource::kTypeSound, String(name));
        // EXPECT is used because the fatal ASSERT macros only compile in functions returning void.
        // A null therefore reaches the caller, which has to check it.
        EXPECT_NE(sound, nullptr) << name;
        return static_cast<SNDSound*>(sound);
    }
    SNDMusic* LoadMusic(const char* name, const std::string& fixture)
    {
        oFolder.WriteFile(std::string("Resources/Musics/") + name + ".mus", SoundFixtures::Bytes(fixture));
        Resource* music = oKernel.GetResourceFactory()->GetResource(Resource::kTypeMusic, String(name));
        EXPECT_NE(music, nullptr) << name;
        return static_cast<SNDMusic*>(music);
    }
    // The RMS of both channels over 8192 frames, after the source's start ramp.
    std::pair<double, double> Measure()
    {
        // Each call uses up 2048 + 8192 = 10240 frames, about 0.23 s at 44100 Hz. A one-second
        // sound can be measured four times before it runs out.
        Advance(2048);
        const std::vector<int16_t> samples = oOutput.Render(8192);
        return {ChannelRMS(samples, 0), ChannelRMS(samples, 1)};
    }
};

TEST(SNDDevice, AFreshDeviceHasItsDefaultsAndAnswersNothing)
{
    // Init is not called in this test, so every answer below comes from the device's uninitialised
    // state.
    SNDDevice device;
    EXPECT_FALSE(device.IsInitialized());
    EXPECT_EQ(device.GetMasterVolume(), 0.5f);
    EXPECT_EQ(device.GetMusicsVolume(), 1.0f);
    EXPECT_EQ(device.GetSoundsVolume(), 1.0f);
    EXPECT_EQ(device.GetAudioCaptureFrequency(), 11025u);
    EXPECT_EQ(device.GetAudioCaptureSpectrumLevelCount(), 256u);
    EXPECT_EQ(device.GetBackendID(), 1);
    SNDSound* sound = nullptr;
    ASSERT_TRUE(SNDSound::Create(&sound));
    EXPECT_EQ(device.PlaySound(sound, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f), -1);
    sound->Release();
    // The 5 is a marker: a refused open must leave the caller's handle untouched, which a starting
    // value of 0 could not show.
    uint32_t handle = 5;
    EXPECT_FALSE(device.StreamOpen(handle, "OggS", 4));
    EXPECT_EQ(handle, 5u);
    // Volumes are not stored on an uninitialised device.
    device.SetSoundsVolume(0.25f);
    device.SetMasterVolume(0.25f);
    EXPECT_EQ(device.GetSoundsVolume(), 1.0f);
    EXPECT_EQ(device.GetMasterVolume(), 0.5f);
    device.Reset();
    EXPECT_TRUE(device.Shutdown());
}

TEST(SNDDevice, TheOpenSLBackEndInitialisesAndPlaysNothing)
{
    SNDDevice device;
    // The back end is chosen before Init, which is the call that accepts or refuses the id. The
    // loop at the end shows the refusals, on the same device after its shutdown.
    device.SetBackendID(SNDDevice::kBackendOpenSL);
    ASSERT_TRUE(device.Init());
    SNDSound* sound = nullptr;
    ASSERT_TRUE(SNDSound::Create(&sound));
    // Init succeeds on this back end, yet playing gives -1, the same answer as for a device that
    // was not initialised. Callers cannot take a successful Init to mean that a channel will be
    // handed out.
    EXPECT_EQ(device.PlaySound(sound, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f), -1);
    EXPECT_FALSE(device.IsChannelPlaying(8));
    EXPECT_EQ(device.GetChannelPlaybackProgress(8), 0.0f);
    uint32_t handle = 0;
    EXPECT_FALSE(device.SampleLoad(handle, "RIFF", 4, false, 0, 0));
    sound->Release();
    // Its master volume is stored like the front end's.
    device.SetMasterVolume(3.0f);
    EXPECT_EQ(device.GetMasterVolume(), 1.0f);
    EXPECT_TRUE(device.Shutdown());
    EXPECT_FALSE(device.IsInitialized());

    for (int32_t id : {3, 4, 5, 0, 6})
    {
        device.SetBackendID(id);
        EXPECT_FALSE(device.Init()) << id;
    }
}

TEST_F(SNDDeviceLoopback, VolumesAreClampedAndTheMasterIsTheListenerGain)
{
    struct Row
    {
        float fValue;
        float fStored;
    };
    // The rows lie above the range, below it and inside it, and the last is NaN. NaN compares
    // false with every number, so a clamp made of plain comparisons can let it through; here it
    // has to be stored as 0.
    const Row rows[] = {{2.0f, 1.0f}, {-0.5f, 0.0f}, {0.3f, 0.3f}, {std::nanf(""), 0.0f}};
    for (const Row& row : rows)
    {
        pDevice->SetSoundsVolume(row.fValue);
        pDevice->SetMusicsVolume(row.fValue);
        pDevice->SetMasterVolume(row.fValue);
        EXPECT_EQ(pDevice->GetSoundsVolume(), row.fStored) << row.fValue;
        EXPECT_EQ(pDevice->GetMusicsVolume(), row.fStored) << row.fValue;
        EXPECT_EQ(pDevice->GetMasterVolume(), row.fStored) << row.fValue;
        // A gain of -1 is not among the expected values, so a query that wrote nothing would fail
        // the comparison.
        ALfloat gain = -1.0f;
        alGetListenerf(AL_GAIN, &gain);
        EXPECT_EQ(gain, row.fStored) << row.fValue;
    }
}

TEST_F(SNDDeviceLoopback, A3DSoundIsAttenuatedByDistanceAndPannedBySide)
{
    SNDSound* tone = LoadSound("Tone", SoundFixtures::Wav(44100, 1, 44100));
    ASSERT_TRUE(tone && tone->GetSampleHandle() != 0);
    pDevice->SetMasterVolume(1.0f);

    // A null position plays the sound without placing it in space. That gives equal loudness on
    // both sides and serves as the reference for the placed sounds below.
    const int near = pDevice->PlaySound(tone, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    ASSERT_EQ(near, 8);
    const auto [nearLeft, nearRight] = Measure();
    // Checked before the divisions below, so that silence cannot pass as a ratio.
    ASSERT_GT(nearLeft, 1000.0);
    EXPECT_NEAR(nearLeft / nearRight, 1.0, 0.01);
    pDevice->StopChannel(near);

    // Straight ahead of a listener at the origin looking down negative z. With x at 0 only the
    // distance of 4 should change the level.
    const float ahead[3] = {0.0f, 0.0f, -4.0f};
    const int far = pDevice->PlaySound(tone, 1.0f, false, 0.0f, ahead, 1.0f, 1.0f, 0.0f);
    ASSERT_GE(far, 8);
    const auto [farLeft, farRight] = Measure();
    pDevice->StopChannel(far);
    // The inverse distance clamped model: reference / (reference + rolloff x (distance - reference)).
    const std::optional<std::string> gain = Quarrion::Tests::RunPython(
        oFolder, "import sys\nr, f, d = map(float, sys.argv[1:])\nd = max(d, r)\nprint(r / (r + f * (d - r)))\n",
        {"1", "1", "4"});
    ASSERT_TRUE(gain);
    // With reference 1, rolloff 1 and distance 4 the model gives 1 / (1 + 1 x 3) = 0.25. Adding
    // both sides keeps any left-right difference out of the comparison.
    EXPECT_NEAR((farLeft + farRight) / (nearLeft + nearRight), std::stod(*gain), 0.01);

    // The same distance of 4, but to the side, so the difference between left and right comes from
    // the direction alone.
    const float right[3] = {4.0f, 0.0f, 0.0f};
    const int side = pDevice->PlaySound(tone, 1.0f, false, 0.0f, right, 1.0f, 1.0f, 0.0f);
    const auto [sideLeft, sideRight] = Measure();
    pDevice->StopChannel(side);
    EXPECT_GT(sideRight, 2.0 * sideLeft);
    tone->Release();
}

TEST_F(SNDDeviceLoopback, OggSoundsDecodeToTheSameToneAsTheirWav)
{
    SNDSound* wav = LoadSound("Wav", SoundFixtures::Wav(44100, 1, 44100));
    SNDSound* ogg = LoadSound("Ogg", SoundFixtures::Ogg(44100, 1, 44100));
    ASSERT_TRUE(wav && ogg && ogg->GetSampleHandle() != 0);
    EXPECT_FLOAT_EQ(ogg->GetLength(), 1.0f);
    EXPECT_FLOAT_EQ(pDevice->SampleGetLength(ogg->GetSampleHandle()), 1.0f);
    EXPECT_FLOAT_EQ(wav->GetLength(), 1.0f);
    const int first = pDevice->PlaySound(wav, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    const double fromWav = Measure().first;
    // The first sound is stopped so that the second measurement hears the Ogg alone. Vorbis is
    // lossy, hence the 2% tolerance on the ratio.
    pDevice->StopChannel(first);
    pDevice->PlaySound(ogg, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    EXPECT_NEAR(Measure().first / fromWav, 1.0, 0.02);
    wav->Release();
    ogg->Release();
}

TEST_F(SNDDeviceLoopback, SoundVolumesAreScaledOnceAtCallTime)
{
    // Two seconds long, because the second channel is measured four times in a row without a
    // restart, which takes 40960 frames or about 0.93 s.
    SNDSound* tone = LoadSound("Tone", SoundFixtures::Wav(44100, 1, 88200));
    ASSERT_TRUE(tone);
    pDevice->SetMasterVolume(1.0f);
    const int full = pDevice->PlaySound(tone, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    const double reference = Measure().first;
    pDevice->StopChannel(full);

    pDevice->SetSoundsVolume(0.5f);
    // The sounds volume multiplies the call's own volume: 0.5 x 0.8 = 0.4 of the reference.
    // Setting the channel's volume to 1.0 scales again by the sounds volume of that moment, giving
    // 0.5.
    const int channel = pDevice->PlaySound(tone, 0.8f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    EXPECT_NEAR(Measure().first / reference, 0.4, 0.01);
    pDevice->SetSoundChannelVolume(channel, 1.0f);
    EXPECT_NEAR(Measure().first / reference, 0.5, 0.01);
    // A later change of the sounds volume leaves the playing channel alone.
    pDevice->SetSoundsVolume(1.0f);
    EXPECT_NEAR(Measure().first / reference, 0.5, 0.01);
    // Muting is accepted and does nothing.
    pDevice->MuteAllChannels(true);
    EXPECT_NEAR(Measure().first / reference, 0.5, 0.01);
    tone->Release();
}

TEST_F(SNDDeviceLoopback, SoundChannelsAreHandedOutFromEightAndReusedOnlyWhenEnded)
{
    // The click lasts 10 ms and the tone a full second. The 4410 frames advanced below end the
    // click while the tones still hold their channels.
    SNDSound* click = LoadSound("Click", SoundFixtures::Wav(44100, 1, 441));
    SNDSound* tone = LoadSound("Tone", SoundFixtures::Wav(44100, 1, 44100));
    ASSERT_TRUE(click && tone);
    // No output is rendered inside this loop, so none of the 56 tones can end and each call has to
    // take the next free channel.
    for (int expected = 8; expected < 64; ++expected)
        ASSERT_EQ(pDevice->PlaySound(tone, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f), expected);
    // With every sound channel taken the call is refused; no playing sound is cut off to make
    // room.
    EXPECT_EQ(pDevice->PlaySound(click, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f), -1);

    // A paused channel is kept; a stopped one is free again.
    pDevice->PauseChannel(8, true);
    EXPECT_TRUE(pDevice->IsChannelPaused(8));
    EXPECT_FALSE(pDevice->IsChannelPlaying(8));
    EXPECT_EQ(pDevice->GetChannelPlaybackProgress(8), 0.0f);
    pDevice->StopChannel(20);
    // Channel 8 is paused and the others are still playing, so 20 is the only channel that can be
    // given. Getting 20 also shows that the lower, paused channel was passed over.
    EXPECT_EQ(pDevice->PlaySound(click, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f), 20);
    EXPECT_TRUE(pDevice->IsChannelPlaying(20));
    // Once the click has ended its channel is handed out again.
    Advance(4410);
    EXPECT_FALSE(pDevice->IsChannelPlaying(20));
    EXPECT_EQ(pDevice->PlaySound(click, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f), 20);

    // A looping channel stays taken after its sound has run out.
    pDevice->StopAllChannels();
    const int looping = pDevice->PlaySound(click, 1.0f, true, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    // Ten times the length of the click, so without looping the channel would have ended and been
    // free for the next call.
    Advance(4410);
    EXPECT_TRUE(pDevice->IsChannelPlaying(looping));
    EXPECT_NE(pDevice->PlaySound(click, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f), looping);
    click->Release();
    tone->Release();
}

TEST_F(SNDDeviceLoopback, PitchHasAFloorAndProgressFollowsTheBuffer)
{
    SNDSound* tone = LoadSound("Tone", SoundFixtures::Wav(44100, 1, 44100));
    ASSERT_TRUE(tone);
    const int channel = pDevice->PlaySound(tone, 1.0f, false, 0.0f, nullptr, 0.0f, 1.0f, 0.0f);
    // 8820 frames at 44100 Hz are 0.2 s, a fifth of the one-second tone.
    Advance(8820);
    EXPECT_NEAR(pDevice->GetChannelPlaybackProgress(channel), 0.2f, 0.01f);
    pDevice->SetChannelPlaybackProgress(channel, 0.5f);
    EXPECT_NEAR(pDevice->GetChannelPlaybackProgress(channel), 0.5f, 0.01f);
    // Pitch 0 plays at 1/32: 0.2 seconds of output move the sound by 0.00625.
    pDevice->SetChannelPitch(channel, 0.0f);
    Advance(8820);
    // The tolerance is smaller than the expected movement of 0.00625, so a sound standing still
    // would fail.
    EXPECT_NEAR(pDevice->GetChannelPlaybackProgress(channel), 0.5f + 0.00625f, 0.002f);
    ALfloat pitch = 0.0f;
    alGetSourcef(ChannelSources()[channel], AL_PITCH, &pitch);
    // 1/32 is exact in binary floating point, so an exact comparison holds.
    EXPECT_EQ(pitch, 0.03125f);
    tone->Release();
}

TEST_F(SNDDeviceLoopback, AMusicLoopsThroughFullAndShortBuffers)
{
    // 10000 mono frames: 20000 bytes of PCM.
    SNDMusic* music = LoadMusic("Theme", SoundFixtures::Ogg(22050, 1, 10000));
    // Stream handles start at 1 for the first slot, and that slot plays on channel 0. A handle is
    // therefore one more than its channel.
    ASSERT_TRUE(music && music->GetStreamHandle() == 1);
    EXPECT_NEAR(music->GetLength(), 10000.0f / 22050.0f, 1e-4f);
    EXPECT_EQ(music->GetCursor(), 0.0f);
    // The music accounts for the compressed file it keeps plus a fixed 32 bytes, not for the 20000
    // bytes of decoded PCM.
    EXPECT_EQ(music->ComputeSystemMemoryUsed(),
              32u + SoundFixtures::Bytes(SoundFixtures::Ogg(22050, 1, 10000)).size());

    ASSERT_EQ(pDevice->PlayMusic(music, 1.0f, false, 0.0f), 0);
    const ALuint source = ChannelSources()[0];
    EXPECT_EQ(SourceInteger(source, AL_BUFFERS_QUEUED), 64);
    // The slot's 64 buffers are the only ones, named in their order.
    std::vector<ALuint> buffers;
    for (ALuint name = 1; name < 4096; ++name)
        if (alIsBuffer(name))
            buffers.push_back(name);
    ASSERT_EQ(buffers.size(), 64u);
    // A buffer takes at most 16384 bytes, so one pass of 20000 leaves 3616 for the second. The
    // next pass starts in a new buffer instead of filling up the short one, which is why the
    // pattern repeats.
    const ALint expected[] = {16384, 3616, 16384, 3616};
    for (size_t i = 0; i < 4; ++i)
    {
        ALint size = 0;
        alGetBufferi(buffers[i], AL_SIZE, &size);
        EXPECT_EQ(size, expected[i]) << i;
    }
    EXPECT_TRUE(pDevice->IsChannelPlaying(0));
    const double level = ChannelRMS(oOutput.Render(4096), 0);
    EXPECT_GT(level, 1000.0);

    // Updates refill what has played, at most two buffers a frame.
    Advance(44100);
    const ALint processed = SourceInteger(source, AL_BUFFERS_PROCESSED);
    // At least three played buffers are needed for the limit of two to show. With four played, the
    // update takes all four off the queue and puts two back: 64 - 4 + 2 = 62.
    ASSERT_GE(processed, 3);
    pDevice->Update(Vector3(), Vector3(0.0f, 0.0f, -1.0f), Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(SourceInteger(source, AL_BUFFERS_QUEUED), 64 - processed + 2);

    // Stopped, the stream is detached and rewound; played again it starts over.
    pDevice->StopChannel(0);
    EXPECT_FALSE(pDevice->IsChannelPlaying(0));
    // The source is looked up again instead of reusing the name read before the stop, so the check
    // is made on whatever source the channel has now.
    EXPECT_EQ(SourceInteger(ChannelSources()[0], AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(pDevice->PlayMusic(music, 1.0f, false, 0.0f), 0);
    EXPECT_EQ(SourceInteger(ChannelSources()[0], AL_BUFFERS_QUEUED), 64);
    music->Release();
}

TEST_F(SNDDeviceLoopback, StopAllChannelsDetachesPCMStreams)
{
    // The device works on this object through the pointer it is given and empties its bytes during
    // updates. It is local to the test, so it has to be unregistered before it goes out of scope.
    SNDStream::AudioBuffer pcm;
    pcm.iFrequency = 22050;
    pcm.iChannelCount = 1;
    std::vector<int16_t> tone(22050);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 22050.0));
    // The size is in bytes: 22050 samples of two bytes, one second of sound.
    pcm.oBytes.AddData(static_cast<uint32_t>(tone.size() * 2), tone.data());
    ASSERT_TRUE(pDevice->RegisterPCMStream(&pcm));
    EXPECT_FALSE(pDevice->RegisterPCMStream(nullptr));
    // Nothing plays before an update hands the bytes over.
    EXPECT_LT(ChannelRMS(oOutput.Render(2048), 0), 10.0);
    pDevice->Update(Vector3(), Vector3(0.0f, 0.0f, -1.0f), Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(pcm.oBytes.GetDataSize(), 0u);
    EXPECT_TRUE(pDevice->IsChannelPlaying(0));
    EXPECT_GT(Measure().first, 1000.0);

    pDevice->StopAllChannels();
    // Bytes added after the stop stay where they are: the detached stream no longer drains them,
    // although it has not been unregistered yet. The same 100 bytes serve the three-channel case
    // below.
    pcm.oBytes.AddData(100, tone.data());
    pDevice->Update(Vector3(), Vector3(0.0f, 0.0f, -1.0f), Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(pcm.oBytes.GetDataSize(), 100u);
    EXPECT_FALSE(pDevice->IsChannelPlaying(0));
    pDevice->UnregisterPCMStream(&pcm);

    // A buffer of more than two channels is never played.
    pcm.iChannelCount = 3;
    // Registration does not check the channel count. The refusal shows only in the update, which
    // leaves the bytes in place.
    ASSERT_TRUE(pDevice->RegisterPCMStream(&pcm));
    pDevice->Update(Vector3(), Vector3(0.0f, 0.0f, -1.0f), Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(pcm.oBytes.GetDataSize(), 100u);
    pDevice->UnregisterPCMStream(&pcm);
}

TEST_F(SNDDeviceLoopback, EveryStreamSlotCanBeTakenOnce)
{
    const std::string ogg = SoundFixtures::Bytes(SoundFixtures::Ogg(22050, 1, 10000));
    // One handle more than there are stream slots, so that the ninth open can be refused and later
    // repeated.
    uint32_t handles[9] = {};
    for (uint32_t i = 0; i < 8; ++i)
    {
        ASSERT_TRUE(pDevice->StreamOpen(handles[i], ogg.data(), static_cast<uint32_t>(ogg.size())));
        EXPECT_EQ(handles[i], i + 1);
    }
    EXPECT_FALSE(pDevice->StreamOpen(handles[8], ogg.data(), static_cast<uint32_t>(ogg.size())));
    SNDStream::AudioBuffer pcm;
    // PCM streams take their slots from the same eight as Ogg streams, so a full set refuses them
    // as well.
    EXPECT_FALSE(pDevice->RegisterPCMStream(&pcm));
    // This handle is 4. Once closed it answers a length of 0, and the next open gets the freed
    // slot and with it the same number.
    pDevice->StreamClose(handles[3]);
    EXPECT_EQ(pDevice->StreamGetLength(handles[3]), 0.0f);
    EXPECT_TRUE(pDevice->StreamOpen(handles[8], ogg.data(), static_cast<uint32_t>(ogg.size())));
    EXPECT_EQ(handles[8], 4u);
    // Not Ogg Vorbis: refused, nothing kept.
    pDevice->StreamClose(handles[8]);
    uint32_t refused = 0;
    EXPECT_FALSE(pDevice->StreamOpen(refused, "OggS but not Vorbis", 19));
    EXPECT_FALSE(pDevice->StreamOpen(refused, "RIFF", 4));
    EXPECT_EQ(refused, 0u);
    // Handles[3] and handles[8] both hold 4, which is closed already, so this loop also closes a
    // closed handle.
    for (uint32_t handle : handles)
        pDevice->StreamClose(handle);
}

TEST_F(SNDDeviceLoopback, DriverErrorsAreLoggedFromTheirTable)
{
    struct Row
    {
        uint32_t iCode;
        const char* pMessage;
    };
    // A code that the table does not know, such as 7, is logged as its bare number; the other rows
    // are known codes with their texts.
    const Row rows[] = {
        {7, "SND Driver Error : 7"},
        {527, "SND Driver Error : Unsupported file type."},
        {40963, "SND Driver Error : AL_INVALID_VALUE"},
        {516, "SND Driver Error : There is no current AL context."},
    };
    for (const Row& row : rows)
    {
        const size_t before = oLog.Warnings().size();
        OpenAL_PrintError(row.iCode);
        ASSERT_EQ(oLog.Warnings().size(), before + 1);
        EXPECT_EQ(oLog.Warnings().back().sText, row.pMessage);
        EXPECT_EQ(oLog.Warnings().back().iCategory, 1);
    }
    // A file freealut cannot read is refused with its loader's error.
    uint32_t handle = 9;
    EXPECT_FALSE(pDevice->SampleLoad(handle, "not a sound file", 16, false, 0, 0));
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(oLog.Warnings().back().sText, "SND Driver Error : Unsupported file type.");

    // freealut would read past the end of these: a WAV cut inside its data chunk, an AU
    // whose data runs past the end or whose length is unknown.
    const std::string wav = SoundFixtures::Bytes(SoundFixtures::Wav(22050, 1, 100));
    // The explicit length of 20 is needed because the header contains zero bytes; without it the
    // string would end at the first one.
    std::string au = ".snd" + std::string("\0\0\0\x18\0\0\0\x40\0\0\0\x03\0\0\x56\x22\0\0\0\x01", 20) +
                     std::string(32, '\0');
    std::string unknown = au;
    unknown.replace(8, 4, "\xFF\xFF\xFF\xFF");
    // The last image is too short even for the four-letter tag at the start of a WAV file, and it
    // has to give the same error instead of being read further.
    for (const std::string& image : {wav.substr(0, wav.size() - 1), au, unknown, std::string("RIF")})
    {
        EXPECT_FALSE(pDevice->SampleLoad(handle, image.data(), static_cast<uint32_t>(image.size()), false, 0, 0));
        EXPECT_EQ(oLog.Warnings().back().sText, "SND Driver Error : The sound data was corrupt or truncated.");
    }
    // The complete WAV loads, so the single missing byte was what had it refused above.
    EXPECT_TRUE(pDevice->SampleLoad(handle, wav.data(), static_cast<uint32_t>(wav.size()), false, 0, 0));
    pDevice->SampleFree(handle);
}

TEST_F(SNDDeviceLoopback, PCMAndVAGSamplesBecomeBuffersOfTheirFormat)
{
    std::vector<int16_t> silence(22050 * 2);
    struct Row
    {
        uint32_t iChannels;
        ALint iExpectedChannels;
    };
    for (const Row& row : {Row{2, 2}, Row{1, 1}})
    {
        uint32_t handle = 0;
        ASSERT_TRUE(pDevice->SampleLoad(handle, silence.data(), 22050 * 4, true, row.iChannels, 22050));
        ALint channels = 0, frequency = 0;
        alGetBufferi(handle, AL_CHANNELS, &channels);
        alGetBufferi(handle, AL_FREQUENCY, &frequency);
        EXPECT_EQ(channels, row.iExpectedChannels);
        EXPECT_EQ(frequency, 22050);
        // The same 88200 bytes are loaded both times. In stereo a frame takes 4 bytes, giving
        // 22050 frames or 1 s; in mono it takes 2, giving 2 s.
        EXPECT_FLOAT_EQ(pDevice->SampleGetLength(handle), 2.0f / float(row.iChannels));
        pDevice->SampleFree(handle);
    }
    // 64 + 32 bytes whose second block ends the sound: 28 samples at 44100 Hz.
    std::string vag = "VAGp" + std::string(60, '\0') + std::string(16, '\x01') + std::string(16, '\0');
    // Marks the end in the second byte of the second 16-byte block, after the 64-byte header and
    // the first block.
    vag[64 + 16 + 1] = 7;
    uint32_t handle = 0;
    ASSERT_TRUE(pDevice->SampleLoad(handle, vag.data(), static_cast<uint32_t>(vag.size()), false, 0, 0));
    ALint size = 0, frequency = 0;
    alGetBufferi(handle, AL_SIZE, &size);
    alGetBufferi(handle, AL_FREQUENCY, &frequency);
    // Only the first block yields sound: 28 samples of 2 bytes are 56. The block carrying the end
    // mark adds nothing.
    EXPECT_EQ(size, 56);
    EXPECT_EQ(frequency, 44100);
    pDevice->SampleFree(handle);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
