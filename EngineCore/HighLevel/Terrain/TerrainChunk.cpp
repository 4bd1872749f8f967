// The chunk record, newest form first (data block versions before 18 have no light
// texture name; before 30 each anchor stores its scale in a byte of its own, which
// replaces the alpha of the colour that follows):
//   u32 flags, Vector3 object position, Vector3 box minimum and maximum, the geometry
//   map record, String albedo, normal and light texture names, u32 vegetation entry
//   count, per entry u32 layer index and u32 anchor count, per anchor Vector3
//   position, 9 x i8 axes (X, Y, then Z) and GFXColor colour.
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace Quarrion::EngineCore
{

namespace
{
constexpr uint8_t kChunkLightTextureVersion = 18;
constexpr uint8_t kChunkWholeColorVersion = 30;
constexpr float kChunkSortCosine = 0.9f;
constexpr float kChunkNearMoveSquared = 0.0001f;
// Layer index and anchor count.
constexpr uint32_t kChunkEntryBytes = 8;
// Position, axes and colour; before version 30 the scale byte too.
constexpr uint32_t kChunkAnchorBytes = 12 + 9 + 4;
} // namespace

TerrainChunk::~TerrainChunk()
{
    SetObject(nullptr);
    hVegetationInfos.RemoveAll(true);
    hMaterialInfos.RemoveAll(true);
}

void TerrainChunk::SetObject(Object* object)
{
    if (object == pObject)
        return;
    if (object)
        object->AddRef();
    if (pObject)
        pObject->Release();
    pObject = object;
}

Vector3 TerrainChunk::ComputeObjectPosition() const
{
    if (!pObject)
        return Vector3();
    const Transform& transform = pObject->GetTransform();
    if ((transform.GetFlags() & Transform::kInheritTranslation) && (transform.GetFlags() & Transform::kHasParent))
        return transform.ComputeGlobalTranslation();
    return transform.GetTranslation();
}

void TerrainChunk::SetMesh(GFXMesh* mesh)
{
    ObjectShapeAttributes* shape = pObject ? pObject->GetShapeAttributes() : nullptr;
    if (!shape || !shape->CreateMeshInstance(mesh))
        return;
    ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
    Resource* resource = factory ? factory->CreateTemporaryResource(Resource::kTypeMaterial) : nullptr;
    GFXMaterial* material = resource && resource->GetType() == Resource::kTypeMaterial
                                ? static_cast<GFXMaterial*>(resource)
                                : nullptr;
    if (material)
    {
        material->SetDynLightingShadowCaster(true);
        material->SetDynLightingShadowReceiver(true);
    }
    pObject->Update(true);
    if (material && shape->GetMeshInstance())
        shape->GetMeshInstance()->SetMaterial(0, material);
    // The slot holds its own reference; the creation reference goes.
    if (resource)
        resource->Release();
}

int TerrainChunk::VegetationAnchorSortFunc(const void* first, const void* second)
{
    const float a = static_cast<const EntityAnchor*>(first)->fSortKey;
    const float b = static_cast<const EntityAnchor*>(second)->fSortKey;
    if (a > b)
        return -1;
    if (a < b)
        return 1;
    return 0;
}

void TerrainChunk::UpdateVegetationLayer(const Vector3& camera, uint32_t entry)
{
    if (!pObject || entry >= hVegetationInfos.GetCount())
        return;
    const Vector3 position = ComputeObjectPosition();
    VegetationInfos& infos = *hVegetationInfos.GetAt(entry);
    const Vector3& last = infos.vLastSortPosition;
    if (!(camera.x == 0.0f && camera.y == 0.0f && camera.z == 0.0f))
    {
        // Both distances are horizontal: the camera's height does not count.
        const float dx = oBoundingBox.min.x - oBoundingBox.max.x, dz = oBoundingBox.min.z - oBoundingBox.max.z;
        const float diagonal = dx * dx + dz * dz;
        const float cx = camera.x - position.x, cz = camera.z - position.z;
        const float distance = cx * cx + cz * cz;
        const float mx = camera.x - last.x, mz = camera.z - last.z;
        const float moved = mx * mx + mz * mz;
        if (diagonal <= distance)
        {
            const Vector3 now = Vector3(cx, 0.0f, cz).Normalize();
            const Vector3 before = Vector3(last.x - position.x, 0.0f, last.z - position.z).Normalize();
            if (now.Dot(before) >= kChunkSortCosine && moved <= diagonal)
                return;
        }
        else if (moved <= kChunkNearMoveSquared)
            return;
    }
    for (EntityAnchor& anchor : infos.aAnchors)
        anchor.fSortKey = (camera - (position + anchor.vPosition)).GetSquaredLength();
    if (infos.aAnchors.GetCount() > 1)
        std::qsort(infos.aAnchors.GetItems(), infos.aAnchors.GetCount(), sizeof(EntityAnchor),
                   &VegetationAnchorSortFunc);
    infos.vLastSortPosition = camera;
}

bool TerrainChunk::Save(File& file)
{
    Kernel::GetInstance()->RefreshEditorUI();
    file << iFlags << ComputeObjectPosition() << oBoundingBox.min << oBoundingBox.max;
    oGeometryMap.Save(file);
    file << sAlbedoTextureName << sNormalTextureName << sLightTextureName;
    file << hVegetationInfos.GetCount();
    for (uint32_t e = 0; e < hVegetationInfos.GetCount(); ++e)
    {
        const VegetationInfos& infos = *hVegetationInfos.GetAt(e);
        file << *hVegetationInfos.GetKeyAt(e) << infos.aAnchors.GetCount();
        for (const EntityAnchor& anchor : infos.aAnchors)
        {
            file << anchor.vPosition;
            file.WriteBuffer(anchor.aAxes, 1, 9);
            file << anchor.oColor;
        }
    }
    return !file.HasWriteError();
}

bool TerrainChunk::Load(File& file, uint8_t version)
{
    uint32_t flags = 0;
    Vector3 position;
    file >> flags >> position >> oBoundingBox.min >> oBoundingBox.max;
    if (file.IsDamaged())
        return false;
    iFlags = flags & ~uint32_t(kFlagAllModified);
    if (pObject)
        pObject->GetTransform().SetTranslation(position, Transform::kGlobalSpace);
    if (!oGeometryMap.Load(file))
        return false;
    file >> sAlbedoTextureName >> sNormalTextureName;
    if (version >= kChunkLightTextureVersion)
        file >> sLightTextureName;
    return LoadVegetationEntries(file, version) && !file.IsDamaged();
}

bool TerrainChunk::LoadVegetationEntries(File& file, uint8_t version)
{
    const bool separateScale = version < kChunkWholeColorVersion;
    const uint32_t anchorBytes = kChunkAnchorBytes + (separateScale ? 1u : 0u);
    uint32_t entryCount = 0;
    file >> entryCount;
    if (file.IsDamaged() || entryCount > file.GetBytesLeftInSection() / kChunkEntryBytes)
    {
        Log::Warning(kLogCategoryLoadSave, "Terrain chunk record is truncated.");
        return false;
    }
    // The entries are read in file order, then sorted once by layer index (a stable
    // sort keeps a repeated layer's anchors in file order): inserting each into the
    // sorted table as it comes would move the table's tail once per entry.
    struct ReadEntry
    {
        uint32_t iLayer;
        uint32_t iFirstAnchor;
        uint32_t iAnchorCount;
    };
    std::vector<ReadEntry> entries;
    std::vector<EntityAnchor> anchors;
    bool read = true;
    for (uint32_t e = 0; e < entryCount; ++e)
    {
        uint32_t layer = 0, anchorCount = 0;
        file >> layer >> anchorCount;
        if (file.IsDamaged() || anchorCount > file.GetBytesLeftInSection() / anchorBytes)
        {
            Log::Warning(kLogCategoryLoadSave, "Terrain chunk record is truncated.");
            read = false;
            break;
        }
        entries.push_back({layer, uint32_t(anchors.size()), anchorCount});
        for (uint32_t a = 0; a < anchorCount; ++a)
        {
            EntityAnchor anchor;
            file >> anchor.vPosition;
            file.ReadBuffer(anchor.aAxes, 1, 9);
            uint8_t scale = 0;
            if (separateScale)
                file >> scale;
            file >> anchor.oColor;
            if (separateScale)
                anchor.oColor.SetRGBA((anchor.oColor.GetRGBA() & 0xFFFFFF00u) | scale);
            anchors.push_back(anchor);
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ReadEntry& a, const ReadEntry& b) { return a.iLayer < b.iLayer; });
    // In ascending order each new layer lands after the table's last key. A repeated
    // layer index appends its anchors to the entry already there: the anchors of all
    // the entries naming one layer are counted first, so its list grows once.
    for (size_t first = 0; first < entries.size();)
    {
        const uint32_t layer = entries[first].iLayer;
        size_t last = first;
        // At most the anchors read, which the record's bytes bound.
        uint32_t total = 0;
        for (; last < entries.size() && entries[last].iLayer == layer; ++last)
            total += entries[last].iAnchorCount;
        hVegetationInfos.AddEmpty(layer);
        VegetationInfos* infos = hVegetationInfos.Get(layer);
        if (!infos || (total != 0 && !infos->aAnchors.Grow(total)))
        {
            Log::Error(kLogCategoryLoadSave, "Not enough memory to load terrain vegetation anchors.");
            return false;
        }
        for (; first < last; ++first)
            for (uint32_t a = 0; a < entries[first].iAnchorCount; ++a)
                infos->aAnchors.Add(anchors[entries[first].iFirstAnchor + a]);
    }
    return read;
}

} // namespace Quarrion::EngineCore
