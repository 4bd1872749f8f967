// The hud package's default text style, sound bank and HUD sound rows: the font,
// shadow colour and bank of the current user's tree, and sounds of a bank written by
// the engine over an Ogg Vorbis tone made by oggenc, rendered on OpenAL Soft's loopback
// device.
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"
#include "HUDPackageFixture.h"

#include <filesystem>
#include <string>

namespace Quarrion::EngineCore::Tests
{
namespace
{

// A frame rate the loopback output renders at; the tone lasts 1 s at 22,050 Hz.
constexpr int kOutputRate = Quarrion::Tests::LoopbackSoundOutput::kFrequency;

class HUDPackageSounds : public HUDPackageFixture
{
protected:
    void SetUp() override
    {
        HUDPackageFixture::SetUp();
        oKernel.SetWorkPath(String(oFolder.GetPathWithSlash().c_str()));
        pDevice = oKernel.GetSNDDevice();
        ASSERT_TRUE(pDevice->Init());
        ASSERT_NO_FATAL_FAILURE(WriteInterfaceBank());
        pFont = static_cast<GFXFont*>(
            oKernel.GetResourceFactory()->CreatePersistantResource(Resource::kTypeFont, String("Fonts/Plain"), true));
        ASSERT_NE(pFont, nullptr);
    }
    void TearDown() override
    {
        if (pFont)
            pFont->Release();
        HUDPackageFixture::TearDown();
        oKernel.SetWorkPath(String());
    }

    // The bank "Interface": the tone under ids 0 and 2 (sound count 3), saved by the
    // bank's own writer.
    void WriteInterfaceBank()
    {
        oFolder.WriteFile("Resources/Sounds/Tone.snd", SoundFixtures::Bytes(SoundFixtures::Ogg(22050, 1, 22050)));
        auto* tone = static_cast<SNDSound*>(
            oKernel.GetResourceFactory()->GetResource(Resource::kTypeSound, String("Tone")));
        ASSERT_NE(tone, nullptr);
        ResourceFactory* factory = oKernel.GetResourceFactory();
        auto* bank =
            static_cast<SoundBank*>(factory->CreatePersistantResource(Resource::kTypeSoundBank, String("Interface"), true));
        ASSERT_NE(bank, nullptr);
        bank->SetSound(0, tone);
        bank->SetSound(2, tone);
        std::filesystem::create_directories(oFolder.Join("Resources/SoundBanks"));
        EXPECT_TRUE(bank->Save());
        // The rows load it again from its file.
        factory->RemovePersistantResource(bank);
        bank->Release();
        tone->Release();
    }

    void Render(int frames) { RenderFromOrigin(*pDevice, oOutput, frames); }
    double Level(int frames) { return SettledLevel(*pDevice, oOutput, frames); }
    double Number(const std::string& call) { return std::stod(Values(call)); }
    void Do(const std::string& chunk) { ASSERT_EQ(Run(chunk + " result = 1"), "1") << chunk; }

    Quarrion::Tests::LoopbackSoundOutput oOutput;
    Quarrion::Tests::TemporaryFolder oFolder;
    SNDDevice* pDevice = nullptr;
    GFXFont* pFont = nullptr;
};

TEST_F(HUDPackageSounds, TheTextStyleAndBankRowsChangeTheCurrentUsersTree)
{
    // hUser is not read: "other" names a local user with a tree of its own.
    EXPECT_EQ(Values("hud.setDefaultTextShadowColor ( other, 0, 0, 0, 128 )"), "true");
    EXPECT_EQ(pTree->oDefaultTextShadowColor.GetRGBA(), 0x00000080u);
    EXPECT_EQ(pOtherTree->oDefaultTextShadowColor.GetRGBA(), 0u);
    // Each channel its low byte, whatever the numbers.
    EXPECT_EQ(Values("hud.setDefaultTextShadowColor ( nil, 257, -1, 300, 'x' )"), "true");
    EXPECT_EQ(pTree->oDefaultTextShadowColor.GetRGBA(), 0x01FF2C00u);

    const uint32_t fontReferences = pFont->GetRefCount();
    EXPECT_EQ(Values("hud.setDefaultFont ( remote, 'Fonts/Plain' )"), "");
    EXPECT_EQ(pTree->pDefaultFont, pFont);
    EXPECT_EQ(pOtherTree->pDefaultFont, nullptr);
    // The tree holds one reference; the fetch's own is given back.
    EXPECT_EQ(pFont->GetRefCount(), fontReferences + 1);
    EXPECT_EQ(Values("hud.setDefaultFont ( me, 'Fonts/Nowhere' )"), "");
    EXPECT_EQ(pTree->pDefaultFont, pFont);
    EXPECT_EQ(pFont->GetRefCount(), fontReferences + 1);

    EXPECT_EQ(Values("hud.setSoundBank ( 7, 'Interface' )"), "");
    ASSERT_NE(pTree->pSoundBank, nullptr);
    SoundBank* bank = pTree->pSoundBank;
    EXPECT_STREQ(bank->GetName().GetBuffer(), "Interface");
    EXPECT_EQ(bank->GetSoundIDLimit(), 3u);
    const uint32_t bankReferences = bank->GetRefCount();
    EXPECT_EQ(Values("hud.setSoundBank ( me, 'Interface' )"), "");
    EXPECT_EQ(bank->GetRefCount(), bankReferences);
    EXPECT_EQ(Values("hud.setSoundBank ( me, 'Nowhere' )"), "");
    EXPECT_EQ(pTree->pSoundBank, bank);
    EXPECT_EQ(pOtherTree->pSoundBank, nullptr);

    // Without a current user nothing changes, and the shadow row still answers true.
    oKernel.SetCurrentGame(nullptr);
    EXPECT_EQ(Values("hud.setDefaultTextShadowColor ( me, 1, 2, 3, 4 )"), "true");
    EXPECT_EQ(Values("hud.setDefaultFont ( me, 'Fonts/Plain' )"), "");
    EXPECT_EQ(Values("hud.setSoundBank ( me, 'Interface' )"), "");
    oKernel.SetCurrentGame(pGame);
    EXPECT_EQ(pTree->oDefaultTextShadowColor.GetRGBA(), 0x01FF2C00u);
}

TEST_F(HUDPackageSounds, APlayingSoundPlaysOnceAndAPausedOneResumes)
{
    // Before any bank nothing plays.
    EXPECT_EQ(Values("hud.playSound ( me, 0, 255, false )"), "");
    EXPECT_EQ(pTree->aSoundChannels.GetCount(), 0u);
    EXPECT_LT(Level(4096), 10.0);

    Do("hud.setSoundBank ( me, 'Interface' )");
    Do("hud.playSound ( me, 0, 255, true )");
    ASSERT_EQ(pTree->aSoundChannels.GetCount(), 1u);
    const int32_t channel = pTree->aSoundChannels[0];
    ASSERT_GE(channel, 0);
    const double full = Level(8192);
    EXPECT_GT(full, 1000.0);
    const double before = Number("hud.getSoundPlaybackProgress ( me, 0 )");
    EXPECT_GT(before, 0.0);
    // Twice: the sound plays once, not restarted.
    Do("hud.playSound ( me, 0, 255, true )");
    EXPECT_EQ(pTree->aSoundChannels[0], channel);
    EXPECT_GE(Number("hud.getSoundPlaybackProgress ( me, 0 )"), before);
    EXPECT_NEAR(Level(8192) / full, 1.0, 0.05);

    // Paused and played again in the same handler: resumed at the new volume.
    const double played = Number("hud.getSoundPlaybackProgress ( me, 0 )");
    Do("hud.pauseSound ( me, 0 )");
    EXPECT_LT(Level(4096), 10.0);
    Do("hud.pauseSound ( me, 0 ) hud.playSound ( me, 0, 127.5, true )");
    EXPECT_EQ(pTree->aSoundChannels[0], channel);
    EXPECT_NEAR(Number("hud.getSoundPlaybackProgress ( me, 0 )"), played, 3.0);
    EXPECT_NEAR(Level(8192) / full, 0.5, 0.05);

    Do("hud.stopSound ( me, 0 )");
    EXPECT_EQ(pTree->aSoundChannels[0], -1);
    EXPECT_LT(Level(4096), 10.0);
}

// A one-shot sound paused in one frame and played in a later one goes on from where
// it was, with the new loop flag, instead of starting again.
TEST_F(HUDPackageSounds, APausedOneShotSoundResumesInALaterFrame)
{
    Do("hud.setSoundBank ( me, 'Interface' ) hud.playSound ( me, 2, 255, false )");
    ASSERT_EQ(pTree->aSoundChannels.GetCount(), 3u);
    const int32_t channel = pTree->aSoundChannels[2];
    ASSERT_GE(channel, 0);
    Render(kOutputRate / 4);
    const double played = Number("hud.getSoundPlaybackProgress ( me, 2 )");
    EXPECT_GT(played, 40.0);
    Do("hud.pauseSound ( me, 2 )");
    for (int frame = 0; frame < 3; ++frame)
    {
        Render(kOutputRate / 10);
        pTree->RunOneFrame(0.1f);
    }
    ASSERT_EQ(pTree->aSoundChannels[2], channel);
    Do("hud.playSound ( me, 2, 255, true )");
    EXPECT_EQ(pTree->aSoundChannels[2], channel);
    EXPECT_TRUE(pDevice->IsChannelPlaying(channel));
    EXPECT_NEAR(Number("hud.getSoundPlaybackProgress ( me, 2 )"), played, 3.0);
    // It now loops: still playing well past its end, through the tree's frames.
    for (int frame = 0; frame < 4; ++frame)
    {
        Render(kOutputRate / 2);
        pTree->RunOneFrame(0.5f);
    }
    EXPECT_EQ(pTree->aSoundChannels[2], channel);
    EXPECT_TRUE(pDevice->IsChannelPlaying(channel));
}

TEST_F(HUDPackageSounds, VolumesAreClampedAndProgressIsInUnitsOf255)
{
    Do("hud.setSoundBank ( me, 'Interface' )");
    Do("hud.playSound ( me, 0, 255, true )");
    const double full = Level(8192);
    ASSERT_GT(full, 1000.0);
    Do("hud.stopSound ( me, 0 ) hud.playSound ( me, 0, 510, true )");
    EXPECT_NEAR(Level(8192) / full, 1.0, 0.05);
    Do("hud.stopSound ( me, 0 ) hud.playSound ( me, 0, -5, true )");
    EXPECT_GE(pTree->aSoundChannels[0], 0);
    EXPECT_LT(Level(4096), 10.0);
    Do("hud.setSoundVolume ( me, 0, 127.5 )");
    EXPECT_NEAR(Level(8192) / full, 0.5, 0.05);
    Do("hud.setSoundVolume ( me, 0, 1000 )");
    EXPECT_NEAR(Level(8192) / full, 1.0, 0.05);
    // A remote user's handle changes nothing, in its own tree or another.
    pRemoteTree->SetSoundBank(pTree->pSoundBank);
    Do("hud.setSoundVolume ( remote, 0, 0 ) hud.stopSound ( remote, 0 ) hud.pauseSound ( remote, 0 ) "
       "hud.playSound ( remote, 2, 255, true )");
    EXPECT_NEAR(Level(8192) / full, 1.0, 0.05);
    EXPECT_EQ(pRemoteTree->aSoundChannels.GetCount(), 0u);
    Do("hud.stopSound ( me, 0 )");

    // Never played, past the bank, or a remote user: 0.
    EXPECT_EQ(Values("hud.getSoundPlaybackProgress ( me, 2 ), hud.getSoundPlaybackProgress ( me, 40 )"), "0 0");
    Do("hud.playSound ( me, 2, 255, false )");
    Render(kOutputRate / 2);
    EXPECT_NEAR(Number("hud.getSoundPlaybackProgress ( me, 2 )"), 127.5, 3.0);
    EXPECT_EQ(Values("hud.getSoundPlaybackProgress ( remote, 2 ), hud.getSoundPlaybackProgress ( nil, 2 )"), "0 0");
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
