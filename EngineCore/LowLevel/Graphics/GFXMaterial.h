#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A material (resource type 3): how the subsets that use it are drawn, with its flags
// word (0x800 pre-lighting receiver, 0x1000 dynamic-lighting receiver, 0x2000 shadow
// caster, 0x4000 shadow receiver, 0x10000 lightmap pre-lighting).
//
// This is the least form of the resource until materials are built: materials are made
// in code with a name and flags and reference nothing; material files are not read or
// written (Load, Reload and Save answer false with a warning).
class GFXMaterial : public Resource
{
public:
    enum Flag : uint32_t
    {
        kFlagPreLightingReceiver = 0x800,
        kFlagDynamicLightingReceiver = 0x1000,
        kFlagDynamicShadowCaster = 0x2000,
        kFlagDynamicShadowReceiver = 0x4000,
    };

    GFXMaterial()
        : Resource(kTypeMaterial)
    {
    }

    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);

    uint32_t GetMaterialFlags() const { return iMaterialFlags; }
    void SetMaterialFlags(uint32_t flags) { iMaterialFlags = flags; }

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~GFXMaterial() override = default;

private:
    uint32_t iMaterialFlags = 0;
};

} // namespace Quarrion::EngineCore
