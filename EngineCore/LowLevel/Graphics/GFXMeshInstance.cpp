/*
 * Holds what one placed mesh has of its own: materials, per-subset material overrides, colour and
 * lightmap buffers, and the buffers derived from them for drawing. The lists are indexed by subset
 * number, grow on demand with empty slots, and own one reference per filled slot, while bits in
 * the state flags tell whether a kind of data is held. Loading sets the mesh first, because the
 * later index and vertex count checks use it; saving runs the same sections in the same order
 * after dropping data the materials do not use. For drawing, the separate streams of a subset are
 * merged into a cached interleaved copy, and a subset can get an index buffer that its culling
 * tree refills against a frustum.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Graphics/GFXCullingTree.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

// These two bytes precede each slot of a stored list. The loaders test only for zero, so a byte
// other than 255 also counts as a present entry.
constexpr uint8_t kEntryNone = 0;
constexpr uint8_t kEntryPresent = 255;
// Records up to this version keep only the billboard bits of the instance flags.
constexpr uint8_t kLastVersionWithOldFlags = 32;
// Records up to this version lack the pre-lighting material settings.
constexpr uint8_t kLastVersionBeforePreLighting = 23;
// The texture effect type whose blending reads the vertex alpha.
constexpr uint8_t kTextureEffectVertexAlpha = 3;

// For a material that receives pre-lighting, exactly one of this and IsLightMapLit is true; for
// one that does not, or for null, both are false.
bool IsVertexColorLit(const GFXMaterial* material)
{
    return material && (material->GetMaterialFlags() & GFXMaterial::kFlagPreLightingReceiver) &&
           !(material->GetMaterialFlags() & GFXMaterial::kFlagLightMapPreLighting);
}

bool IsLightMapLit(const GFXMaterial* material)
{
    return material && (material->GetMaterialFlags() & GFXMaterial::kFlagPreLightingReceiver) &&
           (material->GetMaterialFlags() & GFXMaterial::kFlagLightMapPreLighting);
}

bool UsesVertexAlpha(const GFXMaterial* material)
{
    return material && material->GetTextureEffectType() == kTextureEffectVertexAlpha;
}

// The count bound leaves out slots past the mesh's subsets. A list of 5 slots with a buffer only
// in slot 4 holds nothing for a mesh of 3 subsets.
bool HoldsBufferBelow(const Array<GFXVertexBuffer*>& list, uint32_t count)
{
    for (uint32_t i = 0; i < list.GetCount() && i < count; ++i)
        if (list[i])
            return true;
    return false;
}

// The header of a stored vertex buffer: count, stride and format, and in the current
// form a marker and a version byte before them.
constexpr uint32_t kOldVertexRecordHeader = 6;
// The current header is the 6 bytes of the old one plus 5 for the marker and the version byte.
constexpr uint32_t kVertexRecordHeader = 11;

// Loads one vertex buffer record into buffer (null when it cannot be created or its
// record was passed over as unreadable). False when the record runs past the section's
// bytes, so nothing after it can be read.
bool LoadInstanceVB(File& file, GFXVertexBuffer*& buffer)
{
    buffer = nullptr;
    if (!GFXVertexBuffer::CreateEmpty(&buffer))
        return !file.IsDamaged();
    // The bytes left are noted before the load so that the size the record really took can be
    // checked against the size its own header implies.
    const uint32_t before = file.GetBytesLeftInSection();
    const bool loaded = buffer->Load(file);
    bool whole = !file.IsDamaged();
    if (loaded && whole)
    {
        // With 100 vertices of stride 4 the data is 400 bytes, so the record must have taken 406
        // bytes in the old form or 411 in the current one. The product is formed in 64 bits so
        // that a large count cannot wrap round to a size that matches.
        const uint64_t consumed = before - file.GetBytesLeftInSection();
        const uint64_t data = static_cast<uint64_t>(buffer->GetVertexCount()) * buffer->GetStride();
        whole = consumed == data + kOldVertexRecordHeader || consumed == data + kVertexRecordHeader;
    }
    // A record that failed to load but left the file undamaged gives a null buffer and still
    // answers true, so that the caller can leave the slot empty and go on to the next entry.
    if (!loaded || !whole)
    {
        buffer->Release();
        buffer = nullptr;
    }
    return whole;
}

} // namespace

// The mesh has to go before SetupSkinningData is called: with no mesh that method takes its
// releasing branch and gives up the skinning data. The buffer and material lists release their own
// references and do not need the mesh.
GFXMeshInstance::~GFXMeshInstance()
{
    ClearRuntimeInterleavedVBs();
    ClearOverrides();
    ClearColorVBs();
    ClearMaterials();
    ClearLightMapVBs();
    SwapReference(pMesh, static_cast<GFXMesh*>(nullptr));
    SwapReference(pLightMapTexture, static_cast<GFXTexture*>(nullptr));
    SetupSkinningData();
    DestroyRuntimeDynamicIBs();
}

String GFXMeshInstance::GetMeshName() const
{
    return pMesh ? pMesh->GetName() : String();
}

// Without a mesh the subset count is not known yet, so a fixed limit bounds how far a list can
// grow. With a mesh of 3 subsets the indices 0 to 2 pass and 3 is refused with a warning.
bool GFXMeshInstance::AcceptSubsetIndex(uint32_t index) const
{
    const uint32_t limit = pMesh ? pMesh->GetSubsetCount() : kMaxSubsetsWithoutMesh;
    if (index < limit)
        return true;
    Log::WarningF(kLogCategoryRendering, "Mesh instance subset index %u refused: %u subsets", index, limit);
    return false;
}

void GFXMeshInstance::SetMesh(GFXMesh* mesh)
{
    if (mesh == pMesh)
        return;
    // The skinning data follows the mesh's skeleton, so it is set up again after each change of
    // mesh and must see the new pointer.
    SwapReference(pMesh, mesh);
    SetupSkinningData();
}

// Brings the skinning data in line with the current mesh: created once and pointed at the skeleton
// when the mesh has one, released otherwise. It can be called repeatedly.
bool GFXMeshInstance::SetupSkinningData()
{
    if (pMesh && (pMesh->GetFlags() & GFXMesh::kFlagHasSkeleton))
    {
        if (!pSkinningData)
            GFXSkinningData::Create(&pSkinningData);
        if (pSkinningData)
            pSkinningData->SetSkeleton(pMesh->GetSkeleton());
    }
    else if (pSkinningData)
    {
        // A master pose may still hold it as a controlled instance.
        pSkinningData->Release();
        pSkinningData = nullptr;
    }
    // The flag is taken from the pointer rather than from the mesh, so it stays off when the mesh
    // has a skeleton but the skinning data could not be created. CreateRuntimeDynamicIB relies on
    // this flag.
    if (pSkinningData)
        iStateFlags |= kStateFlagHasSkinningData;
    else
        iStateFlags &= ~kStateFlagHasSkinningData;
    return true;
}

// Adds step, 1 or -1, to the counter of each shadow role the material has. The flags are read at
// the time of the call, so a material whose shadow flags change while it sits in a slot makes the
// counters stale until RebuildDynShadowProperties recounts them.
void GFXMeshInstance::CountShadowFlags(const GFXMaterial* material, int step)
{
    if (!material)
        return;
    if (material->GetMaterialFlags() & GFXMaterial::kFlagDynamicShadowCaster)
        iShadowCasterCount = static_cast<uint16_t>(iShadowCasterCount + step);
    if (material->GetMaterialFlags() & GFXMaterial::kFlagDynamicShadowReceiver)
        iShadowReceiverCount = static_cast<uint16_t>(iShadowReceiverCount + step);
}

void GFXMeshInstance::SetMaterial(uint32_t index, GFXMaterial* material)
{
    if (!AcceptSubsetIndex(index))
        return;
    // Setting index 3 on an empty list creates four slots, the first three of them empty. If the
    // list cannot grow, the call ends with no material set and the counters unchanged.
    while (aMaterials.GetCount() <= index)
        if (aMaterials.Add(nullptr) == Array<GFXMaterial*>::kInvalidIndex)
            return;
    GFXMaterial*& slot = aMaterials[index];
    if (slot == material)
        return;
    // The old material is counted out while the slot still holds it, since replacing it may
    // release its last reference.
    CountShadowFlags(slot, -1);
    CountShadowFlags(material, 1);
    SwapReference(slot, material);
}

GFXMaterial* GFXMeshInstance::GetMaterial(uint32_t index) const
{
    return index < aMaterials.GetCount() ? aMaterials[index] : nullptr;
}

// Empties the list without going through SetMaterial, so the shadow counters are reset here by
// hand.
void GFXMeshInstance::ClearMaterials()
{
    for (uint32_t i = 0; i < aMaterials.GetCount(); ++i)
        if (aMaterials[i])
            aMaterials[i]->Release();
    aMaterials.RemoveAll(true);
    iShadowCasterCount = 0;
    iShadowReceiverCount = 0;
}

// Recounts from nothing, for use after shadow flags of held materials have changed. The result
// does not depend on the earlier counter values.
void GFXMeshInstance::RebuildDynShadowProperties()
{
    iShadowCasterCount = 0;
    iShadowReceiverCount = 0;
    for (uint32_t i = 0; i < aMaterials.GetCount(); ++i)
        CountShadowFlags(aMaterials[i], 1);
}

// Makes sure that a record exists at index, filling the gap with default records. An index already
// inside the list skips the subset check, so records made for an earlier mesh with more subsets
// stay writable.
bool GFXMeshInstance::SetupMissingMaterialsOverriddes(uint32_t index)
{
    if (index >= aOverrides.GetCount() && !AcceptSubsetIndex(index))
        return false;
    while (aOverrides.GetCount() <= index)
        if (aOverrides.Add(MaterialOverride()) == Array<MaterialOverride>::kInvalidIndex)
            return false;
    // The texture getters look at this flag before they read a record, so it has to be on as soon
    // as one can be written.
    iStateFlags |= kStateFlagHasOverrides;
    return true;
}

const GFXMeshInstance::MaterialOverride* GFXMeshInstance::GetOverride(uint32_t index) const
{
    return index < aOverrides.GetCount() ? &aOverrides[index] : nullptr;
}

// The common entry of the override setters: null when the index is refused or the list cannot
// grow, in which case a setter does nothing.
GFXMeshInstance::MaterialOverride* GFXMeshInstance::GetWritableOverride(uint32_t index)
{
    return SetupMissingMaterialsOverriddes(index) ? &aOverrides[index] : nullptr;
}

// The two maps are the references a record owns, so they are given up before the records
// themselves are removed.
void GFXMeshInstance::ClearOverrides()
{
    for (uint32_t i = aOverrides.GetCount(); i-- > 0;)
    {
        SwapReference(aOverrides[i].pBaseMap, static_cast<Resource*>(nullptr));
        SwapReference(aOverrides[i].pEffectMap, static_cast<Resource*>(nullptr));
    }
    aOverrides.RemoveAll(true);
}

// Each use defines one setter that stores a value in a single field of the subset's override
// record, creating the record on first use. A refused index leaves everything as it was.
#define QUARRION_MESH_INSTANCE_OVERRIDE_SETTER(Name, Type, Field)                                                   \
    void GFXMeshInstance::Name(uint32_t index, Type value)                                                         \
    {                                                                                                              \
        if (MaterialOverride* record = GetWritableOverride(index))                                                 \
            record->Field = value;                                                                                 \
    }
QUARRION_MESH_INSTANCE_OVERRIDE_SETTER(SetOverriddenEmissive, GFXColor, oEmissive)
QUARRION_MESH_INSTANCE_OVERRIDE_SETTER(SetOverriddenAmbient, GFXColor, oAmbient)
QUARRION_MESH_INSTANCE_OVERRIDE_SETTER(SetOverriddenDiffuse, GFXColor, oDiffuse)
QUARRION_MESH_INSTANCE_OVERRIDE_SETTER(SetOverriddenSpecular, GFXColor, oSpecular)
QUARRION_MESH_INSTANCE_OVERRIDE_SETTER(SetAdditionalBaseMapUVOffset, const Vector2&, vBaseMapUVOffset)
QUARRION_MESH_INSTANCE_OVERRIDE_SETTER(SetAdditionalBaseMapUVScale, const Vector2&, vBaseMapUVScale)
QUARRION_MESH_INSTANCE_OVERRIDE_SETTER(SetAdditionalBaseMapUVRotation, const Vector3&, vBaseMapUVRotation)
QUARRION_MESH_INSTANCE_OVERRIDE_SETTER(SetAdditionalEffectMapUVOffset, const Vector2&, vEffectMapUVOffset)
QUARRION_MESH_INSTANCE_OVERRIDE_SETTER(SetAdditionalEffectMapUVScale, const Vector2&, vEffectMapUVScale)
QUARRION_MESH_INSTANCE_OVERRIDE_SETTER(SetAdditionalEffectMapUVRotation, const Vector3&, vEffectMapUVRotation)
#undef QUARRION_MESH_INSTANCE_OVERRIDE_SETTER

#define QUARRION_MESH_INSTANCE_OVERRIDE_PAIR(Name, Value, Factor)                                                   \
    void GFXMeshInstance::Name(uint32_t index, float value, float factor)                                          \
    {                                                                                                              \
        if (MaterialOverride* record = GetWritableOverride(index))                                                 \
        {                                                                                                          \
            record->Value = value;                                                                                 \
            record->Factor = factor;                                                                               \
        }                                                                                                          \
    }
QUARRION_MESH_INSTANCE_OVERRIDE_PAIR(SetOverriddenOpacity, fOpacity, fOpacityFactor)
QUARRION_MESH_INSTANCE_OVERRIDE_PAIR(SetOverriddenAlphaRef, fOpacityThreshold, fOpacityThresholdFactor)
QUARRION_MESH_INSTANCE_OVERRIDE_PAIR(SetOverriddenEffectIntensity, fEffectIntensity, fEffectIntensityFactor)
QUARRION_MESH_INSTANCE_OVERRIDE_PAIR(SetOverriddenNormalMapIntensity, fNormalMapIntensity, fNormalMapIntensityFactor)
#undef QUARRION_MESH_INSTANCE_OVERRIDE_PAIR

void GFXMeshInstance::SetOverriddenMap(uint32_t index, bool baseMap, Resource* map, uint8_t kind)
{
    // The map and its kind must be changed together: the pointer is stored as a plain Resource,
    // and GetOverrideMapTexture casts it back by the kind alone. Clearing the map also resets the
    // kind.
    MaterialOverride* record = GetWritableOverride(index);
    if (!record)
        return;
    SwapReference(baseMap ? record->pBaseMap : record->pEffectMap, map);
    (baseMap ? record->eBaseMapKind : record->eEffectMapKind) = map ? kind : static_cast<uint8_t>(GFXMaterial::kMapTypeNone);
}

// Pairs each map class with the kind that names it, so that a caller picks the kind through the
// overload and cannot pass one that does not match the pointer.
#define QUARRION_MESH_INSTANCE_OVERRIDE_MAPS(Type, Kind)                                                            \
    void GFXMeshInstance::SetOverriddenBaseMap(uint32_t index, Type* map)                                          \
    {                                                                                                              \
        SetOverriddenMap(index, true, map, Kind);                                                                  \
    }                                                                                                              \
    void GFXMeshInstance::SetOverriddenEffectMap(uint32_t index, Type* map)                                        \
    {                                                                                                              \
        SetOverriddenMap(index, false, map, Kind);                                                                 \
    }
QUARRION_MESH_INSTANCE_OVERRIDE_MAPS(GFXTexture, GFXMaterial::kMapTypeTexture)
QUARRION_MESH_INSTANCE_OVERRIDE_MAPS(GFXTextureClip, GFXMaterial::kMapTypeTextureClip)
QUARRION_MESH_INSTANCE_OVERRIDE_MAPS(GFXRenderMap, GFXMaterial::kMapTypeRenderMap)
QUARRION_MESH_INSTANCE_OVERRIDE_MAPS(MOVMovie, GFXMaterial::kMapTypeMovie)
QUARRION_MESH_INSTANCE_OVERRIDE_MAPS(GFXPixelMap, GFXMaterial::kMapTypePixelMap)
#undef QUARRION_MESH_INSTANCE_OVERRIDE_MAPS

namespace
{

// Turns an override map into the texture to draw with. The kind selects the cast and must be the
// one stored together with the map; time matters only to a texture clip, which picks its texture
// by it.
GFXTexture* GetOverrideMapTexture(Resource* map, uint8_t kind, float time)
{
    if (!map)
        return nullptr;
    switch (kind)
    {
    case GFXMaterial::kMapTypeTexture:
        return static_cast<GFXTexture*>(map);
    case GFXMaterial::kMapTypeTextureClip:
        return static_cast<GFXTextureClip*>(map)->GetTextureAtTime(time);
    case GFXMaterial::kMapTypeRenderMap:
        return static_cast<GFXRenderMap*>(map)->GetTexture();
    case GFXMaterial::kMapTypeMovie:
        return static_cast<MOVMovie*>(map)->GetTexture();
    case GFXMaterial::kMapTypePixelMap:
        return static_cast<GFXPixelMap*>(map)->GetTexture();
    default:
        return nullptr;
    }
}

} // namespace

// The result is null when no override was ever made, when the subset has no record, or when its
// record has no base map. The pointer is handed out without a reference of its own.
GFXTexture* GFXMeshInstance::GetOverriddenBaseMapTexture(uint32_t index, float time) const
{
    const MaterialOverride* record = (iStateFlags & kStateFlagHasOverrides) ? GetOverride(index) : nullptr;
    return record ? GetOverrideMapTexture(record->pBaseMap, record->eBaseMapKind, time) : nullptr;
}

GFXTexture* GFXMeshInstance::GetOverriddenEffectMapTexture(uint32_t index, float time) const
{
    const MaterialOverride* record = (iStateFlags & kStateFlagHasOverrides) ? GetOverride(index) : nullptr;
    return record ? GetOverrideMapTexture(record->pEffectMap, record->eEffectMapKind, time) : nullptr;
}

// Shared by the colour and lightmap setters. A buffer of another vertex format is ignored, since
// the readers of each list take its elements at the offsets of the expected format.
void GFXMeshInstance::SetVB(Array<GFXVertexBuffer*>& list, uint8_t format, uint8_t heldFlag, uint32_t index,
                            GFXVertexBuffer* buffer)
{
    if (buffer && buffer->GetVertexFormat() != format)
        return;
    // A slot past the list is empty already: emptying it leaves the list as it is, so
    // that a stored list shorter than the subsets saves back unchanged.
    if ((!buffer && index >= list.GetCount()) || !AcceptSubsetIndex(index))
        return;
    while (list.GetCount() <= index)
        if (list.Add(nullptr) == Array<GFXVertexBuffer*>::kInvalidIndex)
            return;
    // Setting the buffer already held changes neither the references nor the flag.
    if (list[index] == buffer)
        return;
    SwapReference(list[index], buffer);
    if (buffer)
    {
        iStateFlags |= heldFlag;
        return;
    }
    // After a slot is emptied, the flag must tell whether another slot still holds a buffer. It is
    // cleared first and raised again at the first one found; if there is none, the list of empty
    // slots is removed as well.
    iStateFlags &= ~heldFlag;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i])
        {
            iStateFlags |= heldFlag;
            return;
        }
    list.RemoveAll(true);
}

void GFXMeshInstance::SetColorVB(uint32_t index, GFXVertexBuffer* buffer)
{
    SetVB(aColorVBs, GFXVertexBuffer::kVertexFormatColor, kStateFlagHasColors, index, buffer);
}

void GFXMeshInstance::SetLightMapVB(uint32_t index, GFXVertexBuffer* buffer)
{
    SetVB(aLightMapVBs, GFXVertexBuffer::kVertexFormatTexture, kStateFlagHasLightMapUVs, index, buffer);
}

GFXVertexBuffer* GFXMeshInstance::GetColorVB(uint32_t index) const
{
    return index < aColorVBs.GetCount() ? aColorVBs[index] : nullptr;
}

GFXVertexBuffer* GFXMeshInstance::GetLightMapVB(uint32_t index) const
{
    return index < aLightMapVBs.GetCount() ? aLightMapVBs[index] : nullptr;
}

// Releases the buffers and drops the slots and the flag together, so that the flag never outlives
// the buffers it stands for.
void GFXMeshInstance::ClearVBList(Array<GFXVertexBuffer*>& list, uint8_t heldFlag)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i])
            list[i]->Release();
    list.RemoveAll(true);
    iStateFlags &= ~heldFlag;
}

void GFXMeshInstance::ClearColorVBs()
{
    ClearVBList(aColorVBs, kStateFlagHasColors);
}

void GFXMeshInstance::ClearLightMapVBs()
{
    ClearVBList(aLightMapVBs, kStateFlagHasLightMapUVs);
}

// Rewrites a colour buffer in place: with clearColor the red, green and blue become 0 and the
// alpha stays; without it the alpha becomes 255 and the colour stays. Optimize uses this to
// neutralise the half that a material does not read.
void GFXMeshInstance::ChangeColors(uint32_t index, bool clearColor)
{
    GFXVertexBuffer* buffer = (iStateFlags & kStateFlagHasColors) ? GetColorVB(index) : nullptr;
    // An empty buffer is left out before the lock, as there is nothing in it to open or to change.
    if (!buffer || buffer->GetVertexCount() == 0 ||
        !buffer->Lock(GFXVertexBuffer::kLockModeReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return;
    // Colour elements are four bytes: red, green, blue, alpha.
    uint8_t* color = buffer->GetLockedData() + buffer->GetColorOffset();
    // The step is the buffer's stride and not four bytes, so the loop holds wherever the colour
    // lies within a vertex.
    for (uint32_t i = 0; i < buffer->GetVertexCount(); ++i, color += buffer->GetStride())
    {
        if (clearColor)
            color[0] = color[1] = color[2] = 0;
        else
            color[3] = 255;
    }
    buffer->Unlock();
}

void GFXMeshInstance::ClearColorVBColor(uint32_t index)
{
    ChangeColors(index, true);
}

void GFXMeshInstance::ClearColorVBAlpha(uint32_t index)
{
    ChangeColors(index, false);
}

void GFXMeshInstance::SetLightMapTexture(GFXTexture* texture)
{
    if (texture == pLightMapTexture)
        return;
    SwapReference(pLightMapTexture, texture);
    iStateFlags |= kStateFlagHasLightMapTexture;
}

// Materials are shared with the source by reference, while colour buffers are duplicated, because
// ChangeColors writes into them and would otherwise alter both instances. A null source answers
// false and changes nothing.
bool GFXMeshInstance::Copy(const GFXMeshInstance* source)
{
    if (!source)
        return false;
    iInstanceFlags = source->iInstanceFlags;
    iOpacity = source->iOpacity;
    // The mesh is taken over before the materials, because SetMaterial checks each index against
    // the current mesh's subset count.
    SetMesh(source->pMesh);
    // With equal counts the slots are overwritten one by one, which leaves slots that already hold
    // the same material untouched. With differing counts the old list goes first, so that no
    // surplus slots remain.
    if (aMaterials.GetCount() != source->aMaterials.GetCount())
        ClearMaterials();
    for (uint32_t i = 0; i < source->aMaterials.GetCount(); ++i)
        SetMaterial(i, source->aMaterials[i]);
    ClearColorVBs();
    for (uint32_t i = 0; i < source->aColorVBs.GetCount(); ++i)
    {
        const GFXVertexBuffer* from = source->aColorVBs[i];
        GFXVertexBuffer* copy = nullptr;
        // The empty slot is added before the copy is tried. A source slot that is empty or cannot
        // be copied then still takes its place, and the buffers after it keep their subset index.
        if (aColorVBs.Add(nullptr) == Array<GFXVertexBuffer*>::kInvalidIndex)
            break;
        if (!from || !GFXVertexBuffer::Create(from->GetVertexFormat(), from->GetUsage(), from->GetVertexCount(), &copy))
            continue;
        if (from->GetVertexCount() > 0 &&
            !copy->CopyRange(const_cast<GFXVertexBuffer*>(from), 0, 0, from->GetVertexCount()))
        {
            copy->Release();
            continue;
        }
        // The reference that came with the creation passes to the slot, so none is added or
        // released here.
        aColorVBs[i] = copy;
        iStateFlags |= kStateFlagHasColors;
    }
    return true;
}

// Reads a record whose layout depends on version. Each part is read only if the ones before it
// succeeded, because a failure leaves the position in the file unknown. The mesh comes before the
// lists that are checked against it.
bool GFXMeshInstance::Load(File& file, uint8_t version)
{
    if (version > 1)
    {
        file >> iInstanceFlags;
        if (version <= kLastVersionWithOldFlags)
            iInstanceFlags &= kInstanceFlagPointBillboard | kInstanceFlagAxisBillboard;
    }
    // The opacity is one byte from version 11 on, followed by two bytes that are read and dropped
    // in versions 11 to 13 and by one in version 14. Versions 9 and 10 store two floats, the
    // second of which is dropped. Older records have no opacity, and the current value stays.
    if (version > 10)
    {
        uint8_t ignored = 0;
        file >> iOpacity;
        if (version <= 14)
            file >> ignored;
        if (version <= 13)
            file >> ignored;
    }
    else if (version >= 9)
    {
        float opacity = 0.0f;
        float ignored = 0.0f;
        file >> opacity >> ignored;
        // Maps 0..1 to 0..255, cutting off the fraction: 0.5 gives 127.5 and is stored as 127.
        // Values outside the range are clamped first, as they would not fit the byte.
        iOpacity = opacity <= 0.0f ? 0 : (opacity >= 1.0f ? 255 : static_cast<uint8_t>(opacity * 255.0f));
    }
    bool loaded = !file.IsDamaged();
    if (loaded && version >= 5)
        loaded = LoadMesh(file);
    if (loaded && version >= 4)
        loaded = LoadMaterials(file);
    if (loaded)
        loaded = LoadColorVBs(file, version);
    if (loaded && version >= 23)
        loaded = LoadLightMapVBs(file);
    // The upgrade has to run before Optimize, which drops the colour buffers of materials that are
    // not pre-lighting receivers. In the other order the old baked colours would be lost before
    // their materials were marked.
    if (loaded && version <= kLastVersionBeforePreLighting)
    {
        UpgradePreLitMaterials();
        Optimize();
    }
    // The copies a device wanting one stream per draw reads exist before the first frame.
    const GFXDevice* device = GFXDevice::GetCurrentDevice();
    // Asking for each subset's buffer is enough to build it, since GetRuntimeInterleavedVB caches
    // what it makes; the result is not needed here.
    if (device && device->GetCaps().bInterleavedVertexStreams && pMesh)
        for (uint32_t i = 0; i < pMesh->GetSubsetCount(); ++i)
            GetRuntimeInterleavedVB(i);
    return loaded && !file.IsDamaged();
}

void GFXMeshInstance::UpgradePreLitMaterials()
{
    // Older records baked lighting into the colours without telling the material: a
    // material that shows non-black vertex colours becomes their pre-lighting receiver.
    for (uint32_t i = 0; i < aColorVBs.GetCount() && i < aMaterials.GetCount(); ++i)
    {
        GFXMaterial* material = aMaterials[i];
        // A material lit dynamically keeps its settings, even if the record holds colours for its
        // subset.
        if (!aColorVBs[i] || !material ||
            (material->GetMaterialFlags() & GFXMaterial::kFlagDynamicLightingReceiver))
            continue;
        bool hasColor = false;
        bool hasAlpha = false;
        aColorVBs[i]->AnalyzeColorValues(hasColor, hasAlpha);
        if (!hasColor)
            continue;
        material->SetPreLightingReceiver(true);
        material->SetPreLightingType(GFXMaterial::kPreLightingVertexColors);
        // The material is a shared resource that the change has made different from its stored
        // form, so it is marked as modified.
        material->AddFlags(Resource::kFlagModified);
    }
}

// Drops or neutralises per-vertex data that the materials do not read, so that it is neither
// stored nor merged for drawing. Without a mesh there are no subsets to judge by, and everything
// is kept.
void GFXMeshInstance::Optimize()
{
    if (!pMesh)
        return;
    const uint32_t subsetCount = pMesh->GetSubsetCount();
    for (uint32_t i = 0; i < subsetCount; ++i)
    {
        const GFXVertexBuffer* vb = pMesh->GetSubset(i)->GetVB();
        const GFXVertexBuffer* colors = (iStateFlags & kStateFlagHasColors) ? GetColorVB(i) : nullptr;
        const GFXMaterial* material = GetMaterial(i);
        // Decides per subset. Colours whose count differs from the mesh's vertices are dropped.
        // For a material not lit by them, they are dropped, or only blackened if the texture
        // effect reads their alpha. For a lit one they stay, with the alpha set to 255 if nothing
        // reads it.
        if (vb && colors && vb->GetVertexCount() != colors->GetVertexCount())
            SetColorVB(i, nullptr);
        else if (!IsVertexColorLit(material))
        {
            if (UsesVertexAlpha(material))
                ClearColorVBColor(i);
            else
                SetColorVB(i, nullptr);
        }
        else if (!UsesVertexAlpha(material))
            ClearColorVBAlpha(i);
        if (!IsLightMapLit(material))
            SetLightMapVB(i, nullptr);
    }
    // Tests only the slots the mesh can use: if just surplus slots still hold buffers, the whole
    // list goes. DropSlotsPastSubsets counts on this when it shortens the lists.
    if (!HoldsBufferBelow(aColorVBs, subsetCount))
        ClearColorVBs();
    if (!HoldsBufferBelow(aLightMapVBs, subsetCount))
    {
        ClearLightMapVBs();
        if (pLightMapTexture)
            SetLightMapTexture(nullptr);
    }
}

bool GFXMeshInstance::LoadMesh(File& file)
{
    if (!file.BeginReadSection())
    {
        // A section that failed to open is closed as well, here and in the other loaders, so that
        // each begin has its end.
        file.EndReadSection();
        return false;
    }
    String name;
    file.GetSecureString(name, file.GetBytesLeftInSection());
    file.EndReadSection();
    // A missing name or an unknown mesh is only logged. The section was read whole, so the rest of
    // the record can still be loaded, without a new mesh.
    if (name.IsEmpty())
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a mesh instance with empty mesh name");
        return true;
    }
    GFXMesh* mesh = static_cast<GFXMesh*>(GFXGetPackResource(Resource::kTypeMesh, name));
    if (!mesh)
    {
        Log::Warning(kLogCategoryLoadSave, "Trying to load a mesh instance with unknown mesh name");
        return true;
    }
    SetMesh(mesh);
    // SetMesh keeps its own reference, so the one obtained from the lookup is given back.
    mesh->Release();
    return true;
}

// Rebuilds the material list from the record. A slot with no entry, an empty name or an unknown
// material stays empty and does not stop the load; damage in the file does.
bool GFXMeshInstance::LoadMaterials(File& file)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    ClearMaterials();
    uint32_t count = 0;
    file >> count;
    // Every slot takes at least its one entry byte.
    bool loaded = count <= file.GetBytesLeftInSection();
    // An absurd count never enters this loop: a count of 1000000 with 40 bytes left in the section
    // has already failed the check.
    for (uint32_t i = 0; loaded && i < count; ++i)
    {
        uint8_t entry = kEntryNone;
        file >> entry;
        String name;
        if (entry != kEntryNone)
            file.GetSecureString(name, file.GetBytesLeftInSection());
        loaded = !file.IsDamaged();
        if (!loaded || entry == kEntryNone)
            continue;
        if (name.IsEmpty())
        {
            Log::Warning(kLogCategoryLoadSave, "Null material name, discarding it.");
            continue;
        }
        GFXMaterial* material = static_cast<GFXMaterial*>(GFXGetPackResource(Resource::kTypeMaterial, name));
        if (!material)
        {
            Log::WarningF(kLogCategoryLoadSave, "Invalid material '%s', discarding it.", name.GetBuffer());
            continue;
        }
        // SetMaterial adds the empty slots skipped so far and refuses an index past the mesh's
        // subsets. In both cases the reference from the lookup is still held here and must be
        // released.
        SetMaterial(i, material);
        material->Release();
    }
    // Trailing empty slots are kept, so that the stored count survives.
    while (loaded && aMaterials.GetCount() < count)
        if (aMaterials.Add(nullptr) == Array<GFXMaterial*>::kInvalidIndex)
            loaded = false;
    // Reached on failure too, so that the section is closed whatever the loop met.
    file.EndReadSection();
    return loaded;
}

// Records before version 4 hold the colour list directly, without a section around it; from
// version 4 on the same list is wrapped in one.
bool GFXMeshInstance::LoadColorVBs(File& file, uint8_t version)
{
    ClearColorVBs();
    if (version < 4)
        return LoadColorVBList(file);
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    const bool loaded = LoadColorVBList(file);
    file.EndReadSection();
    return loaded;
}

bool GFXMeshInstance::LoadColorVBList(File& file)
{
    uint32_t count = 0;
    file >> count;
    // Every slot takes at least its one entry byte.
    if (file.IsDamaged() || count > file.GetBytesLeftInSection())
        return false;
    const uint32_t subsetCount = pMesh ? pMesh->GetSubsetCount() : 0;
    // One slot is added per stored entry before its buffer is read, so slot i belongs to subset i
    // even when buffers in between are discarded.
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t entry = kEntryNone;
        file >> entry;
        if (file.IsDamaged() || aColorVBs.Add(nullptr) == Array<GFXVertexBuffer*>::kInvalidIndex)
            return false;
        iStateFlags |= kStateFlagHasColors;
        if (entry == kEntryNone)
            continue;
        GFXVertexBuffer* buffer = nullptr;
        const bool whole = LoadInstanceVB(file, buffer);
        if (!buffer)
        {
            Log::WarningF(kLogCategoryLoadSave, "Could not load mesh instance vertex colors (%s.msh)",
                          GetMeshName().GetBuffer());
            // Only a record that ran out of its bounds ends the load, as the start of the next
            // entry is then unknown. One that was merely unreadable costs its own slot.
            if (!whole)
                return false;
            continue;
        }
        // With a mesh, a buffer past its last subset is thrown away and its slot stays empty.
        // Without one there is nothing to compare with, so the buffer is kept as stored.
        if (pMesh && i >= subsetCount)
        {
            Log::WarningF(kLogCategoryLoadSave, "Invalid mesh instance vertex colors : discarded (%s.msh)",
                          GetMeshName().GetBuffer());
            buffer->Release();
            continue;
        }
        const GFXVertexBuffer* subsetVB = pMesh ? pMesh->GetSubset(i)->GetVB() : nullptr;
        // Colours are matched to vertices by position in the buffer, so a differing count is
        // brought to the subset's own, as when 90 stored colours meet 100 vertices. If the resize
        // fails, the slot stays empty.
        if (subsetVB && subsetVB->GetVertexCount() != buffer->GetVertexCount())
        {
            Log::WarningF(kLogCategoryLoadSave, "Invalid mesh instance vertex colors : fixed (%s.msh)",
                          GetMeshName().GetBuffer());
            if (!buffer->Resize(subsetVB->GetVertexCount()))
            {
                buffer->Release();
                continue;
            }
        }
        // The slot takes over the loaded reference if the format fits; a buffer of another format
        // is released, as SetVB would refuse it too.
        if (buffer->GetVertexFormat() == GFXVertexBuffer::kVertexFormatColor)
            aColorVBs[i] = buffer;
        else
            buffer->Release();
    }
    return true;
}

// Reads the lightmap coordinates slot by slot. Unlike the colour list, it ends at the first buffer
// that cannot be loaded and reports failure, and it does not compare vertex counts;
// FillInterleavedVB allows for a difference.
bool GFXMeshInstance::LoadLightMapVBs(File& file)
{
    ClearLightMapVBs();
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    uint32_t count = 0;
    file >> count;
    bool loaded = !file.IsDamaged() && count <= file.GetBytesLeftInSection();
    for (uint32_t i = 0; loaded && i < count; ++i)
    {
        uint8_t entry = kEntryNone;
        file >> entry;
        loaded = !file.IsDamaged() && aLightMapVBs.Add(nullptr) != Array<GFXVertexBuffer*>::kInvalidIndex;
        if (!loaded)
            break;
        iStateFlags |= kStateFlagHasLightMapUVs;
        if (entry == kEntryNone)
            continue;
        // A slot whose buffer fails to load stays empty, and the reading stops there.
        GFXVertexBuffer* buffer = nullptr;
        if (!LoadInstanceVB(file, buffer) || !buffer)
        {
            Log::Warning(kLogCategoryLoadSave, "Could not load mesh instance lightmap UVs.");
            if (buffer)
                buffer->Release();
            loaded = false;
            break;
        }
        if (buffer->GetVertexFormat() == GFXVertexBuffer::kVertexFormatTexture)
            aLightMapVBs[i] = buffer;
        else
            buffer->Release();
    }
    file.EndReadSection();
    return loaded;
}

// Writes the parts in the order Load reads them for a current version. It changes the instance
// first: unused buffers are dropped and the lists cut to the mesh's subsets, so that what is held
// afterwards matches what was stored.
bool GFXMeshInstance::Save(File& file)
{
    Optimize();
    file << iInstanceFlags << iOpacity;
    SaveMesh(file);
    DropSlotsPastSubsets();
    SaveMaterials(file);
    SaveVBList(file, aColorVBs, "Could not save mesh instance vertex colors.");
    SaveVBList(file, aLightMapVBs, "Could not save mesh instance lightmap UVs.");
    // The result comes from the file's own error state, which covers the writes of all the parts.
    return !file.HasWriteError();
}

void GFXMeshInstance::SaveMesh(File& file) const
{
    file.BeginWriteSection();
    file << GFXGetRecordName(pMesh);
    file.EndWriteSection();
}

// Shortens the three lists to the subset count, releasing from the end. In Save, Optimize has
// already removed a buffer list with nothing below that count, so one that still has slots keeps a
// buffer after the cut and its held flag stays right.
void GFXMeshInstance::DropSlotsPastSubsets()
{
    if (!pMesh)
        return;
    const uint32_t subsetCount = pMesh->GetSubsetCount();
    while (aMaterials.GetCount() > subsetCount)
    {
        const uint32_t last = aMaterials.GetCount() - 1;
        // The material leaves the list without SetMaterial, so it has to be counted out here while
        // the slot still holds it.
        CountShadowFlags(aMaterials[last], -1);
        SwapReference(aMaterials[last], static_cast<GFXMaterial*>(nullptr));
        aMaterials.RemoveAt(last, 1);
    }
    Array<GFXVertexBuffer*>* lists[] = {&aColorVBs, &aLightMapVBs};
    for (Array<GFXVertexBuffer*>* list : lists)
        while (list->GetCount() > subsetCount)
        {
            const uint32_t last = list->GetCount() - 1;
            if ((*list)[last])
                (*list)[last]->Release();
            list->RemoveAt(last, 1);
        }
}

// Writes the count, then one entry byte per slot, followed by the buffer if there is one. Empty
// slots are written too, since the position in the list is what ties a buffer to its subset.
bool GFXMeshInstance::SaveVBList(File& file, const Array<GFXVertexBuffer*>& list, const char* failure) const
{
    file.BeginWriteSection();
    file << list.GetCount();
    bool saved = true;
    for (uint32_t i = 0; saved && i < list.GetCount(); ++i)
    {
        if (!list[i])
        {
            file << kEntryNone;
            continue;
        }
        file << kEntryPresent;
        saved = list[i]->Save(file);
        if (!saved)
            Log::Warning(kLogCategoryLoadSave, failure);
    }
    file.EndWriteSection();
    return saved;
}

void GFXMeshInstance::SaveMaterials(File& file)
{
    file.BeginWriteSection();
    file << aMaterials.GetCount();
    for (uint32_t i = 0; i < aMaterials.GetCount(); ++i)
    {
        // A material with no record name cannot be found again by name, so its slot is stored as
        // empty, just like one without a material.
        String name = GFXGetRecordName(aMaterials[i]);
        if (name.IsEmpty())
        {
            file << kEntryNone;
            continue;
        }
        file << kEntryPresent << name;
    }
    file.EndWriteSection();
}

namespace
{

// Answers with empty caps when there is no device, so that callers need no check of their own. The
// stand-by object is static because a reference to it is returned.
const GFXDevice::Caps& GetDrawBufferCaps()
{
    static const GFXDevice::Caps kNoDevice = {};
    const GFXDevice* device = GFXDevice::GetCurrentDevice();
    return device ? device->GetCaps() : kNoDevice;
}

// The interleaved format for a subset's vertices: skinned or not, with a second texture
// coordinate set or not, with lightmap coordinates or not.
uint8_t ChooseInterleavedFormat(bool skinned, bool secondUVSet, bool lightMap, bool reversedLayouts)
{
    if (skinned)
    {
        if (secondUVSet && lightMap)
            return GFXVertexBuffer::kVertexFormatPositionNormalColorTexture3Skin;
        if (secondUVSet || lightMap)
            return GFXVertexBuffer::kVertexFormatPositionNormalColorTexture2Skin;
        return GFXVertexBuffer::kVertexFormatPositionNormalColorTextureSkin;
    }
    // The lightmap coordinates count as one more texture set. A subset with one set of its own and
    // a lightmap needs two, one with two sets and a lightmap needs three. The reversed layout is
    // chosen only for the unskinned format with a single set.
    if (secondUVSet && lightMap)
        return GFXVertexBuffer::kVertexFormatPositionNormalColorTexture3;
    if (secondUVSet || lightMap)
        return GFXVertexBuffer::kVertexFormatPositionNormalColorTexture2;
    return reversedLayouts ? GFXVertexBuffer::kVertexFormatTextureColorNormalPosition
                           : GFXVertexBuffer::kVertexFormatPositionNormalColorTexture;
}

// Copies size bytes at sourceOffset of each of count vertices into destinationOffset of
// the copy's vertices; nothing when either side lacks the element.
void CopyInterleavedElement(uint8_t* destination, uint8_t destinationStride, uint8_t destinationOffset,
                            const uint8_t* source, uint8_t sourceStride, uint8_t sourceOffset, uint32_t size,
                            uint32_t count)
{
    // Both sides must already be locked. The strides may differ, as each side is stepped by its
    // own.
    if (destinationOffset == GFXVertexBuffer::kNoElement || sourceOffset == GFXVertexBuffer::kNoElement)
        return;
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(destination + static_cast<size_t>(i) * destinationStride + destinationOffset,
                    source + static_cast<size_t>(i) * sourceStride + sourceOffset, size);
}

// Fills the copy from up to three separate buffers. The copy must be locked for writing before the
// call and is unlocked by the caller, while each source is opened and closed here. A source that
// cannot be opened is passed over, and its elements in the copy are not written.
void FillInterleavedVB(GFXVertexBuffer& copy, GFXVertexBuffer& source, bool secondUVSet, GFXVertexBuffer* colors,
                       GFXVertexBuffer* lightMap, bool exchangeRedBlue)
{
    uint8_t* to = copy.GetLockedData();
    const uint8_t stride = copy.GetStride();
    const uint32_t count = copy.GetVertexCount();
    if (source.Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        const uint8_t* from = source.GetLockedData();
        const uint8_t fromStride = source.GetStride();
        // Positions and normals are three floats, hence 12 bytes, and a texture coordinate pair is
        // two floats, hence 8. Joint indices, skin weights and colours take 4 bytes each.
        CopyInterleavedElement(to, stride, copy.GetPositionOffset(), from, fromStride, source.GetPositionOffset(), 12,
                               count);
        CopyInterleavedElement(to, stride, copy.GetNormalOffset(), from, fromStride, source.GetNormalOffset(), 12,
                               count);
        CopyInterleavedElement(to, stride, copy.GetTexCoord0Offset(), from, fromStride, source.GetTexCoord0Offset(), 8,
                               count);
        if (secondUVSet)
            CopyInterleavedElement(to, stride, copy.GetTexCoord1Offset(), from, fromStride,
                                   source.GetTexCoord1Offset(), 8, count);
        if (source.HasSkinData())
        {
            CopyInterleavedElement(to, stride, copy.GetJointIndicesOffset(), from, fromStride,
                                   source.GetJointIndicesOffset(), 4, count);
            CopyInterleavedElement(to, stride, copy.GetSkinWeightsOffset(), from, fromStride,
                                   source.GetSkinWeightsOffset(), 4, count);
        }
        source.Unlock();
    }
    // Colour and lightmap buffers are not held to the subset's length: only the
    // vertices both have are copied.
    if (colors && colors->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        // With 100 colours and 80 vertices, 80 are copied; with 60 colours, the last 20 vertices
        // get none. Reading or writing past the shorter buffer is avoided either way.
        const uint32_t shared = colors->GetVertexCount() < count ? colors->GetVertexCount() : count;
        CopyInterleavedElement(to, stride, copy.GetColorOffset(), colors->GetLockedData(), colors->GetStride(),
                               colors->GetColorOffset(), 4, shared);
        // The exchange is made in the copy, so the instance's own colours, which are saved and
        // edited, keep their red, green, blue order.
        if (exchangeRedBlue && copy.GetColorOffset() != GFXVertexBuffer::kNoElement)
            for (uint32_t i = 0; i < shared; ++i)
            {
                uint8_t* color = to + static_cast<size_t>(i) * stride + copy.GetColorOffset();
                const uint8_t red = color[0];
                color[0] = color[2];
                color[2] = red;
            }
        colors->Unlock();
    }
    if (lightMap && lightMap->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        // Lightmap coordinates go behind the subset's own sets: into set 2 if it has two,
        // otherwise into set 1. The copy records the choice. This must agree with the number of
        // sets ChooseInterleavedFormat allowed for.
        const uint8_t set = secondUVSet ? 2 : 1;
        const uint32_t shared = lightMap->GetVertexCount() < count ? lightMap->GetVertexCount() : count;
        copy.SetLightMapTexCoordSet(set);
        CopyInterleavedElement(to, stride, copy.GetTexCoordOffset(set), lightMap->GetLockedData(),
                               lightMap->GetStride(), lightMap->GetTexCoord0Offset(), 8, shared);
        lightMap->Unlock();
    }
}

} // namespace

// Gives the one buffer to draw a subset with. The mesh's own buffer serves when there is nothing
// to merge, and also when no copy can be built. The caller gets a borrowed pointer either way and
// must not release it.
GFXVertexBuffer* GFXMeshInstance::GetRuntimeInterleavedVB(uint32_t index)
{
    if (!pMesh || index >= pMesh->GetSubsetCount())
        return nullptr;
    GFXVertexBuffer* source = pMesh->GetSubset(index)->GetVB();
    if (!source)
        return nullptr;
    const bool colors = (iStateFlags & kStateFlagHasColors) && GetColorVB(index);
    const bool lightMap = (iStateFlags & kStateFlagHasLightMapTexture) && (iStateFlags & kStateFlagHasLightMapUVs) &&
                          GetLightMapVB(index);
    if (source->GetTexCoord1Offset() == GFXVertexBuffer::kNoElement && !colors && !lightMap)
        return source;
    // A copy is returned as it was built. Later changes to the colours or lightmap coordinates
    // show only after ClearRuntimeInterleavedVB or ClearRuntimeInterleavedVBs has dropped it.
    if (index < aRuntimeInterleavedVBs.GetCount() && aRuntimeInterleavedVBs[index])
        return aRuntimeInterleavedVBs[index];
    return BuildRuntimeInterleavedVB(index) ? aRuntimeInterleavedVBs[index] : source;
}

bool GFXMeshInstance::BuildRuntimeInterleavedVB(uint32_t index)
{
    if (!pMesh || index >= pMesh->GetSubsetCount())
        return false;
    GFXVertexBuffer* source = pMesh->GetSubset(index)->GetVB();
    if (!source)
        return false;
    while (aRuntimeInterleavedVBs.GetCount() <= index)
        if (aRuntimeInterleavedVBs.Add(nullptr) == Array<GFXVertexBuffer*>::kInvalidIndex)
            return false;
    // An existing copy is kept and counts as success; it has to be cleared first to be built anew.
    if (aRuntimeInterleavedVBs[index])
        return true;
    const GFXDevice::Caps& caps = GetDrawBufferCaps();
    GFXVertexBuffer* colors = (iStateFlags & kStateFlagHasColors) ? GetColorVB(index) : nullptr;
    // Without multitexturing a device cannot use further coordinate sets, so the lightmap and the
    // second set are both left out and the copy has a single one.
    GFXVertexBuffer* lightMap =
        (caps.bMultitexture && (iStateFlags & kStateFlagHasLightMapUVs)) ? GetLightMapVB(index) : nullptr;
    const bool secondUVSet = caps.bMultitexture && source->GetTexCoord1Offset() != GFXVertexBuffer::kNoElement;
    const uint8_t format =
        ChooseInterleavedFormat(source->HasSkinData(), secondUVSet, lightMap != nullptr, caps.bCompactStreamingLayout);
    GFXVertexBuffer* copy = nullptr;
    if (!GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, source->GetVertexCount(), &copy))
        return false;
    // The slot takes the reference from the creation before the copy is filled. A copy that cannot
    // be opened, such as one with no vertices, therefore stays cached and is not created again at
    // each call.
    aRuntimeInterleavedVBs[index] = copy;
    if (!copy->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return true;
    FillInterleavedVB(*copy, *source, secondUVSet, colors, lightMap, caps.bVertexColorsRedBlueExchanged);
    copy->Unlock();
    return true;
}

// Drops one cached copy but keeps its slot, so that the other copies stay at their index and the
// next request rebuilds this one.
void GFXMeshInstance::ClearRuntimeInterleavedVB(uint32_t index)
{
    if (index < aRuntimeInterleavedVBs.GetCount())
        SwapReference(aRuntimeInterleavedVBs[index], static_cast<GFXVertexBuffer*>(nullptr));
}

void GFXMeshInstance::ClearRuntimeInterleavedVBs()
{
    for (uint32_t i = 0; i < aRuntimeInterleavedVBs.GetCount(); ++i)
        if (aRuntimeInterleavedVBs[i])
            aRuntimeInterleavedVBs[i]->Release();
    aRuntimeInterleavedVBs.RemoveAll(true);
}

// Prepares a subset for drawing only its visible part: an index buffer owned by this instance and
// a culling tree owned by the mesh's subset. An instance with skinning data is refused. The slot
// is filled last, so a call that failed can be repeated.
bool GFXMeshInstance::CreateRuntimeDynamicIB(uint32_t index)
{
    if (!pMesh || index >= pMesh->GetSubsetCount() || (iStateFlags & kStateFlagHasSkinningData))
        return false;
    GFXMeshSubset* subset = pMesh->GetSubset(index);
    const GFXVertexBuffer* vb = subset->GetVB();
    if (!vb)
        return false;
    while (aRuntimeDynamicIBs.GetCount() <= index)
        if (aRuntimeDynamicIBs.Add(nullptr) == Array<GFXIndexBuffer*>::kInvalidIndex)
            return false;
    if (aRuntimeDynamicIBs[index])
        return true;
    if (vb->GetVertexCount() > kMaxDynamicIBVertices)
        return false;
    // The buffer must hold the whole subset, for the case that nothing is culled. A subset without
    // indices draws its vertices in order and so needs one index per vertex.
    const uint32_t count = subset->GetIB() ? subset->GetIB()->GetIndexCount() : vb->GetVertexCount();
    constexpr uint8_t kCullingTreeDepth = 32;
    // The tree belongs to the subset, so one built for another instance of the same mesh is used
    // again.
    if (!(subset->GetFlags() & GFXMeshSubset::kFlagHasCullingTree) && !subset->BuildCullingTree(kCullingTreeDepth))
        return false;
    GFXIndexBuffer* ib = nullptr;
    if (!GFXIndexBuffer::Create(2, GFXVertexBuffer::kUsageStreamed, count, &ib))
        return false;
    // Nothing is in use until an update has written the visible indices.
    ib->SetInUseCount(0);
    aRuntimeDynamicIBs[index] = ib;
    iStateFlags |= kStateFlagHasDynamicIBs;
    return true;
}

GFXIndexBuffer* GFXMeshInstance::GetRuntimeDynamicIB(uint32_t index) const
{
    return (iStateFlags & kStateFlagHasDynamicIBs) && index < aRuntimeDynamicIBs.GetCount()
               ? aRuntimeDynamicIBs[index]
               : nullptr;
}

// Lets the subset's culling tree rewrite this instance's index buffer for the given frustum. False
// when the index is out of range or the subset has no tree.
bool GFXMeshInstance::UpdateRuntimeDynamicIB(uint32_t index, const Frustum& frustum, const Matrix44* matrix)
{
    if (!pMesh || index >= pMesh->GetSubsetCount())
        return false;
    const GFXMeshSubset* subset = pMesh->GetSubset(index);
    if (!(subset->GetFlags() & GFXMeshSubset::kFlagHasCullingTree) || !subset->GetCullingTree())
        return false;
    return subset->GetCullingTree()->UpdateIB(GetRuntimeDynamicIB(index), frustum, matrix);
}

// A subset that fails does not keep the others from being updated; the result is false if at least
// one failed, and true when there is no buffer to update.
bool GFXMeshInstance::UpdateRuntimeDynamicIBs(const Frustum& frustum, const Matrix44* matrix)
{
    bool updated = true;
    for (uint32_t i = 0; i < aRuntimeDynamicIBs.GetCount(); ++i)
        if (aRuntimeDynamicIBs[i] && !UpdateRuntimeDynamicIB(i, frustum, matrix))
            updated = false;
    return updated;
}

// Empties the slot but keeps it, so GetRuntimeDynamicIB answers null for this subset and
// CreateRuntimeDynamicIB can fill it again.
void GFXMeshInstance::DestroyRuntimeDynamicIB(uint32_t index)
{
    if (index < aRuntimeDynamicIBs.GetCount())
        SwapReference(aRuntimeDynamicIBs[index], static_cast<GFXIndexBuffer*>(nullptr));
}

void GFXMeshInstance::DestroyRuntimeDynamicIBs()
{
    for (uint32_t i = 0; i < aRuntimeDynamicIBs.GetCount(); ++i)
        if (aRuntimeDynamicIBs[i])
            aRuntimeDynamicIBs[i]->Release();
    aRuntimeDynamicIBs.RemoveAll(true);
    // With the flag cleared, GetRuntimeDynamicIB answers null without looking at the list, until a
    // buffer is created again.
    iStateFlags &= ~kStateFlagHasDynamicIBs;
}

} // namespace Quarrion::EngineCore
