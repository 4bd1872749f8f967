// The anim clip file: the resource header, a u32 channel count, then per channel its
// name (versions 0 and 1) or its key (version 2 and later) followed by its name
// (version 3 and later), and its channel section. Version 4 is written.
#include "EngineCore/HighLevel/Animation/AnimClip.h"

#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SortedTableBatch.h"

namespace Quarrion::EngineCore
{

namespace
{
// Up to this version a channel record carries no key, so ReadChannels derives one from the name.
// Version 2 carries a key but no name, and its channels keep the name as a default String.
constexpr unsigned char kLastNameKeyedVersion = 1;
constexpr unsigned char kFirstNamedChannelVersion = 3;
// A channel's key or name count, and the size field of its section.
constexpr uint32_t kMinimumChannelSize = 8;
} // namespace

AnimClip::AnimClip()
    : Resource(kTypeAnimClip)
{
    AddFlags(kFlagSaveable);
}

bool AnimClip::Create(AnimClip** clip)
{
    *clip = new (kMemoryCategoryAnimations, __FILE__, __LINE__) AnimClip();
    if (*clip)
        return true;
    Log::Error(0, "Not enougth memory to allocate anim clip");
    return false;
}

bool AnimClip::Create(Resource*& resource)
{
    // The other overload wants an AnimClip**, which the address of a Resource* cannot stand in
    // for, so the clip passes through a local. When creation fails, resource becomes null.
    AnimClip* clip = nullptr;
    const bool created = Create(&clip);
    resource = clip;
    return created;
}

bool AnimClip::AddChannel(unsigned int key, const String& name)
{
    if (!hChannels.AddEmpty(key))
        return false;
    hChannels.Get(key)->SetName(name);
    AddFlags(kFlagModified);
    return true;
}

bool AnimClip::AddChannel(const String& name)
{
    return AddChannel(Crc32::Compute(name), name);
}

bool AnimClip::ChangeChannelNameAt(unsigned int index, const String& name)
{
    if (index >= hChannels.GetCount())
        return false;
    // Copied out before the insertion below: keys are kept in ascending order, so adding the new
    // key can shift the entries and index may then mean another channel.
    const uint32_t oldKey = *hChannels.GetKeyAt(index);
    const uint32_t newKey = Crc32::Compute(name);
    if (!hChannels.AddEmpty(newKey))
        return false;
    // Both channels are looked up after the insertion, because it may move the values the table
    // holds. SetName has to follow Copy, which brings the old name along, and the old channel is
    // removed last since Copy reads from it.
    AnimChannel* renamed = hChannels.Get(newKey);
    renamed->Copy(*hChannels.Get(oldKey));
    renamed->SetName(name);
    hChannels.Remove(oldKey);
    AddFlags(kFlagModified);
    return true;
}

void AnimClip::RemoveAllChannels()
{
    hChannels.RemoveAll(false);
    AddFlags(kFlagModified);
}

bool AnimClip::ComputeKeyFrameRange()
{
    iFirstKeyFrame = 0;
    iLastKeyFrame = 0;
    // Marks that no curve with keys has been met yet. Without it the starting 0 would win every
    // minimum: curves over 5 to 40 and 10 to 60 must give 5 to 60, not 0 to 60.
    bool first = true;
    for (const AnimChannel& channel : hChannels.GetValues())
    {
        for (uint32_t type = AnimTrack::kTypeTranslation; type <= AnimTrack::kTypeScale; ++type)
        {
            const AnimTrack* track = channel.GetTrack(static_cast<AnimTrack::Type>(type));
            if (!track || track->GetCurve().GetKeyCount() == 0)
                continue;
            const AnimCurve& curve = track->GetCurve();
            const uint32_t begin = curve.GetKeyFrameAt(0);
            const uint32_t end = curve.GetKeyFrameAt(curve.GetKeyCount() - 1);
            if (first || begin < iFirstKeyFrame)
                iFirstKeyFrame = begin;
            if (first || end > iLastKeyFrame)
                iLastKeyFrame = end;
            first = false;
        }
    }
    return true;
}

bool AnimClip::Scale(float factor)
{
    // The call stands to the left of && in the loop, so a channel that answers false does not keep
    // the later ones from being scaled.
    bool all = true;
    for (AnimChannel& channel : hChannels.GetValues())
        all = channel.Scale(factor) && all;
    return all;
}

bool AnimClip::Optimize()
{
    // Same evaluation order as in Scale: each channel is optimized even after an earlier one has
    // answered false.
    bool all = true;
    for (AnimChannel& channel : hChannels.GetValues())
        all = channel.Optimize() && all;
    return all;
}

uint32_t AnimClip::ComputeSystemMemoryUsed() const
{
    uint32_t bytes = Resource::ComputeSystemMemoryUsed();
    for (const AnimChannel& channel : hChannels.GetValues())
        bytes += channel.ComputeSystemMemoryUsed();
    return bytes;
}

bool AnimClip::Load()
{
    // Done before the file is opened, so a clip that fails to open ends up empty instead of
    // keeping its former channels. It also sets the modified flag, which is cleared again only
    // once every channel has been read.
    RemoveAllChannels();
    File file;
    unsigned char version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion))
        return false;
    if (!ReadChannels(file, version))
    {
        file.Close();
        return false;
    }
    RemoveFlags(kFlagModified);
    file.Close();
    // The range is not stored in the file, so it has to be derived from the curves just read.
    ComputeKeyFrameRange();
    LoadEditionData();
    return true;
}

bool AnimClip::ReadChannels(File& file, unsigned char version)
{
    uint32_t count = 0;
    file >> count;
    // Dividing the bytes left, rather than multiplying count, cannot overflow. With 80 bytes left
    // a count of 10 passes and 11 is refused before the loop starts.
    if (count > file.GetBytesLeftInSection() / kMinimumChannelSize)
    {
        Log::WarningF(kLogCategoryAnimation, "Anim clip '%s' : %u channels do not fit in the file", GetName().GetBuffer(),
                      count);
        return false;
    }
    // The channels are gathered and put into the table at once: inserting each at its
    // sorted place would move the table's tail once per channel, which a file listing
    // its keys in descending order makes quadratic. Whatever stops the reading keeps
    // the channels read before it.
    SortedTableBatch<IntegerHashTable<AnimChannel, kMemoryCategoryAnimations>, uint32_t, AnimChannel> read(hChannels);
    bool whole = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t key = 0;
        String name;
        if (version <= kLastNameKeyedVersion)
        {
            file >> name;
            key = Crc32::Compute(name);
        }
        else
        {
            file >> key;
            if (version >= kFirstNamedChannelVersion)
                file >> name;
        }
        // Tested before the key is used, so a record cut short never becomes a channel under a
        // half-read key.
        if (file.IsDamaged())
        {
            Log::WarningF(kLogCategoryAnimation, "Anim clip '%s' : the file ends inside channel %u", GetName().GetBuffer(), i);
            whole = false;
            break;
        }
        AnimChannel* channel = read.Add(key);
        if (!channel)
        {
            Log::WarningF(kLogCategoryAnimation, "Anim clip '%s' : channel key 0x%08X is listed twice", GetName().GetBuffer(),
                          key);
            whole = false;
            break;
        }
        channel->SetName(name);
        channel->Load(file, version);
    }
    if (read.GetCount() > 0)
        AddFlags(kFlagModified);
    // Runs after a broken read as well, which is how the channels gathered so far reach the table;
    // whole then still makes the result false.
    if (!read.MoveInto(hChannels))
    {
        Log::WarningF(kLogCategoryAnimation, "Anim clip '%s' : not enough memory to keep every channel", GetName().GetBuffer());
        return false;
    }
    return whole;
}

bool AnimClip::Save()
{
    File file;
    if (!OpenForSaveAndSaveHeader(file, kFileVersion))
        return false;
    file << hChannels.GetCount();
    for (uint32_t i = 0; i < hChannels.GetCount(); ++i)
    {
        // Key, name, section: the order in which ReadChannels takes them for version 3 and later.
        file << *hChannels.GetKeyAt(i);
        file << hChannels.GetAt(i)->GetName();
        hChannels.GetAt(i)->Save(file);
    }
    const bool written = file.Close();
    RemoveFlags(kFlagModified);
    SaveEditionData();
    return written;
}

} // namespace Quarrion::EngineCore
