#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

// A render map: a texture that a camera renders into (resource type 22, files in
// "RenderMaps/" with the extension "rmp"). Reference counted through the resource.
//
// This is the least form of the resource until the graphics resources are built: it
// is a name that cameras can hold and store; it reads and writes no file (Load,
// Reload and Save are false with a warning), so the resource factory makes none.
class GFXRenderMap : public Resource
{
public:
    GFXRenderMap()
        : Resource(kTypeRenderMap)
    {
    }

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~GFXRenderMap() override = default;
};

} // namespace Quarrion::EngineCore
