// Object sounds and scene music on the sound device's loopback output: the channels a
// controller remembers, sounds that follow their object, the music volumes frame by
// frame, and both file sections.
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"
#include "Support/LogCapture.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// Probes the names 1 to 4095 and keeps, in ascending order, up to 64 that OpenAL accepts as
// sources; the channel number is the index into that list. The result is right only while the
// device's channels follow the ascending order of their source names. A channel outside the list,
// such as -1, gives 0, which names no source.
ALuint SourceOfChannel(int channel)
{
    std::vector<ALuint> sources;
    for (ALuint name = 1; name < 4096 && sources.size() < 64; ++name)
        if (alIsSource(name))
            sources.push_back(name);
    return channel >= 0 && size_t(channel) < sources.size() ? sources[size_t(channel)] : 0;
}

// The gain starts at -1, a value no source can have, so a query that fails on an unknown source
// leaves -1 and is not mistaken for silence.
float ChannelGain(int channel)
{
    ALfloat gain = -1.0f;
    alGetSourcef(SourceOfChannel(channel), AL_GAIN, &gain);
    return gain;
}

// Like ChannelGain, this writes nothing for an unknown source: the position then stays as
// Vector3's constructor left it.
Vector3 ChannelPosition(int channel)
{
    Vector3 position;
    alGetSource3f(SourceOfChannel(channel), AL_POSITION, &position.x, &position.y, &position.z);
    return position;
}

// Appends the lowest byte first whatever the byte order of the host, so 100 becomes 64 00 00 00 in
// hexadecimal.
void AddU32(std::string& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The length comes first and no terminating zero follows: "Pair" takes 4 + 4 = 8 bytes.
void AddName(std::string& bytes, const std::string& name)
{
    AddU32(bytes, static_cast<uint32_t>(name.size()));
    bytes += name;
}

class ObjectSoundAndMusic : public SoundDeviceFixture
{
protected:
    // The sound files and the object give up their references before the base fixture's teardown,
    // which has to come last. A test that never calls Controller leaves pObject null.
    void TearDown() override
    {
        oSoundFiles.Release();
        if (pObject)
            pObject->Release();
        SoundDeviceFixture::TearDown();
    }
    // Creates the object whose controller is tested and keeps it in pObject for TearDown to
    // release. Call it once per test: a second call would overwrite pObject and lose the first
    // object's reference. Null means that the object or its controller could not be made, so
    // callers check the result.
    SoundController* Controller()
    {
        pObject = oKernel.GetObjectFactory()->CreateObject(0u, 1u);
        if (!pObject || !pObject->CreateSoundController())
            return nullptr;
        return pObject->GetSoundController();
    }
    // The section bytes written by save, read back by load from a file of their own.
    template <typename Save, typename Load>
    std::string RoundTrip(const std::string& name, Save save, Load load)
    {
        const std::string path = oFolder.Join(name);
        File out;
        EXPECT_TRUE(out.OpenForSave(path.c_str(), true, 0));
        save(out);
        // The file is closed before it is opened again for reading, so that what save wrote is
        // complete on disk.
        EXPECT_TRUE(out.Close());
        File in;
        EXPECT_TRUE(in.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
        load(in);
        in.Close();
        // Returns the raw bytes, so a test can compare the stored layout as well as what load made
        // of it.
        return Quarrion::Tests::ReadWholeFile(path);
    }

    // Built on oFolder, a member of the base class and therefore already constructed here. Its own
    // destructor runs only after TearDown, hence the explicit Release there.
    SoundFixtureResources oSoundFiles{oFolder};
    // Owned reference, set by Controller and released in TearDown.
    Object* pObject = nullptr;
};

TEST_F(ObjectSoundAndMusic, ControllerPlaysOnlyWhatTheBankHolds)
{
    SoundBank* bank = oSoundFiles.Bank();
    ASSERT_NE(bank, nullptr);
    // The limit is one past the highest id, so 5 is the last id that can play and 6 is the first
    // one refused.
    ASSERT_EQ(bank->GetSoundIDLimit(), 6u);
    SoundController* controller = Controller();
    ASSERT_NE(controller, nullptr);
    controller->SetSoundBank(bank);

    // No sound has id 3: nothing plays and the channels stay as they are.
    controller->PlaySound(3, 1.0f, false, 0.0f);
    EXPECT_EQ(controller->GetChannelCount(), 0u);
    // A per-index call below the limit grows the channels first.
    controller->PauseSound(3);
    EXPECT_EQ(controller->GetChannelCount(), 4u);
    // A channel of -1 means that the sound has none; the slots added by growing start that way.
    for (unsigned int i = 0; i < 4; ++i)
        EXPECT_EQ(controller->GetChannel(i), -1);
    // At the limit nothing happens; the queries never grow the channels.
    controller->PlaySound(6, 1.0f, false, 0.0f);
    controller->PauseSound(6);
    EXPECT_FALSE(controller->IsSoundPlaying(5));
    // Id 5 is below the bank's limit but past the four channels that exist now, so the query
    // answers 0 without a slot to look at.
    EXPECT_EQ(controller->GetSoundPlaybackProgress(5), 0.0f);
    EXPECT_EQ(controller->GetChannelCount(), 4u);

    controller->PlaySound(5, 0.5f, true, 0.0f);
    ASSERT_EQ(controller->GetChannelCount(), 6u);
    // Kept in a local because the checks after Reinit need the number when the controller no
    // longer knows it.
    const int channel = controller->GetChannel(5);
    ASSERT_GE(channel, 8);
    EXPECT_TRUE(controller->IsSoundPlaying(5));
    // Playing again leaves it alone; paused, it resumes with the new volume.
    controller->PlaySound(5, 0.25f, true, 0.0f);
    EXPECT_EQ(controller->GetChannel(5), channel);
    EXPECT_FLOAT_EQ(ChannelGain(channel), 0.5f);
    controller->PauseSound(5);
    // A frame update drops channels that have stopped. A paused one must survive it, or the
    // PlaySound below would start over on another channel instead of resuming.
    controller->RunOneFrame(0.1f);
    EXPECT_TRUE(controller->IsSoundPaused(5));
    EXPECT_EQ(controller->GetChannel(5), channel);
    controller->PlaySound(5, 0.25f, false, 0.0f);
    EXPECT_TRUE(controller->IsSoundPlaying(5));
    EXPECT_FLOAT_EQ(ChannelGain(channel), 0.25f);

    // Reinit stops and forgets every channel.
    EXPECT_TRUE(controller->Reinit());
    EXPECT_EQ(controller->GetChannel(5), -1);
    EXPECT_FALSE(pDevice->IsChannelPlaying(channel));
}

TEST_F(ObjectSoundAndMusic, AnAttenuatedSoundFollowsItsObjectAndAPlainOnePlaysAtTheListener)
{
    SoundBank* bank = oSoundFiles.Bank();
    SoundController* controller = Controller();
    ASSERT_TRUE(bank && controller);
    controller->SetSoundBank(bank);
    // Far from the origin, so that a channel placed at the object cannot be confused with one at
    // zero.
    pObject->GetTransform().SetTranslation(Vector3(100.0f, 0.0f, 0.0f), Transform::kParentSpace);

    // Started while attenuation is still off. Such a channel is positioned relative to the
    // listener with a rolloff of 0, so distance does not change its loudness.
    controller->PlaySound(0, 1.0f, true, 0.0f);
    const int plain = controller->GetChannel(0);
    ASSERT_GE(plain, 0);
    ALint relative = 0;
    alGetSourcei(SourceOfChannel(plain), AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, AL_TRUE);
    ALfloat rolloff = -1.0f;
    alGetSourcef(SourceOfChannel(plain), AL_ROLLOFF_FACTOR, &rolloff);
    EXPECT_EQ(rolloff, 0.0f);

    // Attenuation and rolloff are both set before sound 5 starts, and the new channel is expected
    // to carry them from its first moment, before any object update.
    controller->EnableDistanceAttenuation(true);
    controller->SetAttenuationRolloffFactor(2.0f);
    controller->PlaySound(5, 1.0f, true, 0.0f);
    const int attenuated = controller->GetChannel(5);
    ASSERT_GE(attenuated, 0);
    EXPECT_EQ(ChannelPosition(attenuated).x, 100.0f);
    alGetSourcef(SourceOfChannel(attenuated), AL_ROLLOFF_FACTOR, &rolloff);
    EXPECT_EQ(rolloff, 2.0f);

    pObject->GetTransform().SetTranslation(Vector3(3.0f, 4.0f, 5.0f), Transform::kParentSpace);
    // The new translation reaches the channel through the object's update. Three different
    // coordinates also show up a swapped axis.
    pObject->OnUpdate();
    const Vector3 moved = ChannelPosition(attenuated);
    EXPECT_EQ(moved.x, 3.0f);
    EXPECT_EQ(moved.y, 4.0f);
    EXPECT_EQ(moved.z, 5.0f);

    // A stopped channel is forgotten at the next frame, so the sound can start again.
    pDevice->StopChannel(attenuated);
    controller->RunOneFrame(0.1f);
    EXPECT_EQ(controller->GetChannel(5), -1);
    // Only the stopped channel was dropped; the sound still playing keeps its own.
    EXPECT_EQ(controller->GetChannel(0), plain);
}

TEST_F(ObjectSoundAndMusic, ControllerSectionHoldsTheBankNameOnly)
{
    SoundBank* bank = oSoundFiles.Bank();
    SoundController* controller = Controller();
    ASSERT_TRUE(bank && controller);
    controller->SetSoundBank(bank);
    // Switched on so that the loaded controller, which reports it off, proves that this setting is
    // not part of the section.
    controller->EnableDistanceAttenuation(true);

    SoundController loaded;
    std::string bytes = RoundTrip("controller.bin", [&](File& file) { EXPECT_TRUE(controller->Save(file)); },
                                  [&](File& file) { EXPECT_TRUE(loaded.Load(file)); });
    std::string expected;
    // The section size counts the bytes after itself: 4 for the name's length and 4 for "Pair".
    AddU32(expected, 8);
    AddName(expected, "Pair");
    EXPECT_EQ(bytes, expected);
    // The same pointer: loading finds the existing bank by its name and does not make a second
    // one.
    EXPECT_EQ(loaded.GetSoundBank(), bank);
    EXPECT_FALSE(loaded.IsDistanceAttenuationEnabled());
    Array<ResourceRef> references;
    EXPECT_TRUE(loaded.SearchReferencedResources(Resource::kTypeAll, references, false));
    ASSERT_EQ(references.GetCount(), 2u);
    EXPECT_EQ(references[0], ResourceRef(Resource::kTypeSoundBank, String("Pair")));
    EXPECT_EQ(references[1], ResourceRef(Resource::kTypeSound, String("Tone")));

    // Without a bank: a zero count; loading it leaves the controller without one.
    SoundController empty;
    // The controller loaded here still has the bank from the first round trip, so the null bank
    // checked below shows that loading replaces the old one.
    bytes = RoundTrip("empty.bin", [&](File& file) { EXPECT_TRUE(empty.Save(file)); },
                      [&](File& file) { EXPECT_TRUE(loaded.Load(file)); });
    expected.clear();
    // Four bytes follow, the zero count itself.
    AddU32(expected, 4);
    AddU32(expected, 0);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(loaded.GetSoundBank(), nullptr);
    EXPECT_FALSE(loaded.SearchReferencedResources(Resource::kTypeAll, references, false));

    // A section promising more bytes than the file holds: refused, and the section is
    // ended all the same, so that the reader around it stays in step.
    expected.clear();
    // The size promises 100 bytes, but only the three letters follow.
    AddU32(expected, 100);
    expected += "abc";
    const std::string path = oFolder.WriteFile("truncated.bin", expected);
    File in;
    ASSERT_TRUE(in.OpenForLoad(path.c_str(), true, "", false, nullptr, false));
    EXPECT_FALSE(loaded.Load(in));
    EXPECT_TRUE(in.IsDamaged());
    EXPECT_EQ(in.GetCurrentSectionSize(), 0u);
    EXPECT_EQ(loaded.GetSoundBank(), nullptr);
    in.Close();
}

TEST_F(ObjectSoundAndMusic, ReinitRampsTheMusicFromSilenceOverHalfASecondAgain)
{
    SceneSoundManager manager;
    // A slow ramp to a low volume, under way.
    manager.SetMusicVolume(0.2f, 3.0f);
    // A quarter second into the ramp the volume is about 0.2 x 0.25 / 3 = 0.017: above zero, yet
    // far from what the ramp after Reinit gives for its first frame.
    manager.RunOneFrame(0.25f);
    ASSERT_GT(manager.GetMusicVolume(), 0.0f);

    manager.Reinit();
    EXPECT_EQ(manager.GetMusicVolume(), 0.0f);
    std::vector<float> volumes;
    for (int frame = 0; frame < 3; ++frame)
    {
        manager.RunOneFrame(0.25f);
        volumes.push_back(manager.GetMusicVolume());
    }
    // Frames of 0.25 s over a ramp of 0.5 s give 0.5 and then 1, where the volume stays. These
    // values are exact in binary, so comparing for equality is sound.
    EXPECT_EQ(volumes, (std::vector<float>{0.5f, 1.0f, 1.0f}));
}

TEST_F(ObjectSoundAndMusic, MusicFadesInCrossFadesAndRampsLinearly)
{
    SNDMusic* a = oSoundFiles.Music("A", 440);
    SNDMusic* b = oSoundFiles.Music("B", 880);
    ASSERT_TRUE(a && b);
    SceneSoundManager manager;
    // A fresh manager ramps from 0 to 1 over 0.5 s.
    EXPECT_EQ(manager.GetMusicVolume(), 0.0f);
    manager.SetNextMusicAdditional(a, 1.0f);
    // The channel exists as soon as the music is requested, before any frame runs. It later
    // becomes the current channel under the same number, so the music is handed over without a
    // restart.
    const int channelA = manager.GetNextChannel();
    ASSERT_GE(channelA, 0);
    std::vector<float> volumes, gains;
    // Gain is the fade times the music volume. The first frame plays at fade 0 although the volume
    // is already 0.5; the next ones give 0.25, 0.5 and 0.75. The fifth shows 0.75 once more, and
    // full gain arrives in the sixth.
    for (int frame = 0; frame < 6; ++frame)
    {
        manager.RunOneFrame(0.25f);
        volumes.push_back(manager.GetMusicVolume());
        gains.push_back(ChannelGain(channelA));
    }
    EXPECT_EQ(volumes, (std::vector<float>{0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}));
    // The cross-fade raises A over 1 s times the volume, then A is the current music.
    EXPECT_EQ(gains, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 0.75f, 1.0f}));
    EXPECT_EQ(manager.GetCurrentMusic(), a);
    EXPECT_EQ(manager.GetCurrentChannel(), channelA);

    // Asking for the same music again restarts nothing.
    manager.SetNextMusicAdditional(a, 1.0f);
    EXPECT_EQ(manager.GetCurrentChannel(), channelA);

    // SetMusicVolume(0, 2): linear over two seconds of frames.
    manager.SetMusicVolume(0.0f, 2.0f);
    gains.clear();
    // Eight frames of 0.25 s cover the two seconds, each taking off 0.125: 0.875 after the first
    // and 0 after the last.
    for (int frame = 0; frame < 8; ++frame)
    {
        manager.RunOneFrame(0.25f);
        gains.push_back(ChannelGain(channelA));
    }
    for (int frame = 0; frame < 8; ++frame)
        EXPECT_NEAR(gains[size_t(frame)], 1.0f - 0.125f * float(frame + 1), 1e-5f) << frame;
    manager.SetMusicVolume(1.0f, 0.0f);
    // A ramp of zero seconds reaches its target within a single frame.
    manager.RunOneFrame(0.25f);
    EXPECT_EQ(manager.GetMusicVolume(), 1.0f);

    // Towards B, then C while fading to B: B stops at once, A fades out towards C.
    SNDMusic* c = oSoundFiles.Music("C", 660);
    manager.SetNextMusicAdditional(b, 1.0f);
    const int channelB = manager.GetNextChannel();
    // Two frames of 0.25 s leave the one-second fade to B unfinished, so the next request arrives
    // in the middle of it.
    manager.RunOneFrame(0.25f);
    manager.RunOneFrame(0.25f);
    EXPECT_TRUE(pDevice->IsChannelPlaying(channelB));
    manager.SetNextMusicAdditional(c, 1.0f);
    EXPECT_FALSE(pDevice->IsChannelPlaying(channelB));
    EXPECT_EQ(manager.GetCurrentMusic(), a);
    manager.RunOneFrame(0.25f);
    manager.RunOneFrame(0.25f);
    // The fade starts over with C. Its first frame counts as 0 and its second as 0.25, so A stands
    // at 1 - 0.25 = 0.75 and does not carry on from the level it had reached towards B.
    EXPECT_FLOAT_EQ(ChannelGain(channelA), 0.75f);
    EXPECT_FLOAT_EQ(ChannelGain(manager.GetNextChannel()), 0.25f);

    // Fading to nothing stops the music and leaves none.
    manager.SetNextMusic(SceneSoundManager::kNoMusic, 0.0f);
    manager.RunOneFrame(0.25f);
    EXPECT_EQ(manager.GetCurrentMusic(), nullptr);
    EXPECT_FALSE(pDevice->IsChannelPlaying(channelA));
    EXPECT_EQ(manager.GetMusicSpectrumAnalyzerValue(3), 0.0f);
}

TEST_F(ObjectSoundAndMusic, SoundSectionRoundTripsWithoutTheImportMark)
{
    SNDMusic* a = oSoundFiles.Music("A", 440);
    SNDMusic* theme = oSoundFiles.Music("Theme", 550);
    ASSERT_TRUE(a && theme);
    SNDMusic* imported = nullptr;
    ASSERT_TRUE(SNDMusic::Create(&imported));
    imported->SetName(String("@@ImPOrT@@Theme"));
    oSoundFiles.Hold(imported);

    SceneSoundManager manager;
    // Of the four calls only two add an entry: the repeated A and the null are ignored.
    manager.AddReferencedMusic(a);
    manager.AddReferencedMusic(a);
    manager.AddReferencedMusic(nullptr);
    manager.AddReferencedMusic(imported);
    ASSERT_EQ(manager.GetReferencedMusicCount(), 2u);

    SceneSoundManager loaded;
    loaded.AddReferencedMusic(theme);
    const std::string bytes = RoundTrip("sound.bin", [&](File& file) { EXPECT_TRUE(manager.Save(file)); },
                                        [&](File& file) { EXPECT_TRUE(loaded.Load(file)); });
    // One leading byte, the count, then the names; unlike the controller's section, no size comes
    // first. The second name is stored as plain "Theme" although the music added carries the mark.
    std::string expected(1, '\x01');
    AddU32(expected, 2);
    AddName(expected, "A");
    AddName(expected, "Theme");
    EXPECT_EQ(bytes, expected);
    // Loading adds to the list: Theme was there already, A is new.
    ASSERT_EQ(loaded.GetReferencedMusicCount(), 2u);
    EXPECT_EQ(loaded.GetReferencedMusicAt(0), theme);
    EXPECT_EQ(loaded.GetReferencedMusicAt(1), a);
    // An index past the end gives null.
    EXPECT_EQ(loaded.GetReferencedMusicAt(2), nullptr);

    Array<ResourceRef> references;
    EXPECT_TRUE(loaded.SearchReferencedResources(Resource::kTypeMusic, references, false));
    EXPECT_EQ(references.GetCount(), 2u);

    // A count the section cannot hold drives no loop; a missing music is skipped.
    std::string forged(1, '\x01');
    // The value is 1073741824 with no bytes after it. Multiplied by 4, the length field of each
    // name, it would wrap to 0 in 32 bits.
    AddU32(forged, 0x40000000u);
    oFolder.WriteFile("forged.bin", forged);
    // Here the leading byte is 7 where Save writes 1, and the section is still expected to load.
    std::string missing(1, '\x07');
    AddU32(missing, 1);
    AddName(missing, "Nowhere");
    oFolder.WriteFile("missing.bin", missing);
    // A null pWarning means that no warning text is looked for.
    struct Case
    {
        const char* pName;
        bool bLoaded;
        const char* pWarning;
    };
    const Case cases[] = {
        {"forged.bin", false, "Scene sound section : 1073741824 musics do not fit in the section"},
        {"missing.bin", true, nullptr},
    };
    for (const Case& test : cases)
    {
        SceneSoundManager other;
        File in;
        ASSERT_TRUE(in.OpenForLoad(oFolder.Join(test.pName).c_str(), true, "", false, nullptr, false));
        // A new capture for each case, made after the file is opened, so the messages examined are
        // those of this load.
        Quarrion::Tests::LogCapture log;
        EXPECT_EQ(other.Load(in), test.bLoaded) << test.pName;
        EXPECT_EQ(other.GetReferencedMusicCount(), 0u) << test.pName;
        bool warned = false;
        for (const auto& warning : log.Warnings())
            warned = warned || (test.pWarning && warning.sText == test.pWarning);
        EXPECT_EQ(warned, test.pWarning != nullptr) << test.pName;
    }
    // Removing an entry moves the later ones down: A goes from index 1 to 0.
    loaded.RemoveReferencedMusicAt(0);
    EXPECT_EQ(loaded.GetReferencedMusicAt(0), a);
    loaded.Clear();
    EXPECT_EQ(loaded.GetReferencedMusicCount(), 0u);
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
