#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class SNDSound;

// A sound bank (resource type 18, "SoundBanks/<name>.snb"): sounds under numeric ids,
// kept ascending, which objects and HUD trees play from. The bank holds one reference
// per entry and no entry is null. The sound id limit (largest id + 1, 0 when empty)
// bounds every per-index use of the bank.
class SoundBank : public Resource
{
public:
    static constexpr unsigned char kFileVersion = 2;

    SoundBank();

    // An empty bank with one reference for the caller; false, logged, when memory runs
    // out.
    static bool Create(SoundBank** bank);
    // The resource factory's create function of type 18.
    static bool Create(Resource*& resource);

    const IntegerHashTable<SNDSound*, kMemoryCategorySounds>& GetSounds() const { return hSounds; }
    uint32_t GetSoundIDLimit() const { return iSoundIDLimit; }
    // The sound under an id, or null; no reference added.
    SNDSound* GetSound(uint32_t id) const
    {
        SNDSound* const* sound = hSounds.Get(id);
        return sound ? *sound : nullptr;
    }

    // Stores sound under id with a reference of its own (null removes the entry),
    // releasing the sound it replaces; marks the bank modified when anything changed.
    void SetSound(uint32_t id, SNDSound* sound);
    // Does nothing.
    void RemoveSoundEntryAt(unsigned int) {}
    // Releases every sound, empties the table, marks the bank modified.
    void RemoveAllSounds();
    void ComputeSoundIDLimit();

    // Appends (12, sound name) for every sound (modified ones only with onlyModified)
    // unless the list holds it; nothing for a type other than 12 and kTypeAll. True
    // when anything was appended.
    bool SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool flag) const override;

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~SoundBank() override;

private:
    IntegerHashTable<SNDSound*, kMemoryCategorySounds> hSounds;
    uint32_t iSoundIDLimit = 0;
};

} // namespace Quarrion::EngineCore
