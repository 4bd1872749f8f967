#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Frustum;
class GFXIndexBuffer;
class GFXMaterial;
class GFXMesh;
class GFXPixelMap;
class GFXRenderMap;
class GFXSkinningData;
class GFXTexture;
class GFXTextureClip;
class GFXVertexBuffer;
class Matrix44;
class MOVMovie;
class Resource;

// One object's use of a mesh: the mesh (one reference), one material per subset (one
// reference each, empty slots allowed) with the counts of shadow casting and receiving
// materials, the instance flags and opacity, and the skinning pose of a mesh with a
// skeleton (owned). Its record is the mesh instance part of a shape's object record.
//
// Per subset it may also hold a material override record that scripts change at run
// time (in memory only), and baked vertex colours (vertex format 3) and lightmap
// coordinates (vertex format 7) as vertex buffers, one reference each.
//
// Two lists of buffers exist only for drawing and are never stored: per subset an
// interleaved copy of the subset's vertices with the instance's colours and lightmap
// coordinates, for devices that want one vertex stream per draw, and per subset an
// index buffer that the subset's culling tree refills with the triangles in view.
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
        kStateFlagHasOverrides = 0x02, // the override list was created or extended
        kStateFlagHasColors = 0x04,
        kStateFlagHasLightMapUVs = 0x08,
        kStateFlagHasLightMapTexture = 0x10, // the lightmap texture was assigned
        kStateFlagHasSkinningData = 0x20,
        kStateFlagHasDynamicIBs = 0x80, // a run-time dynamic index buffer was created
    };

    // What a subset's material becomes while drawn: every float is a value with a blend
    // factor (0 keeps the material's, 1 replaces it), every colour carries its factor
    // in its alpha byte. A map override is a counted reference of the kind
    // (GFXMaterial::TextureMapType) its byte says.
    struct MaterialOverride
    {
        GFXColor oEmissive;
        GFXColor oAmbient;
        GFXColor oDiffuse;
        GFXColor oSpecular;
        uint8_t eBaseMapKind = 0;
        uint8_t eEffectMapKind = 0;
        Resource* pBaseMap = nullptr;
        Resource* pEffectMap = nullptr;
        float fOpacity = 0.0f;
        float fOpacityFactor = 0.0f;
        float fOpacityThreshold = 0.0f;
        float fOpacityThresholdFactor = 0.0f;
        Vector2 vBaseMapUVOffset{0.0f, 0.0f};
        Vector2 vBaseMapUVScale{1.0f, 1.0f};
        Vector3 vBaseMapUVRotation{0.0f, 0.0f, 0.0f}; // centre u, centre v, angle
        Vector2 vEffectMapUVOffset{0.0f, 0.0f};
        Vector2 vEffectMapUVScale{1.0f, 1.0f};
        Vector3 vEffectMapUVRotation{0.0f, 0.0f, 0.0f};
        float fEffectIntensity = 0.0f;
        float fEffectIntensityFactor = 0.0f;
        float fNormalMapIntensity = 0.0f;
        float fNormalMapIntensityFactor = 0.0f;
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

    // Appends default override records until the subset's exists; false when the
    // index is refused or memory runs out. Every setter below runs it first.
    bool SetupMissingMaterialsOverriddes(uint32_t index);
    uint32_t GetOverrideCount() const { return aOverrides.GetCount(); }
    // Null for a subset without a record.
    const MaterialOverride* GetOverride(uint32_t index) const;
    // Releases every map override and forgets the records.
    void ClearOverrides();
    void SetOverriddenEmissive(uint32_t index, GFXColor color);
    void SetOverriddenAmbient(uint32_t index, GFXColor color);
    void SetOverriddenDiffuse(uint32_t index, GFXColor color);
    void SetOverriddenSpecular(uint32_t index, GFXColor color);
    void SetOverriddenOpacity(uint32_t index, float value, float factor);
    void SetOverriddenAlphaRef(uint32_t index, float value, float factor);
    void SetOverriddenEffectIntensity(uint32_t index, float value, float factor);
    void SetOverriddenNormalMapIntensity(uint32_t index, float value, float factor);
    void SetAdditionalBaseMapUVOffset(uint32_t index, const Vector2& offset);
    void SetAdditionalBaseMapUVScale(uint32_t index, const Vector2& scale);
    void SetAdditionalBaseMapUVRotation(uint32_t index, const Vector3& rotation);
    void SetAdditionalEffectMapUVOffset(uint32_t index, const Vector2& offset);
    void SetAdditionalEffectMapUVScale(uint32_t index, const Vector2& scale);
    void SetAdditionalEffectMapUVRotation(uint32_t index, const Vector3& rotation);
    // Holds the map with a new reference, releasing the previous override; null leaves
    // no override (kind 0).
    void SetOverriddenBaseMap(uint32_t index, GFXTexture* map);
    void SetOverriddenBaseMap(uint32_t index, GFXTextureClip* map);
    void SetOverriddenBaseMap(uint32_t index, GFXRenderMap* map);
    void SetOverriddenBaseMap(uint32_t index, MOVMovie* map);
    void SetOverriddenBaseMap(uint32_t index, GFXPixelMap* map);
    void SetOverriddenEffectMap(uint32_t index, GFXTexture* map);
    void SetOverriddenEffectMap(uint32_t index, GFXTextureClip* map);
    void SetOverriddenEffectMap(uint32_t index, GFXRenderMap* map);
    void SetOverriddenEffectMap(uint32_t index, MOVMovie* map);
    void SetOverriddenEffectMap(uint32_t index, GFXPixelMap* map);
    // The texture the subset's base or effect map override shows at time (seconds, for
    // a texture clip); null without an override.
    GFXTexture* GetOverriddenBaseMapTexture(uint32_t index, float time) const;
    GFXTexture* GetOverriddenEffectMapTexture(uint32_t index, float time) const;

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

    // The buffer to draw subset index from: its own vertex buffer unless it has a second
    // texture coordinate set, colours or a lightmap to merge, then the interleaved copy,
    // built on first use and kept (later changes of the colours or lightmap coordinates
    // do not rebuild it). Null without a mesh, subset or vertex buffer.
    GFXVertexBuffer* GetRuntimeInterleavedVB(uint32_t index);
    // Builds the interleaved copy of subset index; true when the slot holds one (a copy
    // that could not be opened for writing stays unfilled). Colours and lightmap
    // coordinates are copied for the vertices both the subset and their buffer have.
    bool BuildRuntimeInterleavedVB(uint32_t index);
    void ClearRuntimeInterleavedVB(uint32_t index);
    void ClearRuntimeInterleavedVBs();
    uint32_t GetRuntimeInterleavedVBCount() const { return aRuntimeInterleavedVBs.GetCount(); }

    // The largest vertex count of a subset with a dynamic index buffer (2-byte indices).
    static constexpr uint32_t kMaxDynamicIBVertices = 0xFFFE;
    // Gives subset index a streamed index buffer of 2-byte indices, as long as its full
    // index list and none in use, building the subset's culling tree when it has none.
    // False without a mesh, subset or vertex buffer, on a skinned instance, past
    // kMaxDynamicIBVertices vertices, or when the tree or buffer cannot be made.
    bool CreateRuntimeDynamicIB(uint32_t index);
    // Refills the subset's dynamic index buffer with the triangles of its culling tree
    // in view of frustum; false without a culling tree or buffer.
    bool UpdateRuntimeDynamicIB(uint32_t index, const Frustum& frustum, const Matrix44* matrix);
    // Refills every dynamic index buffer; true when all refills succeed or none exists.
    bool UpdateRuntimeDynamicIBs(const Frustum& frustum, const Matrix44* matrix);
    GFXIndexBuffer* GetRuntimeDynamicIB(uint32_t index) const;
    void DestroyRuntimeDynamicIB(uint32_t index);
    void DestroyRuntimeDynamicIBs();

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
    MaterialOverride* GetWritableOverride(uint32_t index);
    void SetOverriddenMap(uint32_t index, bool baseMap, Resource* map, uint8_t kind);
    String GetMeshName() const;

    uint32_t iInstanceFlags = 0;
    uint8_t iStateFlags = 0;
    uint8_t iOpacity = 255;
    uint16_t iShadowCasterCount = 0;
    uint16_t iShadowReceiverCount = 0;
    GFXMesh* pMesh = nullptr;
    Array<GFXMaterial*> aMaterials;
    Array<MaterialOverride> aOverrides;
    Array<GFXVertexBuffer*> aColorVBs;
    Array<GFXVertexBuffer*> aLightMapVBs;
    Array<GFXVertexBuffer*> aRuntimeInterleavedVBs;
    Array<GFXIndexBuffer*> aRuntimeDynamicIBs;
    GFXSkinningData* pSkinningData = nullptr;
    GFXTexture* pLightMapTexture = nullptr;
};

} // namespace Quarrion::EngineCore
