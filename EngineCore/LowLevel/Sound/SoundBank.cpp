// The sound bank file: the resource header, a u32 entry count, then per entry its sound
// id (version 2 and later; before, the entry's position) and the sound's resource name.
// Version 2 is written.
#include "EngineCore/LowLevel/Sound/SoundBank.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SortedTableBatch.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr unsigned char kFirstSoundIDVersion = 2;
// The name's count, and the id from the first version that stores it.
constexpr uint32_t kSoundEntryMinimumSize = 4;
constexpr uint32_t kSoundEntryWithIDMinimumSize = 8;
} // namespace

SoundBank::SoundBank()
    : Resource(kTypeSoundBank)
{
    AddFlags(kFlagSaveable);
}

SoundBank::~SoundBank()
{
    RemoveAllSounds();
}

bool SoundBank::Create(SoundBank** bank)
{
    *bank = new (kMemoryCategoryDefault, __FILE__, __LINE__) SoundBank();
    if (*bank)
        return true;
    Log::Error(0, "Not enougth memory to allocate sound bank");
    return false;
}

bool SoundBank::Create(Resource*& resource)
{
    SoundBank* bank = nullptr;
    const bool created = Create(&bank);
    resource = bank;
    return created;
}

void SoundBank::SetSound(uint32_t id, SNDSound* sound)
{
    if (SNDSound** stored = hSounds.Get(id))
    {
        if (*stored != sound)
        {
            SNDSound* old = *stored;
            if (sound)
            {
                sound->AddRef();
                *stored = sound;
            }
            else
                hSounds.Remove(id);
            old->Release();
            AddFlags(kFlagModified);
        }
    }
    else if (sound && hSounds.Add(id, sound))
    {
        sound->AddRef();
        AddFlags(kFlagModified);
    }
    ComputeSoundIDLimit();
}

void SoundBank::RemoveAllSounds()
{
    for (SNDSound* sound : hSounds.GetValues())
        sound->Release();
    hSounds.RemoveAll(true);
    AddFlags(kFlagModified);
    ComputeSoundIDLimit();
}

void SoundBank::ComputeSoundIDLimit()
{
    iSoundIDLimit = 0;
    for (uint32_t i = 0; i < hSounds.GetCount(); ++i)
    {
        const uint32_t id = *hSounds.GetKeyAt(i);
        // The largest id has no limit above it: it is kept as the largest.
        const uint32_t limit = id == UINT32_MAX ? UINT32_MAX : id + 1;
        if (limit > iSoundIDLimit)
            iSoundIDLimit = limit;
    }
}

bool SoundBank::SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified, bool) const
{
    if (type != kTypeSound && type != kTypeAll)
        return false;
    bool appended = false;
    for (const SNDSound* sound : hSounds.GetValues())
        appended = sound->AppendReference(references, onlyModified) || appended;
    return appended;
}

bool SoundBank::Load()
{
    RemoveAllSounds();
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion))
        return false;
    uint32_t count = 0;
    file >> count;
    const uint32_t entrySize = version >= kFirstSoundIDVersion ? kSoundEntryWithIDMinimumSize : kSoundEntryMinimumSize;
    if (file.IsDamaged() || count > file.GetBytesLeftInSection() / entrySize)
    {
        Log::WarningF(kLogCategorySound, "Sound bank '%s' : %u entries do not fit in the file", GetName().GetBuffer(),
                      count);
        file.Close();
        return false;
    }
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    // The sounds are gathered and put into the table at once, and the limit worked out
    // once at the end: setting them one by one would move the table's tail at each
    // insertion and pass over every sound for each limit, which makes a long bank
    // quadratic. A later entry of an id replaces the earlier one, as SetSound does.
    SortedReferenceBatch<IntegerHashTable<SNDSound*, kMemoryCategorySounds>, SNDSound> read(hSounds);
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        uint32_t id = i;
        if (version >= kFirstSoundIDVersion)
            file >> id;
        String name;
        file >> name;
        if (name.IsEmpty() || !factory || file.IsDamaged())
            continue;
        Resource* sound = factory->GetResource(kTypeSound, kernel->GetPackName() + name);
        if (!sound)
            continue;
        if (sound->GetType() == kTypeSound)
            read.Set(id, static_cast<SNDSound*>(sound));
        sound->Release();
    }
    if (!read.MoveInto())
        Log::WarningF(kLogCategorySound, "Sound bank '%s' : not enough memory to keep every sound", GetName().GetBuffer());
    ComputeSoundIDLimit();
    file.Close();
    RemoveFlags(kFlagModified);
    return true;
}

bool SoundBank::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion))
        return false;
    file << hSounds.GetCount();
    for (uint32_t i = 0; i < hSounds.GetCount(); ++i)
        file << *hSounds.GetKeyAt(i) << (*hSounds.GetAt(i))->GetNameForSave();
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

} // namespace Quarrion::EngineCore
