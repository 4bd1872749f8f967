#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class GFXMaterial;
class GFXMesh;
class GFXSkinningData;
class GFXTexture;
class GFXVertexBuffer;

// One object's use of a mesh: the mesh (one reference), one material per subset (one
// reference each, empty slots allowed) with the counts of shadow casting and receiving
// materials, the instance flags and opacity, and the skinning pose of a mesh with a
// skeleton (owned). Its record is the mesh instance part of a shape's object record.
//
// Per subset it may also hold baked vertex colours (vertex format 3) and lightmap
// coordinates (vertex format 7) as vertex buffers, one reference each. It has no
// material overrides and no draw buffers yet.
//
// Subset indices are refused, with a warning, at or above the mesh's subset count
// (65536 without a mesh), so a script cannot make a list grow without bound.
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

    // The largest subset count an index is accepted under without a mesh.
    static constexpr uint32_t kMaxSubsetsWithoutMesh = 65536;

    // Slot index of subset index; the list grows with empty slots up to it.
    void SetMaterial(uint32_t index, GFXMaterial* material);
    uint32_t GetMaterialCount() const { return aMaterials.GetCount(); }
    // Null for an empty slot or an index past the list.
    GFXMaterial* GetMaterial(uint32_t index) const;
    void ClearMaterials();
    void RebuildDynShadowProperties();
    uint16_t GetShadowCasterCount() const { return iShadowCasterCount; }
    uint16_t GetShadowReceiverCount() const { return iShadowReceiverCount; }

    // Holds buffer as the vertex colours (format 3) or lightmap coordinates (format 7)
    // of subset index with a new reference, releasing the previous one; a buffer of
    // another format changes nothing. Null empties the slot, and the whole list when it
    // was the last buffer held.
    void SetColorVB(uint32_t index, GFXVertexBuffer* buffer);
    void SetLightMapVB(uint32_t index, GFXVertexBuffer* buffer);
    GFXVertexBuffer* GetColorVB(uint32_t index) const;
    GFXVertexBuffer* GetLightMapVB(uint32_t index) const;
    uint32_t GetColorVBCount() const { return aColorVBs.GetCount(); }
    uint32_t GetLightMapVBCount() const { return aLightMapVBs.GetCount(); }
    // Releases every vertex colour, or lightmap coordinate, buffer.
    void ClearColorVBs();
    void ClearLightMapVBs();
    // Sets red, green and blue of every vertex colour of the subset to 0 (the alpha
    // stays), or every alpha to 255 (the colours stay).
    void ClearColorVBColor(uint32_t index);
    void ClearColorVBAlpha(uint32_t index);
    // True when a lightmap coordinate buffer is held for the subset.
    bool HasLightMapVB(uint32_t subset) const { return GetLightMapVB(subset) != nullptr; }

    // Holds the lightmap texture with a new reference, releasing the previous one; the
    // same texture changes nothing, null clears.
    void SetLightMapTexture(GFXTexture* texture);
    GFXTexture* GetLightMapTexture() const { return pLightMapTexture; }

    // Drops the vertex colours and lightmap coordinates that the subsets' materials do
    // not use: colours off a material not lit by them (their alpha stays when the
    // material's texture effect uses it), colours of the wrong length, lightmap
    // coordinates off a material not lit by a lightmap; nothing without a mesh.
    void Optimize();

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
    bool LoadColorVBList(File& file);
    bool LoadLightMapVBs(File& file);
    void UpgradePreLitMaterials();
    void SaveMesh(File& file) const;
    void SaveMaterials(File& file);
    bool SaveVBList(File& file, const Array<GFXVertexBuffer*>& list, const char* failure) const;
    void DropSlotsPastSubsets();
    void CountShadowFlags(const GFXMaterial* material, int step);
    bool AcceptSubsetIndex(uint32_t index) const;
    void SetVB(Array<GFXVertexBuffer*>& list, uint8_t format, uint8_t heldFlag, uint32_t index,
               GFXVertexBuffer* buffer);
    void ClearVBList(Array<GFXVertexBuffer*>& list, uint8_t heldFlag);
    void ChangeColors(uint32_t index, bool clearColor);
    String GetMeshName() const;

    uint32_t iInstanceFlags = 0;
    uint8_t iStateFlags = 0;
    uint8_t iOpacity = 255;
    uint16_t iShadowCasterCount = 0;
    uint16_t iShadowReceiverCount = 0;
    GFXMesh* pMesh = nullptr;
    Array<GFXMaterial*> aMaterials;
    Array<GFXVertexBuffer*> aColorVBs;
    Array<GFXVertexBuffer*> aLightMapVBs;
    GFXSkinningData* pSkinningData = nullptr;
    GFXTexture* pLightMapTexture = nullptr;
};

} // namespace Quarrion::EngineCore
