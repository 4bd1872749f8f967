#pragma once

#include "EngineCore/HighLevel/Animation/AnimTrack.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// What animates one thing, an object's own transform or one skeleton joint: up to
// three tracks (translation, rotation, scale), at most one per type, with a bit
// (1 << type) per track held. A clip keeps its channels by value under the CRC-32 of
// their name.
class AnimChannel
{
public:
    uint32_t GetTrackBits() const { return iTrackBits; }
    const String& GetName() const { return sName; }
    // Sets the name; the key the clip keeps the channel under stays.
    void SetName(const String& name) { sName = name; }

    // Adds an empty track of that type and sets its bit; false when there is one, or
    // for a type that has no bit (32 and above).
    bool AddTrack(AnimTrack::Type type);
    // The track of that type, or null.
    AnimTrack* GetTrack(AnimTrack::Type type);
    // The tracks are kept in type order, one per bit: the track of a type is at the
    // index of the bits below its own, found without a search (this runs for every
    // joint and level of every posed skeleton, every frame).
    const AnimTrack* GetTrack(AnimTrack::Type type) const
    {
        if (type >= 32 || !(iTrackBits & (1u << type)))
            return nullptr;
        return hTracks.GetAt(static_cast<uint32_t>(__builtin_popcount(iTrackBits & ((1u << type) - 1u))));
    }
    uint32_t GetTrackCount() const { return hTracks.GetCount(); }
    void RemoveAllTracks();
    // Copies track bits, tracks with their keys, and the name.
    bool Copy(const AnimChannel& other);

    // Over every track's curve; true when all answered true.
    bool Scale(float factor);
    bool Optimize();
    // The key bytes of the tracks.
    uint32_t ComputeSystemMemoryUsed() const;

    // The channel section; version is the clip file's. Always true: a section that
    // cannot be opened leaves the channel as it is.
    bool Load(File& file, unsigned char version);
    bool Save(File& file);

private:
    uint32_t iTrackBits = 0;
    IntegerHashTable<AnimTrack, kMemoryCategoryAnimations> hTracks;
    String sName;
};

} // namespace Quarrion::EngineCore
