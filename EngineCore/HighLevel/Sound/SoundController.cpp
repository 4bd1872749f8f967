/*
 * Plays the sounds of a sound bank for one object and remembers which device channel each is on.
 * aChannels has one entry per sound index, -1 when the sound has no channel, and grows only as
 * indexes are used. PlaySound fills an entry, the other commands and queries look it up, and
 * StopSound, Reinit and RunOneFrame set it back to -1. With distance attenuation on,
 * OnObjectUpdate carries the object's position to the playing channels. The bank is reference
 * counted, and SetSoundBank is where the held bank changes.
 */
#include "EngineCore/HighLevel/Sound/SoundController.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SoundBank.h"

namespace Quarrion::EngineCore
{

namespace
{
SNDDevice* ControllerSoundDevice()
{
    return Kernel::GetInstance()->GetSNDDevice();
}
} // namespace

SoundController::~SoundController()
{
    if (pSoundBank)
        pSoundBank->Release();
}

bool SoundController::Copy(const SoundController& other)
{
    // Channels are not copied: sounds that the other controller plays stay its own, and this one
    // keeps its current channels.
    SetSoundBank(other.pSoundBank);
    iFlags = other.iFlags;
    fReferenceDistance = other.fReferenceDistance;
    fRolloffFactor = other.fRolloffFactor;
    return true;
}

void SoundController::SetSoundBank(SoundBank* bank)
{
    // Setting the same bank again must not reach the Release below, which could drop the last
    // reference before AddRef.
    if (bank == pSoundBank)
        return;
    if (pSoundBank)
        pSoundBank->Release();
    pSoundBank = bank;
    if (pSoundBank)
        pSoundBank->AddRef();
}

void SoundController::EnableDistanceAttenuation(bool on)
{
    if (on)
        iFlags |= kFlagDistanceAttenuation;
    else
        iFlags &= ~uint32_t(kFlagDistanceAttenuation);
}

bool SoundController::GrowChannelsTo(unsigned int index)
{
    if (!pSoundBank || index >= pSoundBank->GetSoundIDLimit())
        return false;
    const uint32_t count = aChannels.GetCount();
    if (count > index)
        return true;
    // With 2 entries and index 5, four are added and entries 2 to 5 become -1. They need the
    // explicit value because 0 counts as a valid channel.
    const uint32_t first = aChannels.AddEmpty(index + 1 - count, false);
    if (first == Array<int>::kInvalidIndex)
        return false;
    for (uint32_t i = first; i <= index; ++i)
        aChannels[i] = -1;
    return true;
}

int SoundController::GrownChannelOf(unsigned int index)
{
    // Commands come through here: room for the index is made first, and the answer is -1 without a
    // bank, for an index beyond its limit or when the array cannot grow.
    return GrowChannelsTo(index) ? aChannels[index] : -1;
}

int SoundController::QueriedChannelOf(unsigned int index) const
{
    if (!pSoundBank || index >= aChannels.GetCount())
        return -1;
    return aChannels[index];
}

Vector3 SoundController::GetObjectPosition() const
{
    return pObject ? pObject->ComputeGlobalTranslation() : Vector3();
}

void SoundController::PlaySound(unsigned int index, float volume, bool loop, float priority)
{
    if (!pSoundBank || index >= pSoundBank->GetSoundIDLimit())
        return;
    SNDSound* sound = pSoundBank->GetSound(index);
    SNDDevice* device = ControllerSoundDevice();
    if (!sound || !device || !GrowChannelsTo(index))
        return;
    const bool attenuated = IsDistanceAttenuationEnabled();
    // Taken after the growth, which can move the array's storage; nothing below adds entries while
    // the reference is in use.
    int& channel = aChannels[index];
    if (channel == -1)
    {
        const Vector3 position = GetObjectPosition();
        const float coordinates[3] = {position.x, position.y, position.z};
        channel = attenuated ? device->PlaySound(sound, volume, loop, priority, coordinates, fRolloffFactor,
                                                 fReferenceDistance, 0.0f)
                             : device->PlaySound(sound, volume, loop, priority, nullptr, 0.0f, 1.0f, 0.0f);
        return;
    }
    // A playing sound is not restarted; a paused one resumes with the new settings.
    if (!device->IsChannelPaused(channel))
        return;
    device->PauseChannel(channel, false);
    device->SetSoundChannelVolume(channel, volume);
    device->SetChannelLooping(channel, loop);
    // The object may have moved during the pause, and OnObjectUpdate moves only channels the
    // device reports as playing.
    if (attenuated)
        device->SetChannelPosition(channel, GetObjectPosition());
}

void SoundController::PauseSound(unsigned int index)
{
    const int channel = GrownChannelOf(index);
    if (channel != -1)
        ControllerSoundDevice()->PauseChannel(channel, true);
}

void SoundController::ResumeSound(unsigned int index)
{
    const int channel = GrownChannelOf(index);
    if (channel != -1)
        ControllerSoundDevice()->PauseChannel(channel, false);
}

void SoundController::StopSound(unsigned int index)
{
    const int channel = GrownChannelOf(index);
    if (channel == -1)
        return;
    ControllerSoundDevice()->StopChannel(channel);
    // With the old channel still in the entry, the next PlaySound would find the sound already
    // started and not begin a new one.
    aChannels[index] = -1;
}

void SoundController::SetSoundVolume(unsigned int index, float volume)
{
    const int channel = GrownChannelOf(index);
    if (channel != -1)
        ControllerSoundDevice()->SetSoundChannelVolume(channel, volume);
}

void SoundController::SetSoundPitch(unsigned int index, float pitch)
{
    const int channel = GrownChannelOf(index);
    if (channel != -1)
        ControllerSoundDevice()->SetChannelPitch(channel, pitch);
}

void SoundController::SetSoundPlaybackProgress(unsigned int index, float progress)
{
    const int channel = GrownChannelOf(index);
    if (channel >= 0)
        ControllerSoundDevice()->SetChannelPlaybackProgress(channel, progress);
}

float SoundController::GetSoundPlaybackProgress(unsigned int index) const
{
    const int channel = QueriedChannelOf(index);
    return channel >= 0 ? ControllerSoundDevice()->GetChannelPlaybackProgress(channel) : 0.0f;
}

bool SoundController::IsSoundPlaying(unsigned int index) const
{
    const int channel = QueriedChannelOf(index);
    return channel >= 0 && ControllerSoundDevice()->IsChannelPlaying(channel);
}

bool SoundController::IsSoundPaused(unsigned int index) const
{
    const int channel = QueriedChannelOf(index);
    return channel >= 0 && ControllerSoundDevice()->IsChannelPaused(channel);
}

bool SoundController::RunOneFrame(float)
{
    // Paused channels keep their entries, since PlaySound and ResumeSound still need the number to
    // resume them; the device is therefore asked about both states.
    SNDDevice* device = ControllerSoundDevice();
    if (!pSoundBank || !pObject || !device)
        return true;
    // A finished sound gives its channel back, so that PlaySound can start it again.
    for (uint32_t i = 0; i < aChannels.GetCount(); ++i)
        if (aChannels[i] >= 0 && !device->IsChannelPlaying(aChannels[i]) && !device->IsChannelPaused(aChannels[i]))
            aChannels[i] = -1;
    return true;
}

void SoundController::OnObjectUpdate()
{
    SNDDevice* device = ControllerSoundDevice();
    if (!IsDistanceAttenuationEnabled() || !device)
        return;
    const Vector3 position = GetObjectPosition();
    for (uint32_t i = 0; i < aChannels.GetCount(); ++i)
        if (aChannels[i] != -1 && device->IsChannelPlaying(aChannels[i]))
            device->SetChannelPosition(aChannels[i], position);
}

bool SoundController::Reinit()
{
    SNDDevice* device = ControllerSoundDevice();
    // Entries are cleared even without a device, so no old channel number outlives this call.
    for (uint32_t i = 0; i < aChannels.GetCount(); ++i)
        if (aChannels[i] != -1)
        {
            if (device)
                device->StopChannel(aChannels[i]);
            aChannels[i] = -1;
        }
    return true;
}

bool SoundController::Save(File& file) const
{
    if (!file.BeginWriteSection())
        return false;
    // Without a bank an empty name is written, so Load has one string to read in either case.
    // Flags and distances are not part of the section.
    file << (pSoundBank ? pSoundBank->GetName() : String());
    file.EndWriteSection();
    return true;
}

bool SoundController::Load(File& file)
{
    // The old bank goes first, so a section that cannot be read leaves the controller without one.
    SetSoundBank(nullptr);
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    String name;
    file >> name;
    if (!name.IsEmpty() && !file.IsDamaged())
    {
        Kernel* kernel = Kernel::GetInstance();
        if (ResourceFactory* factory = kernel->GetResourceFactory())
        {
            String fullName = kernel->GetPackName();
            fullName += name;
            if (Resource* bank = factory->GetResource(Resource::kTypeSoundBank, fullName))
            {
                SetSoundBank(static_cast<SoundBank*>(bank));
                // SetSoundBank has taken its own reference; the one from GetResource is given
                // back, or the bank would never be freed.
                bank->Release();
            }
        }
    }
    file.EndReadSection();
    // A bank that cannot be found is not a failure: the result is still true, with no bank set.
    return true;
}

bool SoundController::SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references,
                                                bool onlyModified) const
{
    if (!pSoundBank)
        return false;
    bool added = false;
    if ((type == Resource::kTypeSoundBank || type == Resource::kTypeAll) &&
        (!onlyModified || pSoundBank->HasBeenModified()))
        added = references.AddIfNotPresent(ResourceRef(Resource::kTypeSoundBank, pSoundBank->GetName()));
    // The call stands left of the "or" so that it runs even when added is already true; swapped,
    // the bank's own references would be skipped.
    added = pSoundBank->SearchReferencedResources(type, references, onlyModified, false) || added;
    return added;
}

} // namespace Quarrion::EngineCore
