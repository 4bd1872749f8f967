// The anim bank file: the resource header, a u32 entry count, then per entry its clip
// index (version 2 and later; before, the entry's position) and the clip's resource
// name. Version 2 is written.
#include "EngineCore/HighLevel/Animation/AnimBank.h"

#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SortedTableBatch.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Quarrion::EngineCore
{

namespace
{
constexpr unsigned char kFirstIndexedVersion = 2;
// The name's count, and the index from the first indexed version on.
constexpr uint32_t kMinimumEntrySize = 4;
constexpr uint32_t kMinimumIndexedEntrySize = 8;
} // namespace

AnimBank::AnimBank()
    : Resource(kTypeAnimBank)
{
    AddFlags(kFlagSaveable);
}

AnimBank::~AnimBank()
{
    for (AnimClip* clip : hClips.GetValues())
        clip->Release();
}

bool AnimBank::Create(AnimBank** bank)
{
    *bank = new (kMemoryCategoryAnimations, __FILE__, __LINE__) AnimBank();
    if (*bank)
        return true;
    Log::Error(0, "Not enougth memory to allocate anim Bank");
    return false;
}

bool AnimBank::Create(Resource*& resource)
{
    AnimBank* bank = nullptr;
    const bool created = Create(&bank);
    resource = bank;
    return created;
}

bool AnimBank::SetClip(unsigned int index, AnimClip* clip)
{
    if (AnimClip** stored = hClips.Get(index))
    {
        if (*stored == clip)
            return true;
        AnimClip* old = *stored;
        if (clip)
        {
            clip->AddRef();
            *stored = clip;
        }
        else
            hClips.Remove(index);
        old->Release();
        AddFlags(kFlagModified);
        return true;
    }
    if (!clip)
        return true;
    if (!hClips.Add(index, clip))
        return false;
    clip->AddRef();
    AddFlags(kFlagModified);
    return true;
}

void AnimBank::RemoveAllClips()
{
    for (AnimClip* clip : hClips.GetValues())
        clip->Release();
    hClips.RemoveAll(false);
    AddFlags(kFlagModified);
}

bool AnimBank::SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified, bool) const
{
    if (type != kTypeAnimClip && type != kTypeAll)
        return false;
    bool appended = false;
    for (const AnimClip* clip : hClips.GetValues())
        appended = clip->AppendReference(references, onlyModified) || appended;
    return appended;
}

bool AnimBank::Load()
{
    RemoveAllClips();
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion))
        return false;
    uint32_t count = 0;
    file >> count;
    const uint32_t entrySize = version >= kFirstIndexedVersion ? kMinimumIndexedEntrySize : kMinimumEntrySize;
    if (count > file.GetBytesLeftInSection() / entrySize)
    {
        Log::WarningF(kLogCategoryAnimation, "Anim bank '%s' : %u entries do not fit in the file", GetName().GetBuffer(),
                      count);
        file.Close();
        return false;
    }
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel->GetResourceFactory();
    // The clips are gathered and put into the table at once: inserting each at its
    // sorted place would move the table's tail once per clip, which a file listing its
    // indexes in descending order makes quadratic. A later entry of an index replaces
    // the earlier one, as SetClip does.
    SortedReferenceBatch<IntegerHashTable<AnimClip*, kMemoryCategoryAnimations>, AnimClip> read(hClips);
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        uint32_t index = i;
        if (version >= kFirstIndexedVersion)
            file >> index;
        String name;
        file >> name;
        if (name.IsEmpty() || !factory)
            continue;
        Resource* clip = factory->GetResource(kTypeAnimClip, kernel->GetPackName() + name);
        if (!clip)
            continue;
        if (clip->GetType() == kTypeAnimClip)
            read.Set(index, static_cast<AnimClip*>(clip));
        clip->Release();
    }
    if (!read.MoveInto())
        Log::WarningF(kLogCategoryAnimation, "Anim bank '%s' : not enough memory to keep every clip", GetName().GetBuffer());
    file.Close();
    RemoveFlags(kFlagModified);
    return true;
}

bool AnimBank::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion))
        return false;
    file << hClips.GetCount();
    for (uint32_t i = 0; i < hClips.GetCount(); ++i)
        file << *hClips.GetKeyAt(i) << (*hClips.GetAt(i))->GetNameForSave();
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    return written;
}

} // namespace Quarrion::EngineCore
