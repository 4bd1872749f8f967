#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

class GFXTexture;

// A texture clip: a sequence of textures played over time (resource type 17).
//
// This is the least form of the resource until textures are built: it is a name that
// projectors and materials can hold and store; clip files are not read or written (Load,
// Reload and Save answer false with a warning), so the resource factory makes none;
// its frames are added in code.
class GFXTextureClip : public Resource
{
public:
    GFXTextureClip()
        : Resource(kTypeTextureClip)
    {
    }

    // Appends a frame (one reference); false for null.
    bool AddFrame(GFXTexture* texture);
    uint32_t GetFrameCount() const { return aFrames.GetCount(); }
    // The frame shown at a time: the fractional part of the time times the frame
    // count; null without frames.
    GFXTexture* GetTextureAtTime(float time) const;

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~GFXTextureClip() override;

private:
    Array<GFXTexture*, kMemoryCategoryTextures> aFrames;
};

} // namespace Quarrion::EngineCore
