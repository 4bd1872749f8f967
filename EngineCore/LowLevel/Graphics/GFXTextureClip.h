#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

class GFXTexture;

// A texture clip (resource type 17, ".txc" files in "TextureClips/"): an ordered list
// of textures played as an animation, all the frames once per second whatever their
// number. The clip holds one reference per frame; a frame is never null and the same
// texture may appear more than once.
class GFXTextureClip : public Resource
{
public:
    GFXTextureClip();

    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);

    // Appends a frame (one reference); false for null.
    bool AddTexture(GFXTexture* texture);
    // Releases the frame at the index and closes the gap; nothing outside the list.
    void RemoveTextureAt(uint32_t index);
    // Removes every frame that is this texture.
    void RemoveTexture(GFXTexture* texture);
    void RemoveAllTextures();
    uint32_t GetFrameCount() const { return aFrames.GetCount(); }
    GFXTexture* GetFrame(uint32_t index) const { return index < aFrames.GetCount() ? aFrames[index] : nullptr; }
    // The frame shown at a time in seconds: the fractional part of the time times the
    // frame count, truncated; null without frames.
    GFXTexture* GetTextureAtTime(float time) const;

    bool SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool flag) const override;
    // Appends the file's frames to those present.
    bool Load() override;
    bool Reload() override;
    bool Save() override;

protected:
    ~GFXTextureClip() override;

private:
    Array<GFXTexture*, kMemoryCategoryTextures> aFrames;
};

} // namespace Quarrion::EngineCore
