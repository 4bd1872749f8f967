#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

// A polygon trail (resource type 20): the definition of the ribbon left behind a moving object.
//
// This is the least form of the resource until effects are built: it is made in code
// under a name and holds no definition; its files are not read or written (Load,
// Reload and Save answer false with a warning).
class GFXPolygonTrail : public Resource
{
public:
    GFXPolygonTrail()
        : Resource(kTypePolygonTrail)
    {
    }

    // The resource factory's maker of this type.
    static bool Create(Resource*& resource);

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override;

protected:
    ~GFXPolygonTrail() override = default;
};

} // namespace Quarrion::EngineCore
