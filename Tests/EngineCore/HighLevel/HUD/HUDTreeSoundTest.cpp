// HUD sounds on the sound device's loopback output: the slot table, playing, pausing,
// resuming and the reaping of ended sounds at the tree's frame.
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"
#include "EngineCore/LowLevel/Sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{

class HUDTreeSound : public SoundDeviceFixture
{
protected:
    void SetUp() override
    {
        SoundDeviceFixture::SetUp();
        // A 1 s tone under ids 0 and 5: the bank's sound id limit is 6.
        SoundFixtures::WriteTonePairBank(oFolder, 22050);
        pBank = static_cast<SoundBank*>(
            oKernel.GetResourceFactory()->GetResource(Resource::kTypeSoundBank, String("Pair")));
        ASSERT_NE(pBank, nullptr);
        ASSERT_EQ(pBank->GetSoundIDLimit(), 6u);
        pTree = new (kMemoryCategoryDefault, __FILE__, __LINE__) HUDTree();
        pTree->SetSoundBank(pBank);
    }
    void TearDown() override
    {
        if (pTree)
            pTree->Release();
        if (pBank)
            pBank->Release();
        SoundDeviceFixture::TearDown();
    }
    std::vector<int32_t> Slots() const
    {
        return std::vector<int32_t>(pTree->aSoundChannels.begin(), pTree->aSoundChannels.end());
    }

    SoundBank* pBank = nullptr;
    HUDTree* pTree = nullptr;
};

TEST_F(HUDTreeSound, TheSlotTableGrowsOnlyWithinTheBank)
{
    pTree->PlaySound(6, 1.0f, false);
    pTree->PauseSound(100);
    EXPECT_TRUE(Slots().empty());
    pTree->PauseSound(5);
    EXPECT_EQ(Slots(), std::vector<int32_t>(6, -1));
    // Id 3 lies below the limit but the bank has no such sound.
    pTree->PlaySound(3, 1.0f, false);
    EXPECT_EQ(Slots(), std::vector<int32_t>(6, -1));
    EXPECT_EQ(pTree->GetSoundPlaybackProgress(0), 0.0f);
    EXPECT_EQ(pTree->GetSoundPlaybackProgress(40), 0.0f);
    // Without a bank nothing happens at all.
    pTree->SetSoundBank(nullptr);
    pTree->PlaySound(0, 1.0f, false);
    EXPECT_EQ(Slots(), std::vector<int32_t>(6, -1));
}

TEST_F(HUDTreeSound, APlayingSoundIsNotRestartedAndAPausedOneSurvivesTheFrame)
{
    pTree->PlaySound(0, 1.0f, false);
    int32_t channel = pTree->aSoundChannels[0];
    ASSERT_GE(channel, 0);
    Advance(11025);
    float progress = pTree->GetSoundPlaybackProgress(0);
    EXPECT_GT(progress, 0.1f);
    pTree->PlaySound(0, 0.5f, false);
    EXPECT_EQ(pTree->aSoundChannels[0], channel);
    EXPECT_GE(pTree->GetSoundPlaybackProgress(0), progress);

    // A paused one-shot sound keeps its slot across frames and resumes.
    pTree->PauseSound(0);
    Advance(4410);
    pTree->RunOneFrame(0.1f);
    EXPECT_EQ(pTree->aSoundChannels[0], channel);
    EXPECT_TRUE(pDevice->IsChannelPaused(channel));
    pTree->PlaySound(0, 0.25f, false);
    EXPECT_FALSE(pDevice->IsChannelPaused(channel));
    EXPECT_TRUE(pDevice->IsChannelPlaying(channel));

    // Once it has ended its slot is forgotten, and playing it again starts it anew.
    Advance(44100);
    pTree->RunOneFrame(0.1f);
    EXPECT_EQ(pTree->aSoundChannels[0], -1);
    pTree->PlaySound(0, 1.0f, false);
    EXPECT_GE(pTree->aSoundChannels[0], 0);
    EXPECT_LT(pTree->GetSoundPlaybackProgress(0), 0.1f);

    pTree->StopSound(0);
    EXPECT_EQ(pTree->aSoundChannels[0], -1);
}

TEST_F(HUDTreeSound, ALoopingSoundIsNeverReaped)
{
    pTree->PlaySound(5, 1.0f, true);
    int32_t channel = pTree->aSoundChannels[5];
    ASSERT_GE(channel, 0);
    for (int i = 0; i < 3; ++i)
    {
        Advance(44100);
        pTree->RunOneFrame(0.1f);
    }
    EXPECT_EQ(pTree->aSoundChannels[5], channel);
    EXPECT_TRUE(pDevice->IsChannelPlaying(channel));
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
