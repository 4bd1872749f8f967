#pragma once

#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXMesh;
class Object;

// One square piece of a terrain: its scene object (whose translation is the chunk's
// position and whose shape carries the chunk mesh), its bounding box, its height field,
// the names of its baked albedo, normal and light textures, the flags telling which of
// those need rebuilding, the material layers that influence it and, per vegetation
// layer, its vegetation anchors. The chunk holds one reference on its object.
class TerrainChunk
{
public:
    enum Flag : uint32_t
    {
        kFlagGeometryModified = 0x02,
        kFlagAlbedoMapModified = 0x04,
        kFlagNormalMapModified = 0x08,
        kFlagLightMapModified = 0x10,
        kFlagAllModified = 0x1E,
    };

    // One vegetation instance on the chunk.
    struct EntityAnchor
    {
        // Offset from the chunk object's position.
        Vector3 vPosition;
        // The X, Y and Z axes, each as three components x 127 (truncated).
        int8_t aAxes[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        // The tint; its alpha byte is the instance's scale (0 to 255 for 0 to 1).
        GFXColor oColor{0xFFFFFFFF};
        // Squared distance from the last sort position; never stored.
        float fSortKey = 0.0f;
    };

    // The anchors of one vegetation layer on the chunk.
    struct VegetationInfos
    {
        // The camera position of the last sort.
        Vector3 vLastSortPosition;
        Array<EntityAnchor, kMemoryCategoryTerrain> aAnchors;
    };

    // The material infos table is a set of material layer indices.
    struct MaterialInfos
    {
    };

    TerrainChunk() = default;
    // Releases the object.
    ~TerrainChunk();
    TerrainChunk(const TerrainChunk&) = delete;
    TerrainChunk& operator=(const TerrainChunk&) = delete;

    uint32_t GetFlags() const { return iFlags; }
    void SetGeometryModified(bool modified) { SetFlag(kFlagGeometryModified, modified); }
    void SetAlbedoMapModified(bool modified) { SetFlag(kFlagAlbedoMapModified, modified); }
    void SetNormalMapModified(bool modified) { SetFlag(kFlagNormalMapModified, modified); }
    void SetLightMapModified(bool modified) { SetFlag(kFlagLightMapModified, modified); }
    // One of the modified bits above.
    void SetModifiedFlag(uint32_t flag, bool modified) { SetFlag(flag & kFlagAllModified, modified); }
    const Box& GetBoundingBox() const { return oBoundingBox; }
    void SetBoundingBox(const Box& box) { oBoundingBox = box; }
    Object* GetObject() const { return pObject; }
    // Holds the object with one reference (null allowed), releasing the previous one.
    void SetObject(Object* object);
    TerrainGeometryMap& GetGeometryMap() { return oGeometryMap; }
    const TerrainGeometryMap& GetGeometryMap() const { return oGeometryMap; }
    const String& GetAlbedoTextureName() const { return sAlbedoTextureName; }
    void SetAlbedoTextureName(const String& name) { sAlbedoTextureName = name; }
    const String& GetNormalTextureName() const { return sNormalTextureName; }
    void SetNormalTextureName(const String& name) { sNormalTextureName = name; }
    const String& GetLightTextureName() const { return sLightTextureName; }
    void SetLightTextureName(const String& name) { sLightTextureName = name; }
    // Keyed by vegetation layer index.
    IntegerHashTable<VegetationInfos, kMemoryCategoryTerrain>& GetVegetationInfos() { return hVegetationInfos; }
    const IntegerHashTable<VegetationInfos, kMemoryCategoryTerrain>& GetVegetationInfos() const
    {
        return hVegetationInfos;
    }
    // Keyed by material layer index.
    IntegerHashTable<MaterialInfos, kMemoryCategoryTerrain>& GetMaterialInfos() { return hMaterialInfos; }
    const IntegerHashTable<MaterialInfos, kMemoryCategoryTerrain>& GetMaterialInfos() const { return hMaterialInfos; }

    // Puts the mesh on the chunk object's shape with a new dynamic shadow casting and
    // receiving material in slot 0; nothing without an object with a shape or when the
    // shape cannot make the mesh instance.
    void SetMesh(GFXMesh* mesh);
    // Sorts the anchors of the entry-th vegetation entry (a position in the table, not a
    // layer index) back to front for the camera, unless the camera stayed near enough
    // to where they were last sorted. A camera at exactly (0, 0, 0) always sorts.
    void UpdateVegetationLayer(const Vector3& camera, uint32_t entry);
    // Quicksort comparison of two anchors: the larger sort key first.
    static int VegetationAnchorSortFunc(const void* first, const void* second);

    // The chunk record in a terrain data block. Save refreshes the editor first and
    // writes the newest form. Load reads the form of the data block's version into a
    // chunk that has its object and empty tables, clearing the modified bits; false on
    // a record that runs past its section.
    bool Save(File& file);
    bool Load(File& file, uint8_t version);

private:
    void SetFlag(uint32_t flag, bool set) { iFlags = set ? iFlags | flag : iFlags & ~flag; }
    Vector3 ComputeObjectPosition() const;
    bool LoadVegetationEntries(File& file, uint8_t version);

    uint32_t iFlags = 0;
    Box oBoundingBox;
    Object* pObject = nullptr;
    TerrainGeometryMap oGeometryMap;
    String sAlbedoTextureName;
    String sNormalTextureName;
    String sLightTextureName;
    IntegerHashTable<VegetationInfos, kMemoryCategoryTerrain> hVegetationInfos;
    IntegerHashTable<MaterialInfos, kMemoryCategoryTerrain> hMaterialInfos;
};

} // namespace Quarrion::EngineCore
