#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

class GFXTexture;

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

    // The texture the map is rendered into (one reference; null clears).
    void SetTexture(GFXTexture* texture);
    GFXTexture* GetTexture() const { return pTexture; }

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~GFXRenderMap() override;

private:
    GFXTexture* pTexture = nullptr;
};

} // namespace Quarrion::EngineCore
