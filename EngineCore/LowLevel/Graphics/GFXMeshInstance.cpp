#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/ReferenceSwap.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXResourceFile.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

constexpr uint8_t kEntryNone = 0;
constexpr uint8_t kEntryPresent = 255;
constexpr uint32_t kVertexBufferRecordMarker = 0xFFFFFFFF;
// Records up to this version keep only the billboard bits of the instance flags.
constexpr uint8_t kLastVersionWithOldFlags = 32;

// Appends count bytes read from the file to target; false when the file holds fewer.
bool CopyBytes(File& file, uint32_t count, Buffer& target)
{
    if (count == 0)
        return true;
    if (count > file.GetBytesLeftInSection())
        return false;
    uint32_t start = target.GetDataSize();
    if (!target.AddData(count, nullptr))
        return false;
    file.ReadBuffer(target.GetData() + start, 1, count);
    return !file.IsDamaged();
}

template <typename T>
bool CopyValue(File& file, T& value, Buffer& target)
{
    if (!CopyBytes(file, sizeof(T), target))
        return false;
    std::memcpy(&value, target.GetData() + target.GetDataSize() - sizeof(T), sizeof(T));
    return true;
}

// Copies one stored list of vertex buffers (a u32 count, then per slot a none byte or
// a present byte and a vertex buffer record in either of its forms) into target.
bool CopyVertexBufferList(File& file, Buffer& target)
{
    uint32_t count = 0;
    if (!CopyValue(file, count, target) || count > file.GetBytesLeftInSection())
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t entry = kEntryNone;
        if (!CopyValue(file, entry, target))
            return false;
        if (entry == kEntryNone)
            continue;
        uint32_t vertexCount = 0;
        if (!CopyValue(file, vertexCount, target))
            return false;
        if (vertexCount == kVertexBufferRecordMarker)
        {
            uint8_t recordVersion = 0;
            if (!CopyValue(file, recordVersion, target) || !CopyValue(file, vertexCount, target))
                return false;
        }
        uint8_t stride = 0;
        uint8_t format = 0;
        if (!CopyValue(file, stride, target) || !CopyValue(file, format, target))
            return false;
        uint64_t size = static_cast<uint64_t>(vertexCount) * stride;
        if (size > file.GetBytesLeftInSection() || !CopyBytes(file, static_cast<uint32_t>(size), target))
            return false;
    }
    return true;
}

uint32_t GetStoredCount(const Buffer& part)
{
    uint32_t count = 0;
    if (part.GetDataSize() >= sizeof(count))
        std::memcpy(&count, part.GetData(), sizeof(count));
    return count;
}

void SaveStoredPart(File& file, const Buffer& part)
{
    file.BeginWriteSection();
    if (part.GetDataSize() == 0)
        file << static_cast<uint32_t>(0);
    else
        file.WriteBuffer(part.GetData(), 1, part.GetDataSize());
    file.EndWriteSection();
}

} // namespace

GFXMeshInstance::~GFXMeshInstance()
{
    ClearColorVBs();
    ClearMaterials();
    ClearLightMapVBs();
    SwapReference(pMesh, static_cast<GFXMesh*>(nullptr));
    SwapReference(pLightMapTexture, static_cast<GFXTexture*>(nullptr));
    SetupSkinningData();
}

void GFXMeshInstance::SetMesh(GFXMesh* mesh)
{
    if (mesh == pMesh)
        return;
    SwapReference(pMesh, mesh);
    SetupSkinningData();
}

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
    if (pSkinningData)
        iStateFlags |= kStateFlagHasSkinningData;
    else
        iStateFlags &= ~kStateFlagHasSkinningData;
    return true;
}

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
    while (aMaterials.GetCount() <= index)
        if (aMaterials.Add(nullptr) == Array<GFXMaterial*>::kInvalidIndex)
            return;
    GFXMaterial*& slot = aMaterials[index];
    if (slot == material)
        return;
    CountShadowFlags(slot, -1);
    CountShadowFlags(material, 1);
    SwapReference(slot, material);
}

GFXMaterial* GFXMeshInstance::GetMaterial(uint32_t index) const
{
    return index < aMaterials.GetCount() ? aMaterials[index] : nullptr;
}

void GFXMeshInstance::ClearMaterials()
{
    for (uint32_t i = 0; i < aMaterials.GetCount(); ++i)
        if (aMaterials[i])
            aMaterials[i]->Release();
    aMaterials.RemoveAll(true);
    iShadowCasterCount = 0;
    iShadowReceiverCount = 0;
}

void GFXMeshInstance::RebuildDynShadowProperties()
{
    iShadowCasterCount = 0;
    iShadowReceiverCount = 0;
    for (uint32_t i = 0; i < aMaterials.GetCount(); ++i)
        CountShadowFlags(aMaterials[i], 1);
}

void GFXMeshInstance::ClearColorVBs()
{
    oColorVBs.SetDataSize(0);
    oColorVBs.FreeExtra();
    iStateFlags &= ~kStateFlagHasColors;
}

void GFXMeshInstance::ClearLightMapVBs()
{
    oLightMapVBs.SetDataSize(0);
    oLightMapVBs.FreeExtra();
    iStateFlags &= ~kStateFlagHasLightMapUVs;
}

bool GFXMeshInstance::HasLightMapVB(uint32_t subset) const
{
    // Walks the stored slots (a u32 count, then per slot a none byte, or a present byte
    // and a vertex buffer record) up to the subset's.
    const uint8_t* data = oLightMapVBs.GetData();
    const uint32_t size = oLightMapVBs.GetDataSize();
    uint32_t at = 0;
    auto read = [&](void* value, uint32_t bytes) {
        if (bytes > size - at)
            return false;
        std::memcpy(value, data + at, bytes);
        at += bytes;
        return true;
    };
    uint32_t count = 0;
    if (size == 0 || !read(&count, sizeof(count)) || subset >= count)
        return false;
    for (uint32_t i = 0;; ++i)
    {
        uint8_t entry = kEntryNone;
        if (!read(&entry, 1))
            return false;
        if (i == subset)
            return entry != kEntryNone;
        if (entry == kEntryNone)
            continue;
        uint32_t vertexCount = 0;
        uint8_t recordVersion = 0, stride = 0, format = 0;
        if (!read(&vertexCount, 4) ||
            (vertexCount == kVertexBufferRecordMarker && (!read(&recordVersion, 1) || !read(&vertexCount, 4))) ||
            !read(&stride, 1) || !read(&format, 1))
            return false;
        const uint64_t skipped = static_cast<uint64_t>(vertexCount) * stride;
        if (skipped > size - at)
            return false;
        at += static_cast<uint32_t>(skipped);
    }
}

void GFXMeshInstance::SetLightMapTexture(GFXTexture* texture)
{
    if (texture == pLightMapTexture)
        return;
    SwapReference(pLightMapTexture, texture);
    iStateFlags |= kStateFlagHasLightMapTexture;
}

void GFXMeshInstance::UpdateStoredPartFlags()
{
    iStateFlags &= ~(kStateFlagHasColors | kStateFlagHasLightMapUVs);
    if (GetStoredCount(oColorVBs) > 0)
        iStateFlags |= kStateFlagHasColors;
    if (GetStoredCount(oLightMapVBs) > 0)
        iStateFlags |= kStateFlagHasLightMapUVs;
}

bool GFXMeshInstance::Copy(const GFXMeshInstance* source)
{
    if (!source)
        return false;
    iInstanceFlags = source->iInstanceFlags;
    iOpacity = source->iOpacity;
    SetMesh(source->pMesh);
    if (aMaterials.GetCount() != source->aMaterials.GetCount())
        ClearMaterials();
    for (uint32_t i = 0; i < source->aMaterials.GetCount(); ++i)
        SetMaterial(i, source->aMaterials[i]);
    oColorVBs = source->oColorVBs;
    UpdateStoredPartFlags();
    return true;
}

bool GFXMeshInstance::Load(File& file, uint8_t version)
{
    if (version > 1)
    {
        file >> iInstanceFlags;
        if (version <= kLastVersionWithOldFlags)
            iInstanceFlags &= kInstanceFlagPointBillboard | kInstanceFlagAxisBillboard;
    }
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
    UpdateStoredPartFlags();
    return loaded && !file.IsDamaged();
}

bool GFXMeshInstance::LoadMesh(File& file)
{
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    String name;
    file.GetSecureString(name, file.GetBytesLeftInSection());
    file.EndReadSection();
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
    mesh->Release();
    return true;
}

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
        SetMaterial(i, material);
        material->Release();
    }
    // Trailing empty slots are kept, so that the stored count survives.
    while (loaded && aMaterials.GetCount() < count)
        if (aMaterials.Add(nullptr) == Array<GFXMaterial*>::kInvalidIndex)
            loaded = false;
    file.EndReadSection();
    return loaded;
}

bool GFXMeshInstance::LoadColorVBs(File& file, uint8_t version)
{
    ClearColorVBs();
    if (version < 4)
        return CopyVertexBufferList(file, oColorVBs);
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    bool loaded = CopyBytes(file, file.GetBytesLeftInSection(), oColorVBs);
    file.EndReadSection();
    return loaded;
}

bool GFXMeshInstance::LoadLightMapVBs(File& file)
{
    ClearLightMapVBs();
    if (!file.BeginReadSection())
    {
        file.EndReadSection();
        return false;
    }
    bool loaded = CopyBytes(file, file.GetBytesLeftInSection(), oLightMapVBs);
    file.EndReadSection();
    return loaded;
}

bool GFXMeshInstance::Save(File& file)
{
    file << iInstanceFlags << iOpacity;
    SaveMesh(file);
    SaveMaterials(file);
    SaveStoredPart(file, oColorVBs);
    SaveStoredPart(file, oLightMapVBs);
    return !file.HasWriteError();
}

void GFXMeshInstance::SaveMesh(File& file) const
{
    file.BeginWriteSection();
    file << GFXGetRecordName(pMesh);
    file.EndWriteSection();
}

void GFXMeshInstance::SaveMaterials(File& file)
{
    if (pMesh)
        while (aMaterials.GetCount() > pMesh->GetSubsetCount())
        {
            uint32_t last = aMaterials.GetCount() - 1;
            SetMaterial(last, nullptr);
            aMaterials.RemoveAt(last, 1);
        }
    file.BeginWriteSection();
    file << aMaterials.GetCount();
    for (uint32_t i = 0; i < aMaterials.GetCount(); ++i)
    {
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

} // namespace Quarrion::EngineCore
