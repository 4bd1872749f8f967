#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXMaterial;
class GFXMesh;
class GFXSkinningData;
class GFXTexture;

// One object's use of a mesh: the mesh (one reference), one material per subset (one
// reference each, empty slots allowed) with the counts of shadow casting and receiving
// materials, the instance flags and opacity, and the skinning pose of a mesh with a
// skeleton (owned). Its record is the mesh instance part of a shape's object record.
//
// This is the least form of the instance until meshes are built: it has no material
// overrides and no draw buffers, and keeps its per-subset vertex colours and lightmap
// coordinates as the stored parts of the record (read and written back unchanged,
// without the checks against the mesh's subsets that need real vertex buffers).
class GFXMeshInstance : public GFXRenderable
{
public:
    enum InstanceFlag : uint32_t
    {
        kInstanceFlagOccluder = 0x01,
        kInstanceFlagPointBillboard = 0x02,
        kInstanceFlagAxisBillboard = 0x10,
    };
    enum StateFlag : uint8_t
    {
        kStateFlagHasColors = 0x04,
        kStateFlagHasLightMapUVs = 0x08,
        kStateFlagHasLightMapTexture = 0x10, // the lightmap texture was assigned
        kStateFlagHasSkinningData = 0x20,
    };

    GFXMeshInstance() = default;
    // Releases the materials, the mesh and the skinning data.
    virtual ~GFXMeshInstance();
    GFXMeshInstance(const GFXMeshInstance&) = delete;
    GFXMeshInstance& operator=(const GFXMeshInstance&) = delete;

    // Holds the mesh with a new reference, releasing the previous one, then brings the
    // skinning data in line with it; the same mesh changes nothing, null clears.
    void SetMesh(GFXMesh* mesh);
    GFXMesh* GetMesh() const { return pMesh; }
    // Makes the skinning pose exist exactly when the mesh has a skeleton; true.
    bool SetupSkinningData();
    GFXSkinningData* GetSkinningData() const { return pSkinningData; }

    uint32_t GetInstanceFlags() const { return iInstanceFlags; }
    void SetInstanceFlags(uint32_t flags) { iInstanceFlags = flags; }
    uint8_t GetStateFlags() const { return iStateFlags; }
    uint8_t GetOpacity() const { return iOpacity; }
    void SetOpacity(uint8_t opacity) { iOpacity = opacity; }

    // Slot index of subset index; the list grows with empty slots up to it.
    void SetMaterial(uint32_t index, GFXMaterial* material);
    uint32_t GetMaterialCount() const { return aMaterials.GetCount(); }
    // Null for an empty slot or an index past the list.
    GFXMaterial* GetMaterial(uint32_t index) const;
    void ClearMaterials();
    void RebuildDynShadowProperties();
    uint16_t GetShadowCasterCount() const { return iShadowCasterCount; }
    uint16_t GetShadowReceiverCount() const { return iShadowReceiverCount; }

    // Forgets the per-subset vertex colours, or lightmap coordinates.
    void ClearColorVBs();
    void ClearLightMapVBs();
    // True when the stored lightmap coordinates hold a buffer for the subset.
    bool HasLightMapVB(uint32_t subset) const;

    // Holds the lightmap texture with a new reference, releasing the previous one; the
    // same texture changes nothing, null clears.
    void SetLightMapTexture(GFXTexture* texture);
    GFXTexture* GetLightMapTexture() const { return pLightMapTexture; }

    // Takes flags, opacity, mesh, materials and vertex colours of source; false for null.
    bool Copy(const GFXMeshInstance* source);

    // The mesh instance record of an object record of the given version; Load looks the
    // mesh and materials up by name in the kernel's current pack. False when the
    // record runs past its bytes.
    bool Save(File& file);
    bool Load(File& file, uint8_t version);

private:
    bool LoadMesh(File& file);
    bool LoadMaterials(File& file);
    bool LoadColorVBs(File& file, uint8_t version);
    bool LoadLightMapVBs(File& file);
    void SaveMesh(File& file) const;
    void SaveMaterials(File& file);
    void CountShadowFlags(const GFXMaterial* material, int step);
    void UpdateStoredPartFlags();

    uint32_t iInstanceFlags = 0;
    uint8_t iStateFlags = 0;
    uint8_t iOpacity = 255;
    uint16_t iShadowCasterCount = 0;
    uint16_t iShadowReceiverCount = 0;
    GFXMesh* pMesh = nullptr;
    Array<GFXMaterial*> aMaterials;
    // The colour and lightmap parts as stored: a u32 count and the slots.
    Buffer oColorVBs;
    Buffer oLightMapVBs;
    GFXSkinningData* pSkinningData = nullptr;
    GFXTexture* pLightMapTexture = nullptr;
};

} // namespace Quarrion::EngineCore
