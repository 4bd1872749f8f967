/*
 * Keeps the reference-counted music list of a scene and mixes two device channels for the
 * cross-fade. A request stores the next music, starts its channel and clears the elapsed time;
 * RunOneFrame then ramps the overall volume and shares it between the two channels. Once the fade
 * time has passed, the next music and channel become the current ones, and equal current and next
 * pointers mean that no fade is running. A channel of -1 means none, and device calls are skipped
 * when there is no device. Save and Load carry the list alone, not the playing state.
 */
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

namespace
{
constexpr float kMusicTolerance = 1e-6f;
// A stored name is at least its u32 character count.
constexpr uint32_t kStoredMusicNameMinimumSize = 4;

SNDDevice* MusicManagerSoundDevice()
{
    return Kernel::GetInstance()->GetSNDDevice();
}
} // namespace

SceneSoundManager::~SceneSoundManager()
{
    RemoveAllReferencedMusics();
}

void SceneSoundManager::SetMusicPointer(SNDMusic*& slot, SNDMusic* music)
{
    if (slot == music)
        return;
    // The new music is referenced before the old one is released, and the slot is written last.
    if (music)
        music->AddRef();
    if (slot)
        slot->Release();
    slot = music;
}

SNDMusic* SceneSoundManager::GetReferencedMusicAt(unsigned int index) const
{
    return index < aReferencedMusics.GetCount() ? aReferencedMusics[index] : nullptr;
}

void SceneSoundManager::AddReferencedMusic(SNDMusic* music)
{
    if (!music)
        return;
    for (uint32_t i = 0; i < aReferencedMusics.GetCount(); ++i)
        if (aReferencedMusics[i] == music)
            return;
    // The reference is taken after the list has accepted the music, so a failed Add leaves the
    // count unchanged.
    if (aReferencedMusics.Add(music) != Array<SNDMusic*>::kInvalidIndex)
        music->AddRef();
}

void SceneSoundManager::RemoveReferencedMusic(SNDMusic* music)
{
    for (uint32_t i = 0; i < aReferencedMusics.GetCount(); ++i)
        if (aReferencedMusics[i] == music)
        {
            RemoveReferencedMusicAt(i);
            return;
        }
}

void SceneSoundManager::RemoveReferencedMusicAt(unsigned int index)
{
    if (index >= aReferencedMusics.GetCount())
        return;
    // Copied out first, since RemoveAt takes the entry away and the music must still be released.
    SNDMusic* music = aReferencedMusics[index];
    aReferencedMusics.RemoveAt(index, 1);
    music->Release();
}

void SceneSoundManager::RemoveAllReferencedMusics()
{
    SetMusicPointer(pCurrentMusic, nullptr);
    SetMusicPointer(pNextMusic, nullptr);
    for (uint32_t i = 0; i < aReferencedMusics.GetCount(); ++i)
        aReferencedMusics[i]->Release();
    aReferencedMusics.RemoveAll(true);
}

void SceneSoundManager::Reinit()
{
    SetMusicPointer(pCurrentMusic, nullptr);
    SetMusicPointer(pNextMusic, nullptr);
    // These values repeat the member initialisers of the class; change both together.
    iCurrentChannel = -1;
    iNextChannel = -1;
    fCrossFadeTime = 0.5f;
    fCrossFadeElapsed = 0.0f;
    fMusicVolume = 0.0f;
    fTargetVolume = 1.0f;
    fVolumeRampTimeLeft = 0.5f;
}

void SceneSoundManager::SetNextMusic(uint32_t index, float fadeTime)
{
    SetNextMusicAdditional(index == kNoMusic ? nullptr : GetReferencedMusicAt(index), fadeTime);
}

void SceneSoundManager::SetNextMusicAdditional(SNDMusic* music, float fadeTime)
{
    // Asking again for the music already set as next neither restarts the fade nor changes its
    // time.
    if (music == pNextMusic)
        return;
    SNDDevice* device = MusicManagerSoundDevice();
    // The music that was fading in gives way at once.
    if (iNextChannel != -1 && iNextChannel != iCurrentChannel && device)
        device->StopChannel(iNextChannel);
    SetMusicPointer(pNextMusic, music);
    fCrossFadeElapsed = 0.0f;
    fCrossFadeTime = fadeTime;
    iNextChannel = music && device ? device->PlayMusic(music, 0.0f, true, 1.0f) : -1;
}

void SceneSoundManager::SetMusicVolume(float volume, float time)
{
    fTargetVolume = volume;
    fVolumeRampTimeLeft = time;
}

float SceneSoundManager::GetCurrentMusicLength() const
{
    return pCurrentMusic ? pCurrentMusic->GetLength() : 0.0f;
}

float SceneSoundManager::GetCurrentMusicPlaybackCursor() const
{
    return pCurrentMusic ? pCurrentMusic->GetCursor() : 0.0f;
}

void SceneSoundManager::RampVolume(float frameTime)
{
    if (std::fabs(fMusicVolume - fTargetVolume) < kMusicTolerance)
        return;
    if (fVolumeRampTimeLeft > kMusicTolerance)
    {
        // The step is recomputed from what is left, which gives a straight ramp: from 0 to 1 with
        // 0.5 s left, a 0.1 s frame adds 1 * 0.1 / 0.5 = 0.2, and the next adds 0.8 * 0.1 / 0.4 =
        // 0.2. A frame longer than the time left may overshoot; the clamp bounds it and the next
        // call sets the target.
        fMusicVolume = std::clamp(fMusicVolume + (fTargetVolume - fMusicVolume) * frameTime / fVolumeRampTimeLeft,
                                  0.0f, 1.0f);
        fVolumeRampTimeLeft = std::max(fVolumeRampTimeLeft - frameTime, 0.0f);
    }
    else
        fMusicVolume = fTargetVolume;
}

void SceneSoundManager::EndCrossFade()
{
    SNDDevice* device = MusicManagerSoundDevice();
    if (iCurrentChannel != -1 && device)
        device->StopChannel(iCurrentChannel);
    // pNextMusic keeps its value, so both pointers are now equal and RunOneFrame takes its steady
    // branch.
    SetMusicPointer(pCurrentMusic, pNextMusic);
    iCurrentChannel = iNextChannel;
    iNextChannel = -1;
    fCrossFadeElapsed = 0.0f;
    fCrossFadeTime = 0.0f;
}

void SceneSoundManager::RunOneFrame(float frameTime)
{
    RampVolume(frameTime);
    SNDDevice* device = MusicManagerSoundDevice();
    if (pCurrentMusic == pNextMusic)
    {
        if (iCurrentChannel != -1 && device)
            device->SetMusicChannelVolume(iCurrentChannel, fMusicVolume);
        return;
    }
    // A fade time of 0 ends here on the first frame, so the division below is not reached with 0.
    if (fCrossFadeElapsed >= fCrossFadeTime)
        EndCrossFade();
    else
    {
        // With 0.5 s of a 2 s fade elapsed and a volume of 0.8, the fraction is 0.25: the current
        // channel gets 0.6 and the next 0.2.
        const float fraction =
            std::fabs(fCrossFadeTime) < kMusicTolerance ? 0.0f : fCrossFadeElapsed / fCrossFadeTime;
        if (iCurrentChannel != -1 && device)
            device->SetMusicChannelVolume(iCurrentChannel, (1.0f - fraction) * fMusicVolume);
        if (iNextChannel != -1 && device)
            device->SetMusicChannelVolume(iNextChannel, fraction * fMusicVolume);
    }
    fCrossFadeElapsed += frameTime;
}

bool SceneSoundManager::Save(File& file) const
{
    file << kSectionVersion << aReferencedMusics.GetCount();
    for (uint32_t i = 0; i < aReferencedMusics.GetCount(); ++i)
        file << aReferencedMusics[i]->GetNameForSave();
    return true;
}

bool SceneSoundManager::Load(File& file)
{
    uint8_t version = 0;
    uint32_t count = 0;
    file >> version >> count;
    // The count drives the loop: it must fit in what the section holds.
    if (file.IsDamaged() || count > file.GetBytesLeftInSection() / kStoredMusicNameMinimumSize)
    {
        Log::WarningF(kLogCategoryLoadSave, "Scene sound section : %u musics do not fit in the section", count);
        return false;
    }
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        String name;
        // The name is read before any skip, so the following names stay in step.
        file >> name;
        if (name.IsEmpty() || !factory)
            continue;
        String fullName = kernel->GetPackName();
        fullName += name;
        if (Resource* music = factory->GetResource(Resource::kTypeMusic, fullName))
        {
            AddReferencedMusic(static_cast<SNDMusic*>(music));
            // GetResource's reference is given back; the list holds its own.
            music->Release();
        }
    }
    return true;
}

bool SceneSoundManager::SearchReferencedResources(uint32_t type, Array<ResourceRef>& references,
                                                  bool onlyModified) const
{
    bool added = false;
    for (uint32_t i = 0; i < aReferencedMusics.GetCount(); ++i)
    {
        SNDMusic* music = aReferencedMusics[i];
        // The call stands before "|| added" so that it runs even when something was already added.
        if (type == Resource::kTypeMusic || type == Resource::kTypeAll)
            added = music->AppendReference(references, onlyModified) || added;
        added = music->SearchReferencedResources(static_cast<Resource::Type>(type), references, onlyModified,
                                                 false) ||
                added;
    }
    return added;
}

} // namespace Quarrion::EngineCore
