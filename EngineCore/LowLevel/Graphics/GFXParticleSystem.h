#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

// A particle system (resource type 14): the definition of an emitter's particles.
//
// This is the least form of the resource until effects are built: it is made in code
// under a name and holds no definition; its files are not read or written (Load,
// Reload and Save answer false with a warning).
class GFXParticleSystem : public Resource
{
public:
    GFXParticleSystem()
        : Resource(kTypeParticleSystem)
    {
    }

    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~GFXParticleSystem() override = default;
};

} // namespace Quarrion::EngineCore
