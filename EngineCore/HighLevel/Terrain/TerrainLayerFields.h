#pragma once

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Quarrion::EngineCore
{

// The two resource slots of a material or road layer: only stored, each holding one
// reference on its resource, released on destruction.
class TerrainResourceSlots
{
public:
    TerrainResourceSlots() = default;
    ~TerrainResourceSlots()
    {
        Set(0, nullptr);
        Set(1, nullptr);
    }
    TerrainResourceSlots(const TerrainResourceSlots&) = delete;
    TerrainResourceSlots& operator=(const TerrainResourceSlots&) = delete;

    Resource* Get(uint32_t slot) const { return aSlots[slot & 1]; }
    // Holds the resource with one reference (null allowed) in slot 0 or 1.
    void Set(uint32_t slot, Resource* resource)
    {
        Resource*& held = aSlots[slot & 1];
        if (held == resource)
            return;
        if (resource)
            resource->AddRef();
        if (held)
            held->Release();
        held = resource;
    }

private:
    Resource* aSlots[2] = {nullptr, nullptr};
};

// A layer's range of four values, stored in argument order.
inline void SetTerrainLayerRange(float (&range)[4], float a, float b, float c, float d)
{
    range[0] = a;
    range[1] = b;
    range[2] = c;
    range[3] = d;
}

} // namespace Quarrion::EngineCore
