/*
 * Holds the animation tracks of one named channel in a table keyed by track type, with iTrackBits
 * carrying one bit per type present. AddTrack, RemoveAllTracks and Copy update the table and the
 * mask together, so tracks should be added and removed through them. Load and Save exchange the
 * tracks as one File section: a count, then each type followed by its track data.
 */
#include "EngineCore/HighLevel/Animation/AnimChannel.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

namespace
{
// A track's type and the size field of its curve section.
constexpr uint32_t kMinimumTrackSize = 8;
} // namespace

bool AnimChannel::AddTrack(AnimTrack::Type type)
{
    // Types from 32 up have no bit in the mask, and shifting by them would be undefined. The bit
    // is set only after the table took the track; type 3 sets 0x8.
    if (type >= 32 || !hTracks.AddEmpty(type))
        return false;
    iTrackBits |= 1u << type;
    return true;
}

AnimTrack* AnimChannel::GetTrack(AnimTrack::Type type)
{
    return const_cast<AnimTrack*>(static_cast<const AnimChannel*>(this)->GetTrack(type));
}

void AnimChannel::RemoveAllTracks()
{
    hTracks.RemoveAll(false);
    iTrackBits = 0;
}

bool AnimChannel::Copy(const AnimChannel& other)
{
    if (&other == this)
        return true;
    iTrackBits = other.iTrackBits;
    sName = other.sName;
    if (hTracks.Copy(other.hTracks))
        return true;
    // After a failed copy the mask must not announce tracks that the table may lack.
    iTrackBits = 0;
    return false;
}

bool AnimChannel::Scale(float factor)
{
    bool all = true;
    // The call stands before "&& all" so that a failure in one track does not stop the others from
    // being scaled; Optimize does the same.
    for (AnimTrack& track : hTracks.GetValues())
        all = track.GetCurve().Scale(factor) && all;
    return all;
}

bool AnimChannel::Optimize()
{
    bool all = true;
    for (AnimTrack& track : hTracks.GetValues())
        all = track.GetCurve().Optimize() && all;
    return all;
}

uint32_t AnimChannel::ComputeSystemMemoryUsed() const
{
    uint32_t bytes = 0;
    for (const AnimTrack& track : hTracks.GetValues())
        bytes += track.GetCurve().ComputeSystemMemoryUsed();
    return bytes;
}

// Adds to the tracks already present without clearing them. It returns true even when tracks are
// skipped, so damage has to be checked on the file.
bool AnimChannel::Load(File& file, unsigned char version)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return true;
    }
    uint32_t count = 0;
    file >> count;
    // With 20 bytes left at most 2 tracks fit; a count of 3 is dropped to 0 and the section is
    // still ended normally.
    if (count > file.GetBytesLeftInSection() / kMinimumTrackSize)
    {
        Log::WarningF(kLogCategoryAnimation, "Anim channel '%s' : %u tracks do not fit in the section, skipping them",
                      sName.GetBuffer(), count);
        count = 0;
    }
    for (uint32_t i = 0; i < count && !file.IsDamaged(); ++i)
    {
        uint32_t type = 0;
        file >> type;
        const AnimTrack::Type trackType = static_cast<AnimTrack::Type>(type);
        // A type listed twice appends its keys to the track read first.
        if (!GetTrack(trackType) && !AddTrack(trackType))
        {
            Log::WarningF(kLogCategoryAnimation, "Anim channel '%s' : skipping a track of type %u",
                          sName.GetBuffer(), type);
            // Opening and closing the refused track's curve section steps over its data, so the
            // next read starts at the following track's type.
            file.BeginReadSection();
            file.EndReadSection();
            continue;
        }
        GetTrack(trackType)->Load(file, version);
    }
    file.EndReadSection();
    return true;
}

bool AnimChannel::Save(File& file)
{
    if (!file.BeginWriteSection())
        return true;
    file << hTracks.GetCount();
    for (uint32_t i = 0; i < hTracks.GetCount(); ++i)
    {
        file << *hTracks.GetKeyAt(i);
        hTracks.GetAt(i)->Save(file);
    }
    file.EndWriteSection();
    return true;
}

} // namespace Quarrion::EngineCore
