#pragma once

#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// An animation clip (resource type 9, "AnimClips/<name>.ani"): named channels kept by
// value under the CRC-32 of their name, keys ascending, and the key-frame range that
// all their curves span. Time is counted in key frames.
//
// Guarantees: the file's channel count and every key count are checked against the
// bytes the file holds before they drive a loop; a clip whose file lists a channel key
// twice fails to load and keeps the channels read before it.
class AnimClip : public Resource
{
public:
    static constexpr unsigned char kFileVersion = 4;

    AnimClip();

    // An empty clip with one reference for the caller; false, with the error "Not
    // enougth memory to allocate anim clip", when memory runs out.
    static bool Create(AnimClip** clip);
    // The resource factory's create function of type 9.
    static bool Create(Resource*& resource);

    uint32_t GetChannelCount() const { return hChannels.GetCount(); }
    // No check: index below GetChannelCount, in key order.
    uint32_t GetChannelKeyAt(uint32_t index) const { return *hChannels.GetKeyAt(index); }
    AnimChannel* GetChannelAt(uint32_t index) { return hChannels.GetAt(index); }
    const AnimChannel* GetChannelAt(uint32_t index) const { return hChannels.GetAt(index); }
    // The channel under key, or null.
    AnimChannel* GetChannel(uint32_t key) { return hChannels.Get(key); }
    const AnimChannel* GetChannel(uint32_t key) const { return hChannels.Get(key); }

    // Adds an empty channel under key with that name and marks the clip modified;
    // false when the key is taken.
    bool AddChannel(unsigned int key, const String& name);
    // The same under the CRC-32 of the name.
    bool AddChannel(const String& name);
    // Moves the channel at index (key order) to the key of the new name, renamed;
    // false, with nothing changed, for an index past the count or a new key that is
    // taken (the channel's own included).
    bool ChangeChannelNameAt(unsigned int index, const String& name);
    void RemoveAllChannels();

    uint32_t GetFirstKeyFrame() const { return iFirstKeyFrame; }
    uint32_t GetLastKeyFrame() const { return iLastKeyFrame; }
    // The smallest first and largest last key frame over every curve with keys; 0 to
    // 0 when there is none. True.
    bool ComputeKeyFrameRange();

    // Over every channel; true when all answered true.
    bool Scale(float factor);
    bool Optimize();

    uint32_t ComputeSystemMemoryUsed() const override;
    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~AnimClip() override = default;

private:
    bool ReadChannels(File& file, unsigned char version);

    IntegerHashTable<AnimChannel, kMemoryCategoryAnimations> hChannels;
    uint32_t iFirstKeyFrame = 0;
    uint32_t iLastKeyFrame = 0;
};

} // namespace Quarrion::EngineCore
