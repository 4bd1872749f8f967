/*
 * Plays the sounds of the tree's sound bank and keeps in aSoundChannels the device channel of each
 * sound index, -1 meaning none. Play, pause, resume, stop and volume all reach the channel through
 * GetSoundSlot, which grows the array on demand. PlaySound starts a sound only in a free slot, so
 * ReapFinishedSounds has to run before a sound that ended by itself can be played again.
 */
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"

namespace Quarrion::EngineCore
{

namespace
{
SNDDevice* HUDTreeSoundDevice()
{
    Kernel* kernel = Kernel::GetInstance();
    return kernel ? kernel->GetSNDDevice() : nullptr;
}
} // namespace

void HUDTree::ReapFinishedSounds()
{
    if (!pSoundBank)
        return;
    // Without a device nothing can be playing, and every channel is given up.
    SNDDevice* device = HUDTreeSoundDevice();
    for (int32_t& channel : aSoundChannels)
    {
        // A paused sound is kept: it can still be resumed or stopped, and the device
        // would otherwise hold its channel for good.
        if (channel >= 0 && !(device && (device->IsChannelPlaying(channel) || device->IsChannelPaused(channel))))
            channel = -1;
    }
}

int32_t* HUDTree::GetSoundSlot(uint32_t index)
{
    // The limit is checked before growing, so a bad index cannot enlarge the array.
    if (!pSoundBank || index >= pSoundBank->GetSoundIDLimit())
        return nullptr;
    // Asking for index 5 in an empty array adds six entries. Use the returned pointer before
    // anything else can grow the array.
    while (aSoundChannels.GetCount() <= index)
        if (aSoundChannels.Add(-1) == Array<int32_t>::kInvalidIndex)
            return nullptr;
    return &aSoundChannels[index];
}

void HUDTree::PlaySound(uint32_t index, float volume, bool loop)
{
    if (!pSoundBank || index >= pSoundBank->GetSoundIDLimit())
        return;
    // An index below the limit can still have no sound; then no slot is made for it.
    SNDSound* sound = pSoundBank->GetSound(index);
    int32_t* slot = sound ? GetSoundSlot(index) : nullptr;
    SNDDevice* device = HUDTreeSoundDevice();
    if (!slot || !device)
        return;
    // One channel per index: playing a sound again does not overlap it with itself.
    if (*slot == -1)
    {
        *slot = device->PlaySound(sound, volume, loop, 0.5f, nullptr, 0.0f, 1.0f, 0.0f);
        return;
    }
    // A playing sound is left alone; a paused one resumes with the new settings.
    if (device->IsChannelPaused(*slot))
    {
        device->PauseChannel(*slot, false);
        device->SetSoundChannelVolume(*slot, volume);
        device->SetChannelLooping(*slot, loop);
    }
}

void HUDTree::PauseSound(uint32_t index)
{
    int32_t* slot = GetSoundSlot(index);
    SNDDevice* device = HUDTreeSoundDevice();
    // A sound that was never started has -1 in its slot, and the call does nothing.
    if (slot && *slot != -1 && device)
        device->PauseChannel(*slot, true);
}

void HUDTree::ResumeSound(uint32_t index)
{
    int32_t* slot = GetSoundSlot(index);
    SNDDevice* device = HUDTreeSoundDevice();
    if (slot && *slot != -1 && device)
        device->PauseChannel(*slot, false);
}

void HUDTree::StopSound(uint32_t index)
{
    int32_t* slot = GetSoundSlot(index);
    if (!slot || *slot == -1)
        return;
    // The slot is freed below even when there is no device to stop the channel.
    if (SNDDevice* device = HUDTreeSoundDevice())
        device->StopChannel(*slot);
    *slot = -1;
}

void HUDTree::SetSoundVolume(uint32_t index, float volume)
{
    int32_t* slot = GetSoundSlot(index);
    SNDDevice* device = HUDTreeSoundDevice();
    if (slot && *slot != -1 && device)
        device->SetSoundChannelVolume(*slot, volume);
}

float HUDTree::GetSoundPlaybackProgress(uint32_t index) const
{
    SNDDevice* device = HUDTreeSoundDevice();
    // Reads the array directly, as a const method cannot grow it through GetSoundSlot. An index
    // beyond its end was never played and reports 0.
    if (!pSoundBank || !device || index >= aSoundChannels.GetCount() || aSoundChannels[index] < 0)
        return 0.0f;
    return device->GetChannelPlaybackProgress(aSoundChannels[index]);
}

void HUDTree::SetSoundBank(SoundBank* bank)
{
    HUDElement::SetCountedReference(pSoundBank, bank);
}

void HUDTree::SetDefaultFont(GFXFont* font)
{
    HUDElement::SetCountedReference(pDefaultFont, font);
}

} // namespace Quarrion::EngineCore
