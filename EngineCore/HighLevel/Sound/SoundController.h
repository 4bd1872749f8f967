#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Object;
class SoundBank;
struct Vector3;

// The sound controller of an object (object flag 0x400): the object's sound bank and,
// for every sound id of that bank, the sound device channel on which that sound plays
// (-1 for none). Scripts address the sounds by bank index; each call is forwarded to
// the sound device on the remembered channel.
//
// Guarantees:
// - The channel list only grows: a per-index call with an index below the bank's sound
//   id limit first appends -1 elements up to the index. The three queries never grow it.
// - Calls without a bank or with an index at or above the limit do nothing.
// - With distance attenuation on (flag 0x2) sounds play at the object's position and
//   follow it; with it off they play at the listener without attenuation.
// - Neither a bank change nor the destructor stops a sound; Reinit does.
//
// Its part of the object record is a File section holding the bank's name only.
class SoundController
{
public:
    enum Flag : uint32_t
    {
        kFlagDistanceAttenuation = 0x2,
    };

    SoundController() = default;
    virtual ~SoundController();
    SoundController(const SoundController&) = delete;
    SoundController& operator=(const SoundController&) = delete;

    Object* GetObject() const { return pObject; }
    void SetObject(Object* object) { pObject = object; }

    // Takes other's bank, attenuation settings and flags; the channels stay as they are.
    bool Copy(const SoundController& other);

    // Keeps one reference of bank (null: none) and releases the old one.
    void SetSoundBank(SoundBank* bank);
    SoundBank* GetSoundBank() const { return pSoundBank; }
    void EnableDistanceAttenuation(bool on);
    bool IsDistanceAttenuationEnabled() const { return (iFlags & kFlagDistanceAttenuation) != 0; }
    // Apply to sounds started afterwards.
    void SetAttenuationReferenceDistance(float distance) { fReferenceDistance = distance; }
    void SetAttenuationRolloffFactor(float rolloff) { fRolloffFactor = rolloff; }
    float GetAttenuationReferenceDistance() const { return fReferenceDistance; }
    float GetAttenuationRolloffFactor() const { return fRolloffFactor; }

    // Starts the sound of the bank under index, resumes it when it is paused (with the
    // new volume and looping), and leaves it alone when it is playing.
    void PlaySound(unsigned int index, float volume, bool loop, float priority);
    void PauseSound(unsigned int index);
    void ResumeSound(unsigned int index);
    void StopSound(unsigned int index);
    void SetSoundVolume(unsigned int index, float volume);
    void SetSoundPitch(unsigned int index, float pitch);
    void SetSoundPlaybackProgress(unsigned int index, float progress);
    // 0 and false for an index without a channel.
    float GetSoundPlaybackProgress(unsigned int index) const;
    bool IsSoundPlaying(unsigned int index) const;
    bool IsSoundPaused(unsigned int index) const;

    uint32_t GetChannelCount() const { return aChannels.GetCount(); }
    // The device channel remembered for index, -1 for none.
    int GetChannel(unsigned int index) const { return index < aChannels.GetCount() ? aChannels[index] : -1; }

    // Forgets the channels whose sounds have ended. Always true.
    bool RunOneFrame(float frameTime);
    // Moves the playing channels with the object (attenuation on only).
    virtual void OnObjectUpdate();
    // Stops every channel and forgets it. True.
    bool Reinit();

    // The record part: a File section holding the bank's name. Save is false when the
    // section cannot be opened; Load is false only when no section can be read (a
    // bank that cannot be found leaves the controller without one).
    bool Save(File& file) const;
    bool Load(File& file);

    // Appends (18, bank name) and the bank's sounds; false without a bank.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified) const;

private:
    // Appends -1 channels up to index; false when there is no bank or the index is not
    // below its sound id limit.
    bool GrowChannelsTo(unsigned int index);
    // The channel of index when the bank allows the index; -1 otherwise.
    int GrownChannelOf(unsigned int index);
    // The channel of index for the queries, which check the channel count only.
    int QueriedChannelOf(unsigned int index) const;
    Vector3 GetObjectPosition() const;

    Object* pObject = nullptr;
    SoundBank* pSoundBank = nullptr;
    uint32_t iFlags = 0;
    Array<int> aChannels;
    float fReferenceDistance = 1.0f;
    float fRolloffFactor = 1.0f;
};

} // namespace Quarrion::EngineCore
