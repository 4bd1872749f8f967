// The sound, music and microphone packages as scripts see them: their rows, object
// sounds and scene music rendered on OpenAL Soft's loopback device from banks and
// musics made by oggenc, and the capture side through the fake microphone.
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Microphone.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Music.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_PixelMap.h"
#include "EngineCore/HighLevel/Scripting/API/AIScriptAPI_Sound.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"
#include "Fakes/FakeCacheHost.h"
#include "Fakes/FakeMicrophone.h"
#include "ScriptPackageFixture.h"
#include "ScriptPackageRows.h"
#include "Support/ByteWriter.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

using Quarrion::Tests::FakeCacheHost;
using Quarrion::Tests::FakeMicrophone;
using Quarrion::Tests::LogCapture;

// Checks the sound, music and microphone script functions from Lua text down to the engine. The
// row tables fix what each package publishes, and the tests then run script calls and look at the
// engine objects behind them. The fixture puts an object with sounds, a bare object and a scene
// behind the script globals o, plain and s. Sound is judged by rendering frames and measuring
// their level, so playback moves on as a test calls Render or Level. Music also needs
// SceneSoundManager::RunOneFrame, because a play call sets the next music and a later frame makes
// it current.
const DocumentedScriptPackageRow kSoundRows[] = {
    {"play", "", "hObject, nSoundIndex, nVolume, bLoop, nPriority", 0, nullptr},
    {"pause", "", "hObject, nSoundIndex", 0, nullptr},
    {"resume", "", "hObject, nSoundIndex", 0, nullptr},
    {"stop", "", "hObject, nSoundIndex", 0, nullptr},
    {"setVolume", "", "hObject, nSoundIndex, nVolume", 0, nullptr},
    {"setPitch", "", "hObject, nSoundIndex, nPitch", 0, nullptr},
    {"isPlaying", "bPlaying", "hObject, nSoundIndex", 0, nullptr},
    {"isPaused", "bPaused", "hObject, nSoundIndex", 0, nullptr},
    {"getPlaybackProgress", "nValue", "hObject, nSoundIndex", 0, nullptr},
    {"setPlaybackProgress", "", "hObject, nSoundIndex, nValue", 0, nullptr},
    {"getName", "sName", "hObject, nSoundIndex", 0, nullptr},
    {"enableSpatialization", "", "hObject, bEnable", 0, nullptr},
    {"setSpatializationRolloffFactor", "", "hObject, nFactor", 0, nullptr},
    {"setSpatializationReferenceDistance", "", "hObject, nDistance", 0, nullptr},
    {"playSound", "", "hObject, nSoundIndex", 1, "Deprecated..."},
};

// The three rows marked 1 are the ones the music test finds without real effect: pause only logs a
// warning, enableSpectrumAnalyzer returns no value and getSpectrumLevel answers 0.
const DocumentedScriptPackageRow kMusicRows[] = {
    {"play", "", "hScene, nMusicIndex, nFadeTime", 0, nullptr},
    {"pause", "", "hScene, nFadeTime", 1, ""},
    {"stop", "", "hScene, nFadeTime", 0, nullptr},
    {"setVolume", "", "hScene, nVolume, nFadeTime", 0, nullptr},
    {"getPlaybackProgress", "nValue", "hScene", 0, nullptr},
    {"playAdditional", "bOK", "hScene, nMusicName, nFadeTime", 0, nullptr},
    {"enableSpectrumAnalyzer", "", "hScene, bEnable", 1, ""},
    {"getSpectrumLevel", "nValue", "hScene, nFrequency", 1, ""},
};

// No row takes an object or scene handle. The calls act on the kernel's one sound device, or on
// the current user for the diffusion list, so state set by one call is still there for the next.
const DocumentedScriptPackageRow kMicrophoneRows[] = {
    {"setRate", "", "nRate", 0, nullptr},
    {"enable", "bOK", "bEnable", 0, nullptr},
    {"getActivityLevel", "nLevel", "", 0, nullptr},
    {"enableSpectrumAnalyzer", "bOK", "bEnable", 0, nullptr},
    {"setSpectrumWidth", "", "nWidth", 0, nullptr},
    {"getSpectrumWidth", "nWidth", "", 0, nullptr},
    {"getSpectrumLevels", "bOK", "tSpectrum", 0, nullptr},
    {"setRecordingQuality", "", "nQuality", 0, nullptr},
    {"startRecordingAsMusic", "bOK", "sMusicName", 0, nullptr},
    {"stopRecording", "", "", 0, nullptr},
    {"startDiffusion", "bOK", "", 0, nullptr},
    {"stopDiffusion", "", "", 0, nullptr},
    {"addUserToDiffusionList", "bOK", "nUserID", 0, nullptr},
    {"removeUserFromDiffusionList", "", "nUserID", 0, nullptr},
    {"isUserInDiffusionList", "bYes", "nUserID", 0, nullptr},
    {"emptyDiffusionList", "", "", 0, nullptr},
    {"getDiffusionListUserCount", "nCount", "", 0, nullptr},
    {"getDiffusionListUserIDAt", "nUserID", "nIndex", 0, nullptr},
};

// Both the documentation test and the argument sweep walk this list, so a package added here is
// covered by both. std::size keeps each count in step with its table.
const DocumentedScriptPackage kSoundPackages[] = {
    {&oAIScriptAPI_Sound, kSoundRows, std::size(kSoundRows)},
    {&oAIScriptAPI_Music, kMusicRows, std::size(kMusicRows)},
    {&oAIScriptAPI_Microphone, kMicrophoneRows, std::size(kMicrophoneRows)},
};

// The package fixture with its sound device on a loopback output, a work folder for
// sound files, an object "o" whose sound controller has a bank of a 2 s tone under ids
// 0 and 5 (count 6) and a scene "s" listing two musics.
class SoundPackages : public ScriptPackageFixture
{
protected:
    // The base fixture is set up first because the rest builds on its game and script stack. The
    // loopback output is a member, so it already exists when Init opens the device. The ASSERTs
    // end the set-up before a null controller, bank or scene can be used.
    void SetUp() override
    {
        ScriptPackageFixture::SetUp();
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        pDevice = oKernel.GetSNDDevice();
        ASSERT_TRUE(pDevice->Init());
        pObject = NewObject();
        ASSERT_TRUE(pObject && pObject->CreateSoundController());
        pController = pObject->GetSoundController();
        SoundBank* bank = oSoundFiles.Bank();
        ASSERT_NE(bank, nullptr);
        pController->SetSoundBank(bank);
        SetHandle("o", AIStack::kHandleKindObject, pObject);
        // This object gets no sound controller; the tests use it to check the neutral answers such
        // an object must give.
        SetHandle("plain", AIStack::kHandleKindObject, NewObject());

        pGame->AddReferencedScene(String("Stage"), 0);
        // The game looks a referenced scene up by the CRC-32 of its name, so this text must be the
        // same as the one added on the line before.
        pScene = pGame->GetReferencedScene(Crc32::Compute("Stage"));
        ASSERT_NE(pScene, nullptr);
        pSounds = pScene->GetSoundManager();
        aMusics[0] = oSoundFiles.Music("First", 440);
        aMusics[1] = oSoundFiles.Music("Second", 880);
        ASSERT_TRUE(aMusics[0] && aMusics[1]);
        // The order of these two calls gives the script indices: First is 0 and Second is 1. That
        // makes 2 the count, the index at which music.play stops the music.
        pSounds->AddReferencedMusic(aMusics[0]);
        pSounds->AddReferencedMusic(aMusics[1]);
        SetHandle("s", AIStack::kHandleKindScene, pScene);
    }
    // GoogleTest calls this even when an ASSERT ended SetUp early, so it must cope with a bank or
    // musics that were never made. The sound files are released before the base fixture is torn
    // down, and the kernel's work path is cleared last because it points into this test's
    // temporary folder.
    void TearDown() override
    {
        oSoundFiles.Release();
        ScriptPackageFixture::TearDown();
        oKernel.SetWorkPath(String());
    }

    std::vector<int16_t> Render(int frames) { return RenderFromOrigin(*pDevice, oOutput, frames); }
    double Level(int frames) { return SettledLevel(*pDevice, oOutput, frames); }
    // std::stod throws on text that is no number, so an expression that gives nil or false fails
    // the test instead of passing as 0.
    double Number(const std::string& expression) { return std::stod(Eval(expression)); }

    // Members are destroyed in reverse order: oSoundFiles goes first, then the folder it was built
    // with, then the loopback output. Keep oFolder declared before oSoundFiles, whose initialiser
    // uses it.
    Quarrion::Tests::LoopbackSoundOutput oOutput;
    Quarrion::Tests::TemporaryFolder oFolder;
    SoundFixtureResources oSoundFiles{oFolder};
    SNDDevice* pDevice = nullptr;
    Object* pObject = nullptr;
    SoundController* pController = nullptr;
    Scene* pScene = nullptr;
    SceneSoundManager* pSounds = nullptr;
    SNDMusic* aMusics[2] = {};
};

TEST_F(SoundPackages, TablesAreThoseScriptsAreDocumentedWith)
{
    for (const DocumentedScriptPackage& entry : kSoundPackages)
    {
        ExpectDocumentedRows(entry, [&](const std::string& expression) { return Eval(expression); });
        EXPECT_EQ(entry.pPackage->GetConstantsCount(), 0u) << entry.pPackage->GetName();
    }
}

// Playing a sound that is already playing changes nothing, neither position nor volume. Playing a
// paused one resumes it and does take the new volume. Levels are compared as ratios to the first
// full-volume reading, so the test does not depend on the tone's absolute loudness.
TEST_F(SoundPackages, APlayingSoundIsNotRestartedAndAPausedOneResumesWithTheNewVolume)
{
    Run("sound.play ( o, 0, 1, true, 0 )");
    const int channel = pController->GetChannel(0);
    ASSERT_GE(channel, 0);
    const double full = Level(8192);
    EXPECT_GT(full, 1000.0);
    // Nothing is rendered between this reading and the one after the second play. The looping tone
    // therefore cannot wrap round in between, and a smaller second value would mean a restart.
    const double before = Number("sound.getPlaybackProgress ( o, 0 )");
    EXPECT_GT(before, 0.0);
    Run("sound.play ( o, 0, 0.5, true, 0 )");
    EXPECT_EQ(pController->GetChannel(0), channel);
    EXPECT_GE(Number("sound.getPlaybackProgress ( o, 0 )"), before) << "not restarted";
    EXPECT_NEAR(Level(8192) / full, 1.0, 0.05) << "volume of a playing sound unchanged";

    Run("sound.pause ( o, 0 )");
    EXPECT_EQ(Eval("sound.isPaused ( o, 0 )"), "true");
    // The limit is just above zero, against more than 1000 for the playing tone, so it stands for
    // silence while leaving room for small rendering residue.
    EXPECT_LT(Level(4096), 10.0);
    Run("sound.play ( o, 0, 0.5, true, 0 )");
    EXPECT_EQ(Eval("tostring ( sound.isPlaying ( o, 0 ) ) .. tostring ( sound.isPaused ( o, 0 ) )"), "truefalse");
    // The half volume asked for while the sound was paused now shows, unlike the same request made
    // while it was playing.
    EXPECT_NEAR(Level(8192) / full, 0.5, 0.05);

    Run("sound.stop ( o, 0 )");
    EXPECT_EQ(Eval("sound.isPlaying ( o, 0 )"), "false");
}

TEST_F(SoundPackages, OnlyNumbersBelowTheBanksCountPlayAndNamesComeFromTheBank)
{
    // The two numbers fail for different reasons: 6 is the bank's count and so out of range, while
    // 3 is in range but has no sound under it. Neither may be heard, and neither may raise a
    // script error.
    Run("sound.play ( o, 6, 1, true, 0 ) sound.play ( o, 3, 1, true, 0 )");
    EXPECT_LT(Level(4096), 10.0);
    EXPECT_EQ(Eval("tostring ( sound.isPlaying ( o, 6 ) ) .. sound.getPlaybackProgress ( o, 6 )"), "false0");
    EXPECT_EQ(Eval("sound.getName ( o, 5 ) .. '|' .. sound.getName ( o, 3 ) .. '|' .. sound.getName ( o, 6 )"),
              "Tone||");
    // Objects without a sound controller, and handles of no object, get 0, false and "".
    for (const char* object : {"plain", "s", "nil"})
    {
        const std::string o = object;
        EXPECT_EQ(Eval("sound.getName ( " + o + ", 0 ) .. sound.getPlaybackProgress ( " + o + ", 0 ) .. "
                       "tostring ( sound.isPlaying ( " + o + ", 0 ) ) .. tostring ( sound.isPaused ( " + o + ", 0 ) )"),
                  "0falsefalse")
            << object;
    }
    // The older row plays at full volume, once.
    Run("sound.playSound ( o, 5 )");
    // A channel number below 0 would mean the sound never got a channel, so the level check
    // further down would have nothing to measure.
    const int channel = pController->GetChannel(5);
    ASSERT_GE(channel, 0);
    EXPECT_EQ(Eval("sound.isPlaying ( o, 5 )"), "true");
    EXPECT_GT(Level(4096), 1000.0);
}

// The same two distances are measured with spatialisation off and then on. Each pass must stop the
// sound before the next play, because a sound still playing would not be started again and would
// keep its old placement.
TEST_F(SoundPackages, SpatialisationFadesLaterSoundsByTheInverseDistanceRule)
{
    // Without it the object's distance does not matter.
    double plain[2] = {};
    // The near distance lies below the reference distance of 1.5 set later, so the clamp takes
    // part in the result; the far one lies well beyond it.
    const float distances[] = {1.0f, 8.0f};
    for (int i = 0; i < 2; ++i)
    {
        pObject->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, -distances[i]), Transform::kParentSpace);
        Run("sound.play ( o, 0, 1, true, 0 )");
        plain[i] = Level(8192);
        Run("sound.stop ( o, 0 )");
        pController->RunOneFrame(0.1f);
    }
    ASSERT_GT(plain[0], 1000.0);
    // Only the ratio matters: with spatialisation off, moving from 1 to 8 units may change the
    // level by no more than 2 percent.
    EXPECT_NEAR(plain[1] / plain[0], 1.0, 0.02);

    // With it, a sound started afterwards is placed at the object and fades.
    Run("sound.enableSpatialization ( o, true ) sound.setSpatializationRolloffFactor ( o, 2 ) "
        "sound.setSpatializationReferenceDistance ( o, 1.5 )");
    double spatial[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        pObject->GetTransform().SetTranslation(Vector3(0.0f, 0.0f, -distances[i]), Transform::kParentSpace);
        Run("sound.play ( o, 0, 1, true, 0 )");
        spatial[i] = Level(8192);
        Run("sound.stop ( o, 0 )");
        pController->RunOneFrame(0.1f);
    }
    // OpenAL's clamped inverse distance rule, gain = ref / (ref + rolloff (d - ref))
    // with d kept at least ref.
    const auto expected = Quarrion::Tests::RunPython(
        oFolder,
        "import sys\n"
        "ref, rolloff, near, far = map(float, sys.argv[1:])\n"
        "gain = lambda d: ref / (ref + rolloff * (max(d, ref) - ref))\n"
        "print(gain(far) / gain(near))\n",
        {"1.5", "2", "1", "8"});
    ASSERT_TRUE(expected.has_value());
    EXPECT_NEAR(spatial[1] / spatial[0], std::stod(*expected), 0.02);
    // This compares with the unspatialised level at the same far distance, so the fade cannot come
    // from the near sound having grown louder.
    EXPECT_LT(spatial[1], plain[1] * 0.5);
}

TEST_F(SoundPackages, MusicPlaysByIndexReportsItsProgressAndSwitchesByName)
{
    LogCapture log;
    EXPECT_EQ(Eval("music.getPlaybackProgress ( s )"), "0");
    // A negative index reads as 0: the first music.
    Run("music.play ( s, -1, 0 )");
    EXPECT_EQ(pSounds->GetNextMusic(), aMusics[0]);
    // The play call has only set the next music; this frame makes it the current one.
    pSounds->RunOneFrame(0.1f);
    EXPECT_EQ(pSounds->GetCurrentMusic(), aMusics[0]);
    double last = 0.0;
    // Each pass renders 4410 frames, which is 0.1 s at 44.1 kHz, and gives the manager the same
    // 0.1 s step. The largest progress is kept, since a single reading may be 0 and only the range
    // 0 to 1 is required of each.
    for (int frame = 0; frame < 30; ++frame)
    {
        Render(4410);
        pSounds->RunOneFrame(0.1f);
        const double progress = Number("music.getPlaybackProgress ( s )");
        EXPECT_GE(progress, 0.0);
        EXPECT_LE(progress, 1.0);
        last = std::max(last, progress);
    }
    EXPECT_GT(last, 0.0);

    // An unknown name changes nothing; a known one is the next music.
    EXPECT_EQ(Eval("music.playAdditional ( s, 'Nowhere', 0 )"), "false");
    EXPECT_EQ(pSounds->GetNextMusic(), aMusics[0]);
    EXPECT_TRUE(pDevice->IsChannelPlaying(pSounds->GetCurrentChannel()));
    // Third is made but not added to the scene's referenced musics, so playAdditional has to find
    // it by name alone.
    oSoundFiles.Music("Third", 660);
    EXPECT_EQ(Eval("music.playAdditional ( s, 'Third', 0 )"), "true");
    ASSERT_NE(pSounds->GetNextMusic(), nullptr);
    EXPECT_STREQ(pSounds->GetNextMusic()->GetName().GetBuffer(), "Third");
    // An empty name stops the music.
    EXPECT_EQ(Eval("music.playAdditional ( s, '', 0 )"), "true");
    pSounds->RunOneFrame(0.1f);
    EXPECT_EQ(pSounds->GetCurrentMusic(), nullptr);
    EXPECT_EQ(Eval("music.getPlaybackProgress ( s )"), "0");

    // An index at the count stops; pause only warns.
    Run("music.play ( s, 1, 0 )");
    EXPECT_EQ(pSounds->GetNextMusic(), aMusics[1]);
    // The scene lists two musics, so 2 is one past the last index. It clears the next music rather
    // than leaving Second in place.
    Run("music.play ( s, 2, 0 )");
    EXPECT_EQ(pSounds->GetNextMusic(), nullptr);
    // The music started here must still be next after the pause call, which shows that pause
    // leaves the music alone apart from its warning.
    Run("music.play ( s, 0, 0 ) music.pause ( s, 1 )");
    EXPECT_EQ(pSounds->GetNextMusic(), aMusics[0]);
    ASSERT_FALSE(log.Warnings().empty());
    EXPECT_EQ(log.Warnings().back().sText, "music.pause : not yet implemented");
    EXPECT_EQ(log.Warnings().back().iCategory, int(kLogCategoryScripting));
    Run("music.stop ( s, 0 )");
    EXPECT_EQ(pSounds->GetNextMusic(), nullptr);
    // The fade lasts 2 s. After the first 1 s step the volume must still be above 0.25, and after
    // the second it must have arrived there, so a jump straight to the target fails the first
    // check.
    Run("music.setVolume ( s, 0.25, 2 )");
    pSounds->RunOneFrame(1.0f);
    EXPECT_GT(pSounds->GetMusicVolume(), 0.25f);
    pSounds->RunOneFrame(1.0f);
    EXPECT_NEAR(pSounds->GetMusicVolume(), 0.25f, 1e-6f);
    // The first 0 is the spectrum level. The second is the number of values enableSpectrumAnalyzer
    // returns, counted by select, so the row must push no result at all.
    EXPECT_EQ(Eval("music.getSpectrumLevel ( s, 3 ) .. select ( '#', music.enableSpectrumAnalyzer ( s, true ) )"),
              "00");
    // A handle of no scene: neutral answers, nothing logged.
    const size_t warnings = log.Warnings().size();
    EXPECT_EQ(Eval("tostring ( music.playAdditional ( o, '' ) ) .. music.getPlaybackProgress ( o )"), "false0");
    Run("music.pause ( o, 1 ) music.play ( nil, 0, 0 )");
    EXPECT_EQ(log.Warnings().size(), warnings);
    EXPECT_EQ(pSounds->GetNextMusic(), nullptr);
}

TEST_F(SoundPackages, SpectrumWidthsArePowersOfTwoUpTo256)
{
    // The cases fit the nearest power of two, with a tie going down: 3 gives 2, 6 gives 4 and 7
    // gives 8. Anything large ends at 256, while 0 and negative numbers give 2. The two values
    // above 2147483647 must count as large; read as signed 32-bit numbers they would be negative
    // and give 2.
    const std::pair<const char*, const char*> cases[] = {
        {"3", "2"},   {"6", "4"},   {"7", "8"},          {"0", "2"},          {"1000", "256"}, {"1", "1"},
        {"-5", "2"}, {"12", "8"}, {"4294967295", "256"}, {"2147483649", "256"}, {"48", "32"},
    };
    for (const auto& [asked, kept] : cases)
        EXPECT_EQ(Run(std::string("microphone.setSpectrumWidth ( ") + asked +
                      " ) result = microphone.getSpectrumWidth ( )"),
                  kept)
            << asked;
}

TEST_F(SoundPackages, CaptureRowsDriveTheDeviceThroughTheFakeMicrophone)
{
    // Both fakes are locals, so they are gone before TearDown runs. The script therefore switches
    // the microphone off at the end of the test, while the fake is still there to see it.
    FakeMicrophone microphone;
    FakeCacheHost cache(oKernel);
    // A rate that the device does not keep moves down to a lower one: 16000 becomes 11025 and 7999
    // becomes 5000.
    Run("microphone.setRate ( 16000 )");
    EXPECT_EQ(pDevice->GetAudioCaptureFrequency(), 11025u);
    Run("microphone.setRate ( 7999 )");
    EXPECT_EQ(pDevice->GetAudioCaptureFrequency(), 5000u);
    Run("microphone.setRate ( 11025 ) microphone.setRecordingQuality ( 2 )");
    // Quality is held between 0 and 1, so 2 is stored as 1 and the -1 below as 0.
    EXPECT_EQ(pDevice->GetRecordingQuality(), 1.0f);
    Run("microphone.setRecordingQuality ( -1 )");
    EXPECT_EQ(pDevice->GetRecordingQuality(), 0.0f);
    Run("microphone.setRecordingQuality ( 0.4 )");

    AIVariable::Table table;
    SetHandle("t", AIStack::kHandleKindTable, &table);
    EXPECT_EQ(Eval("microphone.getSpectrumLevels ( t )"), "false") << "analyser off";
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(Eval("microphone.enable ( true )"), "true");
    EXPECT_TRUE(microphone.IsStarted());
    EXPECT_EQ(Eval("microphone.enableSpectrumAnalyzer ( true )"), "true");
    Run("microphone.setSpectrumWidth ( 4 )");
    std::vector<int16_t> samples(184);
    // The samples are a cosine with 5 cycles in every 128 samples. Its peak of 12000 is about 0.37
    // of the 16-bit range, which leaves an activity level above 0.3 within reach.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(12000.0 * std::cos(2.0 * M_PI * 5.0 * double(i) / 128.0));
    microphone.Feed(samples);
    Render(64);
    EXPECT_GT(Number("microphone.getActivityLevel ( )"), 0.3);
    EXPECT_EQ(Eval("microphone.getSpectrumLevels ( t )"), "true");
    // The second call is deliberate: levels are appended and the table is not emptied. With a
    // width of 4, two calls leave 8 entries, and entry i holds level i % 4.
    EXPECT_EQ(Eval("microphone.getSpectrumLevels ( t )"), "true");
    ASSERT_EQ(table.GetCount(), 8u);
    for (uint32_t i = 0; i < 8; ++i)
    {
        ASSERT_EQ(table[i].GetType(), AIVariable::kTypeNumber);
        EXPECT_EQ(table[i].GetNumberValue(), pDevice->GetAudioCaptureSpectrumLevelAt(i % 4)) << i;
    }
    EXPECT_EQ(Eval("microphone.getSpectrumLevels ( o )"), "false") << "not a table";
    EXPECT_EQ(Eval("microphone.enableSpectrumAnalyzer ( false )"), "true");
    EXPECT_EQ(Eval("microphone.getSpectrumLevels ( t )"), "false");

    // A recording stored as a music in the cache; a voice stream.
    EXPECT_EQ(Eval("microphone.startRecordingAsMusic ( 'voice' )"), "true");
    // Recording and diffusion exclude each other. The same call succeeds further down, once
    // stopRecording has ended the recording.
    EXPECT_EQ(Eval("microphone.startDiffusion ( )"), "false") << "already recording";
    microphone.Feed(std::vector<int16_t>(4000, 2000));
    Render(64);
    Run("microphone.stopRecording ( )");
    EXPECT_FALSE(pDevice->IsRecording());
    // The cache entry takes its path from the music name given at the start: voice becomes
    // Resources/Musics/voice.mus.
    EXPECT_EQ(cache.GetCreatedNames(), std::vector<std::string>{"Resources/Musics/voice.mus"});
    EXPECT_EQ(Eval("microphone.startDiffusion ( )"), "true");
    EXPECT_TRUE(pDevice->IsRecordingForStream());
    Run("microphone.stopDiffusion ( )");
    EXPECT_FALSE(pDevice->IsRecording());
    EXPECT_EQ(Eval("microphone.enable ( false )"), "true");
    EXPECT_FALSE(microphone.IsStarted());
}

TEST_F(SoundPackages, DiffusionListsBelongToTheCurrentUser)
{
    // No current user yet.
    EXPECT_EQ(Eval("tostring ( microphone.addUserToDiffusionList ( 7 ) ) .. "
                   "microphone.getDiffusionListUserCount ( ) .. "
                   "tostring ( microphone.getDiffusionListUserIDAt ( 0 ) ) .. "
                   "tostring ( microphone.isUserInDiffusionList ( 7 ) )"),
              "false0nilfalse");
    GamePlayer* user = StartUser();
    ASSERT_NE(user, nullptr);
    // 7.9 is cut to 7, which is already listed. Adding a listed user still answers true, but the
    // count stays at 1.
    EXPECT_EQ(Eval("tostring ( microphone.addUserToDiffusionList ( 7 ) ) .. "
                   "tostring ( microphone.addUserToDiffusionList ( 7.9 ) )"),
              "truetrue");
    EXPECT_EQ(Eval("microphone.getDiffusionListUserCount ( )"), "1");
    // This ID is above 2147483647, so it must travel as an unsigned 32-bit number through adding,
    // reading back and searching.
    EXPECT_EQ(Eval("microphone.addUserToDiffusionList ( 2147483649 )"), "true");
    EXPECT_EQ(Eval("string.format ( '%.0f', microphone.getDiffusionListUserIDAt ( 1 ) )"), "2147483649");
    EXPECT_EQ(Eval("microphone.getDiffusionListUserIDAt ( 0 ) .. tostring ( microphone.getDiffusionListUserIDAt ( 2 ) )"),
              "7nil");
    EXPECT_EQ(Eval("tostring ( microphone.isUserInDiffusionList ( 2147483649 ) ) .. "
                   "tostring ( microphone.isUserInDiffusionList ( 8 ) )"),
              "truefalse");
    Run("microphone.removeUserFromDiffusionList ( 7 )");
    EXPECT_EQ(user->GetSoundDiffusionUserIDs().GetCount(), 1u);
    // Removing 7 closes the gap, so the entry that was at index 1 is now at index 0.
    EXPECT_EQ(user->GetSoundDiffusionUserIDs()[0], 2147483649u);
    Run("microphone.emptyDiffusionList ( )");
    EXPECT_EQ(Eval("microphone.getDiffusionListUserCount ( )"), "0");
}

// No argument may make a row raise a Lua error, so pcall must answer true throughout. Each row
// gets 13 first values times 5 second ones plus a call with no arguments, 66 calls in all; what
// the rows return is not looked at.
TEST_F(SoundPackages, EveryRowAnswersEveryArgumentType)
{
    ASSERT_TRUE(StartDevice());
    auto* map = static_cast<GFXPixelMap*>(
        oKernel.GetResourceFactory()->CreateTemporaryResource(Resource::kTypePixelMap));
    ASSERT_TRUE(map && map->Resize(8, 8));
    // Hold hands the map to the sound file helper, which is released in TearDown, so the handle m
    // stays usable for the whole sweep.
    oSoundFiles.Hold(map);
    SetHandle("m", AIStack::kHandleKindPixelMap, map);
    AIVariable::Table table;
    SetHandle("t", AIStack::kHandleKindTable, &table);
    // A light userdata made up from a plain number, not by SetHandle, so a row meets something
    // shaped like a handle that has no record behind it.
    lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
    lua_setglobal(pStack->GetLuaState(), "noRecord");
    const char* const values[] = {"nil", "true", "-1", "1e10", "'text'", "{ }", "print", "noRecord",
                                  "o",   "plain", "s",  "m",    "t"};
    std::vector<DocumentedScriptPackage> packages(std::begin(kSoundPackages), std::end(kSoundPackages));
    for (const DocumentedScriptPackage& entry : packages)
        for (size_t i = 0; i < entry.iRowCount; ++i)
        {
            const std::string function = std::string(entry.pPackage->GetName()) + "." + entry.pRows[i].sName;
            for (const char* first : values)
                for (const char* second : {"nil", "0", "'a'", "5", "-3"})
                {
                    const std::string call = function + ", " + first + ", " + second + ", " + first;
                    EXPECT_EQ(Run("result = pcall ( " + call + " )"), "true") << call;
                }
            EXPECT_EQ(Run("result = pcall ( " + function + " )"), "true") << function;
        }
    for (uint32_t i = 0; i < oAIScriptAPI_PixelMap.GetFunctionsCount(); ++i)
    {
        const std::string function = std::string("pixelmap.") + oAIScriptAPI_PixelMap.GetFunctionAt(i)->pName;
        for (const char* first : values)
            for (const char* second : {"nil", "0", "'a'", "1e10", "-3"})
            {
                const std::string call = function + ", " + first + ", " + second + ", " + second + ", " + second;
                EXPECT_EQ(Run("result = pcall ( " + call + " )"), "true") << call;
            }
    }
    // The sweep calls enable and the recording rows with many values and may leave either running,
    // so both are switched off before the fixture is torn down.
    Run("microphone.enable ( false ) microphone.stopRecording ( )");
}

// OpenAL Soft's null driver has no capture side.
class SoundPackagesWithoutCapture : public ScriptPackageFixture
{
};

TEST_F(SoundPackagesWithoutCapture, EnablingTheMicrophoneFails)
{
    // Init itself must succeed here, so the false below comes from the missing capture side and
    // not from a device that never opened.
    ASSERT_TRUE(oKernel.GetSNDDevice()->Init());
    EXPECT_EQ(Eval("microphone.enable ( true )"), "false");
    EXPECT_EQ(Eval("microphone.getActivityLevel ( )"), "0");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
