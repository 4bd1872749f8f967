#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"
#include "EngineCore/LowLevel/Core/Box.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class Object;

// One square piece of a terrain: its bounding box, its scene object (whose translation
// is the chunk's position) and its height field.
//
// This is the least form of the chunk until terrains are built: no mesh, textures,
// layers, vegetation or record.
class TerrainChunk
{
public:
    TerrainChunk() = default;
    // Releases the object.
    ~TerrainChunk();
    TerrainChunk(const TerrainChunk&) = delete;
    TerrainChunk& operator=(const TerrainChunk&) = delete;

    uint32_t GetFlags() const { return iFlags; }
    const Box& GetBoundingBox() const { return oBoundingBox; }
    void SetBoundingBox(const Box& box) { oBoundingBox = box; }
    Object* GetObject() const { return pObject; }
    // Holds the object with one reference (null allowed), releasing the previous one.
    void SetObject(Object* object);
    TerrainGeometryMap& GetGeometryMap() { return oGeometryMap; }
    const TerrainGeometryMap& GetGeometryMap() const { return oGeometryMap; }

private:
    uint32_t iFlags = 0;
    Box oBoundingBox;
    Object* pObject = nullptr;
    TerrainGeometryMap oGeometryMap;
};

} // namespace Quarrion::EngineCore
