/*
 * Writes the scene's editing settings and layer list to a stream and reads them back. The format
 * carries no field names or sizes, so the read order in Load must mirror the write order in Save
 * exactly. A version byte comes first, and each later group of fields is read only when the
 * version is high enough; otherwise the members keep the values they had before the call. Layers
 * are stored as records holding object IDs, which Load turns back into objects through the scene,
 * so the scene's objects must exist before it runs.
 */
#include "EngineCore/EditionLevel/SceneEditionManager.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::EngineCore
{

namespace
{
// Save writes this version. A new field needs a higher number here and its own first-format
// constant, so that Load can skip the field in older data.
constexpr uint8_t kSceneEditionFormat = 8;
constexpr uint8_t kSceneEditionFirstFormatWithGrid = 1;
constexpr uint8_t kSceneEditionFirstFormatWithPrelighting = 2;
constexpr uint8_t kSceneEditionFirstFormatWithLightmapOffset = 3;
constexpr uint8_t kSceneEditionFirstFormatWithOcclusionAmount = 4;
constexpr uint8_t kSceneEditionFirstFormatWithLayers = 5;
constexpr uint8_t kSceneEditionFirstFormatWithTerrainOcclusion = 7;
constexpr uint8_t kSceneEditionFirstFormatWithBackfaceFlag = 8;
// A layer record with an empty name and no object: name count, colour, flags, count.
constexpr uint32_t kSceneEditionEmptyLayerRecordSize = 16;

// Bools travel as one byte, and any nonzero value reads as true.
bool ReadSceneEditionBool(File& file, bool& value)
{
    uint8_t byte = 0;
    file >> byte;
    value = byte != 0;
    return !file.IsDamaged();
}
} // namespace

bool SceneEditionManager::Save(File& file) const
{
    // The mesh face filter is not kept across a save: it is stored as the filter that accepts
    // everything.
    const uint32_t filter = eSelectionFilter == kSelectionFilterMeshFaces ? kSelectionFilterAll : eSelectionFilter;
    file << kSceneEditionFormat << filter << iDisplayFilter;
    file << iGridCellCount << fGridCellSize;
    file << fPrelightingClipDistance << oPrelightingSkylightColor;
    file << static_cast<uint8_t>(bPrelightingUseAmbientOcclusion) << iPrelightingAmbientOcclusionQuality;
    file << fPrelightingAmbientOcclusionSurfaceOffset << fPrelightingAmbientOcclusionDistance;
    file << static_cast<uint8_t>(bPrelightingAmbientOcclusionUseDistanceAttenuation) << iPrelightingLightmapResolution
         << iPrelightingLightmapCompression << iPrelightingLightmapSubsampling
         << static_cast<uint8_t>(bPrelightingLightmapUseQuantizer) << iPrelightingLightmapQuantizerDecimals
         << static_cast<uint8_t>(bPrelightingLightmapUseBlur);
    file << fPrelightingLightmapSurfaceOffset << fPrelightingAmbientOcclusionAmount;
    file << fTerrainPrelightingAmbientOcclusionAmount << fTerrainPrelightingAmbientOcclusionDistance;
    // Load reads these two as 16-bit values, so both must keep that width here.
    file << iDefaultLayer << GetLayerCount();
    for (const Layer& layer : aLayers)
    {
        file << layer.sName << layer.oColor << layer.iFlags << layer.aObjects.GetCount();
        for (const Object* object : layer.aObjects)
            file << (object ? object->GetID() : 0u);
    }
    // Written after the layers, not beside the other prelighting values, because version 7 data
    // ends with the layers and its field order has to stay readable.
    file << static_cast<uint8_t>(bPrelightingUseBackfaceRayCasting);
    return true;
}

// Returns true on every path, including damaged or partly read data; trouble in the layers shows
// only in the log. A damaged header leaves the manager untouched.
bool SceneEditionManager::Load(File& file)
{
    uint8_t version = 0;
    uint32_t selectionFilter = 0;
    uint32_t displayFilter = 0;
    file >> version >> selectionFilter >> displayFilter;
    if (file.IsDamaged())
        return true;
    eSelectionFilter = static_cast<SelectionFilter>(selectionFilter);
    // The bottom left axis is switched on after every load, whatever the saved filter says.
    iDisplayFilter = displayFilter | kDisplayFilterBottomLeftAxis;
    // Data from a newer format is read as version 8, which works as long as newer fields are only
    // added at the end.
    if (version > kSceneEditionFormat)
        version = kSceneEditionFormat;
    if (version < kSceneEditionFirstFormatWithGrid)
        return true;
    file >> iGridCellCount >> fGridCellSize;
    if (version < kSceneEditionFirstFormatWithPrelighting)
        return true;
    file >> fPrelightingClipDistance >> oPrelightingSkylightColor;
    ReadSceneEditionBool(file, bPrelightingUseAmbientOcclusion);
    file >> iPrelightingAmbientOcclusionQuality >> fPrelightingAmbientOcclusionSurfaceOffset >>
        fPrelightingAmbientOcclusionDistance;
    ReadSceneEditionBool(file, bPrelightingAmbientOcclusionUseDistanceAttenuation);
    file >> iPrelightingLightmapResolution >> iPrelightingLightmapCompression >> iPrelightingLightmapSubsampling;
    ReadSceneEditionBool(file, bPrelightingLightmapUseQuantizer);
    file >> iPrelightingLightmapQuantizerDecimals;
    ReadSceneEditionBool(file, bPrelightingLightmapUseBlur);
    if (version < kSceneEditionFirstFormatWithLightmapOffset)
        return true;
    file >> fPrelightingLightmapSurfaceOffset;
    if (version < kSceneEditionFirstFormatWithOcclusionAmount)
        return true;
    file >> fPrelightingAmbientOcclusionAmount;
    // Versions 5 and 6 have no terrain occlusion values but do have the layers.
    if (version >= kSceneEditionFirstFormatWithTerrainOcclusion)
        file >> fTerrainPrelightingAmbientOcclusionAmount >> fTerrainPrelightingAmbientOcclusionDistance;
    if (version < kSceneEditionFirstFormatWithLayers)
        return true;
    uint16_t defaultLayer = 0;
    uint16_t layerCount = 0;
    file >> defaultLayer >> layerCount;
    if (file.IsDamaged())
        return true;
    iDefaultLayer = defaultLayer;
    for (uint32_t i = 0; i < layerCount; ++i)
    {
        unsigned short index = 0;
        // Record 0 fills layer 0, which the list must already hold, while each later record
        // appends a layer and takes the index AddLayer gives it. The size test runs first, so no
        // layer is appended for a record that cannot fit.
        if (file.GetBytesLeftInSection() < kSceneEditionEmptyLayerRecordSize || (i > 0 && !AddLayer(index)))
        {
            Log::WarningF(kLogCategoryLoadSave, "Scene edition data : layer %u of %u cannot be read", i, layerCount);
            break;
        }
        if (!LoadLayerRecord(file, index))
        {
            Log::WarningF(kLogCategoryLoadSave, "Scene edition data : layer %u of %u cannot be read", i, layerCount);
            break;
        }
    }
    // The default layer receives the objects of removed layers: it must exist.
    if (iDefaultLayer >= aLayers.GetCount())
    {
        // Happens when reading stopped early or the saved index was too high: a default of 3 with
        // only 2 layers read becomes 0.
        Log::WarningF(kLogCategoryLoadSave, "Scene edition data : default layer %u of %u layers set to 0",
                      unsigned(iDefaultLayer), unsigned(aLayers.GetCount()));
        iDefaultLayer = 0;
    }
    if (version >= kSceneEditionFirstFormatWithBackfaceFlag)
        ReadSceneEditionBool(file, bPrelightingUseBackfaceRayCasting);
    return true;
}

// Fills an existing layer from one record. Name, colour and flags are set before the object count
// is checked, so a record with an impossible count still leaves those three in place, with no
// objects added.
bool SceneEditionManager::LoadLayerRecord(File& file, uint16_t index)
{
    String name;
    GFXColor color;
    uint32_t flags = 0;
    uint32_t objectCount = 0;
    file >> name >> color >> flags >> objectCount;
    if (file.IsDamaged())
        return false;
    Layer& layer = aLayers[index];
    layer.sName = name;
    layer.oColor = ApplyLayerColorRule(color);
    layer.iFlags = flags;
    // Every ID must be there before the IDs drive the loop.
    if (objectCount > file.GetBytesLeftInSection() / 4)
        return false;
    for (uint32_t i = 0; i < objectCount; ++i)
    {
        uint32_t id = 0;
        file >> id;
        // An ID that finds no object is skipped without failing the record. SetObjectLayer also
        // takes the object off its former layer, and an ID listed twice adds the object once.
        if (Object* object = pScene ? pScene->GetObject(id) : nullptr)
            SetObjectLayer(object, index);
    }
    return true;
}

} // namespace Quarrion::EngineCore
