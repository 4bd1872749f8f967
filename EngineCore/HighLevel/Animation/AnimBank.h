#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class AnimClip;

// An animation bank (resource type 10, "AnimBanks/<name>.anb"): clips under clip
// indexes (any u32, ascending). The bank holds one reference per entry and no entry
// is null; destroying the bank releases its clips.
class AnimBank : public Resource
{
public:
    static constexpr unsigned char kFileVersion = 2;

    AnimBank();

    // An empty bank with one reference for the caller; false, with the error "Not
    // enougth memory to allocate anim Bank", when memory runs out.
    static bool Create(AnimBank** bank);
    // The resource factory's create function of type 10.
    static bool Create(Resource*& resource);

    uint32_t GetClipCount() const { return hClips.GetCount(); }
    // No check: index below GetClipCount, in clip-index order.
    uint32_t GetClipIndexAt(uint32_t index) const { return *hClips.GetKeyAt(index); }
    AnimClip* GetClipAt(uint32_t index) const { return *hClips.GetAt(index); }
    // The clip under a clip index, or null; no reference added.
    AnimClip* GetClip(uint32_t clipIndex) const
    {
        AnimClip* const* clip = hClips.Get(clipIndex);
        return clip ? *clip : nullptr;
    }

    // Stores clip under index with a reference of its own (null removes the entry),
    // releasing the clip it replaces; marks the bank modified when anything changed.
    // True.
    bool SetClip(unsigned int index, AnimClip* clip);
    // Does nothing.
    void RemoveClipEntryAt(unsigned int) {}
    // Releases every clip, empties the table, marks the bank modified.
    void RemoveAllClips();

    // Appends (9, clip name) for every clip (modified ones only with onlyModified)
    // unless the list holds it; false for a type other than 9 and kTypeAll. True when
    // anything was appended.
    bool SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool flag) const override;

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~AnimBank() override;

private:
    IntegerHashTable<AnimClip*, kMemoryCategoryAnimations> hClips;
};

} // namespace Quarrion::EngineCore
