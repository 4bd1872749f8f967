#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A cube texture (resource type 21, ".tcm" files in "TextureCubes/"): a resource with
// a file of its own that holds only the resource header. It has no content, and
// building a normalisation cube map is not done.
class GFXTextureCube : public Resource
{
public:
    enum Usage : uint8_t
    {
        kUsageOrdinary = 0,
    };

    GFXTextureCube();

    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);

    // Does nothing: false.
    bool CreateNormalizationCubemap(uint16_t size, Usage usage);

    bool SearchReferencedResources(Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool flag) const override;
    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~GFXTextureCube() override = default;
};

} // namespace Quarrion::EngineCore
