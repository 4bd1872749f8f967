#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

// A pixel map: a texture that scripts paint into (resource type 24).
//
// This is the least form of the resource until textures are built: it is a name that
// projectors and materials can hold and store; pixel map files are not read or written (Load,
// Reload and Save answer false with a warning), so the resource factory makes none.
class GFXPixelMap : public Resource
{
public:
    GFXPixelMap()
        : Resource(kTypePixelMap)
    {
    }

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~GFXPixelMap() override = default;
};

} // namespace Quarrion::EngineCore
