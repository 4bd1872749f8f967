#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

// A texture clip: a sequence of textures played over time (resource type 17).
//
// This is the least form of the resource until textures are built: it is a name that
// projectors and materials can hold and store; clip files are not read or written (Load,
// Reload and Save answer false with a warning), so the resource factory makes none.
class GFXTextureClip : public Resource
{
public:
    GFXTextureClip()
        : Resource(kTypeTextureClip)
    {
    }

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~GFXTextureClip() override = default;
};

} // namespace Quarrion::EngineCore
