// The terrain data block of a scene file, newest form (version 36) first:
//   u8 version, then six File sections: chunks (Vector3 box minimum and maximum, u16
//   chunk count, u16 grid width and height, u8 chunk size, u16 chunk texture size and
//   the chunk records), geometry modifiers, material colours and layers, vegetation
//   layers, road layers and the chunk tree record; then the u32 terrain flags.
// Older blocks lack what their version did not have yet: the chunks header before 11
// (a u16 count only), the chunk size before 31 and the chunk texture size before 34;
// a modifier's extra byte before 19, softness before 14, resources before 10 and masks
// before 13; the material colours before 4 and the emissive one before 26; the road
// section before 32; the tree section before 12 (the tree is built from the chunks);
// the flags before 17.
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstddef>
#include <type_traits>

namespace Quarrion::EngineCore
{

namespace
{
// Save writes this number in front of the block, and the loaders compare it with the constants
// below to decide which fields to read. A change to the layout needs a higher number and a test on
// the reading side.
constexpr uint8_t kTerrainDataVersion = 36;
constexpr uint8_t kTerrainChunksHeaderVersion = 11;
constexpr uint8_t kTerrainChunkSizeVersion = 31;
constexpr uint8_t kTerrainChunkTextureSizeVersion = 34;
constexpr uint8_t kTerrainModifierResourcesVersion = 10;
constexpr uint8_t kTerrainTreeVersion = 12;
constexpr uint8_t kTerrainModifierMasksVersion = 13;
constexpr uint8_t kTerrainModifierSoftnessVersion = 14;
constexpr uint8_t kTerrainFlagsVersion = 17;
constexpr uint8_t kTerrainModifierExtraVersion = 19;
// Unlike its neighbours, this names the last version a rule applies to, so it is tested with <=
// and not with >=.
constexpr uint8_t kTerrainForcedLightingLastVersion = 21;
constexpr uint8_t kTerrainMaterialColorsVersion = 4;
constexpr uint8_t kTerrainEmissiveVersion = 26;
constexpr uint8_t kTerrainRoadsVersion = 32;
// Counts and chunk indices are stored as u16, so this is the largest value that survives; 65536
// would be written as 0.
constexpr uint32_t kTerrainMaxStoredCount = 0xFFFF;
// The least a chunk record can hold: flags, position, box, a geometry map record, two
// names and the vegetation entry count.
constexpr uint32_t kTerrainChunkMinimumBytes = 4 + 12 + 24 + 1 + 8 + 4;
// Type, operator, amount, twelve floats and the affected chunk count.
constexpr uint32_t kTerrainModifierMinimumBytes = 1 + 1 + 4 + 48 + 2;
// Every layer record holds at least its flags and two or more fields of four bytes.
constexpr uint32_t kTerrainLayerMinimumBytes = 16;

// Checks a count just read against the bytes left, before memory is reserved or records are read
// for it. 1000 modifiers of at least 56 bytes need 56000 bytes in the section. The product is
// formed in 64 bits so that it cannot wrap.
bool IsTerrainCountInSection(File& file, uint32_t count, uint32_t bytesEach, const char* what)
{
    if (!file.IsDamaged() && uint64_t(count) * bytesEach <= file.GetBytesLeftInSection())
        return true;
    Log::WarningF(kLogCategoryLoadSave, "Terrain %s section is truncated.", what);
    return false;
}

// Both the number of indices and each index have to fit a u16. An index of 70000 would be stored
// as 4464 and so point at another chunk.
bool AreTerrainIndicesStorable(const Array<uint32_t, kMemoryCategoryTerrain>& indices)
{
    if (indices.GetCount() > kTerrainMaxStoredCount)
        return false;
    for (uint32_t index : indices)
        if (index > kTerrainMaxStoredCount)
            return false;
    return true;
}

// Opens a read section; false, with the section closed again, when it cannot be read.
bool BeginTerrainReadSection(File& file)
{
    if (file.BeginReadSection())
        return true;
    file.EndReadSection();
    Log::Warning(kLogCategoryLoadSave, "Terrain data block section cannot be read.");
    return false;
}

// A slot is a type byte, followed by a name only when there is a resource. Type 0 stands for an
// empty slot, so a stored resource must never have that type.
void SaveTerrainResourceSlot(File& file, const Resource* resource)
{
    if (!resource)
    {
        file << uint8_t(0);
        return;
    }
    file << uint8_t(resource->GetType()) << resource->GetNameForSave();
}

// Answers a reference the caller has to release, or null for an empty slot, a damaged file or a
// missing factory.
Resource* LoadTerrainResourceSlot(File& file)
{
    // Starting at 0 lets a read that delivers nothing count as an empty slot.
    uint8_t type = 0;
    file >> type;
    if (type == 0 || file.IsDamaged())
        return nullptr;
    String name;
    file >> name;
    // The name is read before the factory is looked up, so the file moves past the slot even when
    // no resource can be had.
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    if (file.IsDamaged() || !factory)
        return nullptr;
    return factory->GetResource(Resource::Type(type), name);
}
} // namespace

// Tests the counts and indices that are written as u16, since the casts in the save methods would
// cut larger ones without notice. Exactly 65535 still passes.
bool Terrain::CanBeSaved() const
{
    bool storable = aChunks.GetCount() <= kTerrainMaxStoredCount && aGeometryModifiers.GetCount() <= kTerrainMaxStoredCount &&
                    aMaterialLayers.GetCount() <= kTerrainMaxStoredCount &&
                    aVegetationLayers.GetCount() <= kTerrainMaxStoredCount &&
                    aRoadLayers.GetCount() <= kTerrainMaxStoredCount &&
                    oChunkTree.GetNodeCount() <= kTerrainMaxStoredCount &&
                    oChunkTree.GetRoots().GetCount() <= kTerrainMaxStoredCount;
    // Once storable is false, the short circuit skips the remaining scans.
    for (const GeometryModifier* modifier : aGeometryModifiers)
        storable = storable && AreTerrainIndicesStorable(modifier->aAffectedChunks);
    for (const TerrainMaterialLayer* layer : aMaterialLayers)
        storable = storable && AreTerrainIndicesStorable(layer->GetChunks().GetList());
    for (const TerrainVegetationLayer* layer : aVegetationLayers)
        storable = storable && AreTerrainIndicesStorable(layer->GetChunks().GetList());
    for (const TerrainRoadLayer* layer : aRoadLayers)
        storable = storable && AreTerrainIndicesStorable(layer->GetKeys());
    return storable;
}

// ---------------------------------------------------------------------------------
// Writing

bool Terrain::Save(File& file)
{
    // Tested before the first byte is written, so a refused terrain leaves nothing in the file.
    if (!CanBeSaved())
    {
        Log::WarningF(kLogCategoryLoadSave,
                      "Terrain of %u chunks and %u quadtree nodes cannot be saved: counts are limited to 65535.",
                      aChunks.GetCount(), oChunkTree.GetNodeCount());
        return false;
    }
    FlushParticleUpdates();
    file << kTerrainDataVersion;
    // The sections carry no names here, so their order is the format: Load reads them in this same
    // order. The chunks come first because the later sections refer to them by index.
    SaveChunks(file);
    SaveGeometryModifiers(file);
    SaveTerrainMaterialLayers(file);
    SaveTerrainVegetationLayers(file);
    SaveTerrainRoadLayers(file);
    SaveChunkTree(file);
    // The flags stand outside the sections, straight after the last one.
    file << iFlags;
    return true;
}

// Writes the header and then one record per chunk. Saving also changes the terrain in memory: the
// bounding box is recomputed, the borders are unified and the map flags are set.
bool Terrain::SaveChunks(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    FlushParticleUpdates();
    ComputeBoundingBox();
    // The borders are unified before any record is written. Doing it inside the writing loop would
    // change neighbours whose records are already in the file.
    for (uint32_t i = 0; i < aChunks.GetCount(); ++i)
        UnifyChunkBorders(i);
    // LoadChunks reads the header in this order, with the two sizes last because older blocks end
    // before them.
    file << oBoundingBox.min << oBoundingBox.max << uint16_t(aChunks.GetCount()) << iGridWidth << iGridHeight
         << iChunkSize << iChunkTextureSize;
    const bool borderNormalsOnly = (iFlags & kFlagBorderNormalsOnly) != 0;
    for (TerrainChunk* chunk : aChunks)
    {
        TerrainGeometryMap& map = chunk->GetGeometryMap();
        // The bit is cleared first and then set again from the terrain's flag, so each map follows
        // the terrain and keeps its other flags.
        const uint8_t flags = map.GetFlags() & uint8_t(~TerrainGeometryMap::kFlagBorderNormalsOnly);
        map.SetFlags(borderNormalsOnly ? uint8_t(flags | TerrainGeometryMap::kFlagBorderNormalsOnly) : flags);
        chunk->Save(file);
    }
    file.EndWriteSection();
    return true;
}

bool Terrain::SaveGeometryModifiers(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    // The count and the fields after it must match LoadGeometryModifier byte for byte, as nothing
    // in a record marks where a field starts.
    file << uint16_t(aGeometryModifiers.GetCount());
    for (GeometryModifier* modifier : aGeometryModifiers)
    {
        file << modifier->iType << modifier->iOperatorType << modifier->iExtraByte << modifier->fAmount
             << modifier->fSoftness << modifier->fHeightMin << modifier->fHeightMax << modifier->fDotMin
             << modifier->fDotMax;
        for (float parameter : modifier->aParameters)
            file << parameter;
        // Both slots are written, empty ones as a single zero byte, because the reader expects
        // two.
        SaveTerrainResourceSlot(file, modifier->oResources.Get(0));
        SaveTerrainResourceSlot(file, modifier->oResources.Get(1));
        file << uint16_t(modifier->aAffectedChunks.GetCount());
        for (uint32_t chunk : modifier->aAffectedChunks)
        {
            file << uint16_t(chunk);
            // Each chunk index is followed by a mask record. A chunk without a mask gets an empty
            // one, or the reader would take the next index for mask data.
            TerrainMaskMap empty;
            TerrainMaskMap* mask = modifier->hMasks.Get(chunk);
            (mask ? *mask : empty).Save(file);
        }
    }
    file.EndWriteSection();
    return true;
}

namespace
{
// A layer section: the section's own items first (write), then the u16 count and the
// records.
template <typename Layers, typename Write>
bool SaveTerrainLayerSection(File& file, const Layers& layers, Write write)
{
    if (!file.BeginWriteSection())
        return false;
    // The section's own items stand before the count because the material section is read that
    // way: first the colours, then the layers.
    write();
    file << uint16_t(layers.GetCount());
    for (auto* layer : layers)
        layer->Save(file);
    file.EndWriteSection();
    return true;
}
} // namespace

// The emissive colour goes first; blocks older than version 26 start with the ambient one, so the
// reader only has to skip that one field.
bool Terrain::SaveTerrainMaterialLayers(File& file)
{
    return SaveTerrainLayerSection(file, aMaterialLayers, [&] {
        file << oMaterialEmissive << oMaterialAmbient << oMaterialDiffuse << oMaterialSpecular;
    });
}

bool Terrain::SaveTerrainVegetationLayers(File& file)
{
    return SaveTerrainLayerSection(file, aVegetationLayers, [] {});
}

bool Terrain::SaveTerrainRoadLayers(File& file)
{
    return SaveTerrainLayerSection(file, aRoadLayers, [] {});
}

bool Terrain::SaveChunkTree(File& file)
{
    if (!file.BeginWriteSection())
        return false;
    // The result is kept until the section is closed, so a tree that fails to save still leaves a
    // finished section behind.
    const bool saved = oChunkTree.Save(file);
    file.EndWriteSection();
    return saved;
}

// ---------------------------------------------------------------------------------
// Reading

bool Terrain::Load(File& file)
{
    // Reads the block in the order Save wrote it. The section loaders' answers are not looked at:
    // one that fails does not keep the next from being tried.
    FlushParticleUpdates();
    uint8_t version = 0;
    file >> version;
    // No version byte counts as a terrain without data, not as an error, hence the warning and
    // true.
    if (file.IsDamaged())
    {
        Log::Warning(kLogCategoryLoadSave, "Terrain data block is empty.");
        return true;
    }
    // The chunks have to exist before the layers are read, as LoadTerrainLayerRecords drops links
    // to indices at or past the chunk count.
    LoadChunks(file, version);
    LoadGeometryModifiers(file, version);
    LoadTerrainMaterialLayers(file, version);
    LoadTerrainVegetationLayers(file, version);
    // The section must not even be opened for an older block, since the next section there would
    // be taken for the roads.
    if (version >= kTerrainRoadsVersion)
        LoadTerrainRoadLayers(file, version);
    // The box is computed again from what was loaded, replacing the one in the header, before the
    // tree is read or built.
    ComputeBoundingBox();
    if (version >= kTerrainTreeVersion)
        LoadChunkTree(file, version);
    else
        oChunkTree.Build(this);
    if (version >= kTerrainFlagsVersion)
    {
        // Read into a local first, so a damaged read leaves the terrain's current flags as they
        // are.
        uint32_t flags = 0;
        file >> flags;
        if (!file.IsDamaged())
            iFlags = flags;
    }
    // This comes after the flags are read, or they would overwrite it. A version 18 block gets the
    // bit on top of its stored flags; a version 12 block gets it on top of the current ones.
    if (version <= kTerrainForcedLightingLastVersion)
        iFlags |= kFlagDynamicLighting;
    Log::MessageF(kLogCategoryLoadSave, "Terrain loaded (%d chunks, %d nodes, %d levels)", int(aChunks.GetCount()),
                  int(oChunkTree.GetNodeCount()), int(oChunkTree.GetDepth()));
    return true;
}

// Answers false only when the section cannot be opened. With a damaged record the chunks read so
// far stay in the terrain and the answer is still true.
bool Terrain::LoadChunks(File& file, uint8_t version)
{
    if (!BeginTerrainReadSection(file))
        return false;
    FlushParticleUpdates();
    uint16_t count = 0;
    if (version < kTerrainChunksHeaderVersion)
        file >> count;
    else
    {
        file >> oBoundingBox.min >> oBoundingBox.max >> count >> iGridWidth >> iGridHeight;
        if (version >= kTerrainChunkSizeVersion)
            file >> iChunkSize;
        if (version >= kTerrainChunkTextureSizeVersion)
            file >> iChunkTextureSize;
    }
    // The count is checked before Grow, so a damaged one cannot ask for a large array. A count of
    // 0 skips Grow, whose answer would then mean nothing.
    if (IsTerrainCountInSection(file, count, kTerrainChunkMinimumBytes, "chunk") &&
        (count == 0 || aChunks.Grow(count)))
    {
        for (uint32_t c = 0; c < count; ++c)
        {
            uint32_t index = 0;
            // AddChunk gives the chunk its object before the record is read into it, and its index
            // is the record's position if the terrain was empty before.
            if (!AddChunk(index))
            {
                Log::Error(kLogCategoryLoadSave, "Not enough memory to load the terrain chunks.");
                break;
            }
            // A record that fails keeps its chunk with what was read; the ones after it
            // cannot be found.
            if (!aChunks[index]->Load(file, version))
            {
                Log::Warning(kLogCategoryLoadSave, "Terrain chunk record is damaged.");
                break;
            }
        }
    }
    // A block of this age has no box in its header, so one is computed from the chunks.
    if (version < kTerrainChunksHeaderVersion)
        ComputeBoundingBox();
    file.EndReadSection();
    return true;
}

// Adds a modifier and fills it from one record. On false it stays in the list with what was read,
// and LoadGeometryModifiers stops, because the start of the next record is unknown.
bool Terrain::LoadGeometryModifier(File& file, uint8_t version)
{
    uint32_t index = 0;
    if (!AddGeometryModifier(index))
        return false;
    // The reference is to the record and not to its slot in the list, so it holds while chunks are
    // added through the index below.
    GeometryModifier& modifier = *aGeometryModifiers[index];
    file >> modifier.iType >> modifier.iOperatorType;
    // A field missing from an older block keeps the value the constructor gave it.
    if (version >= kTerrainModifierExtraVersion)
        file >> modifier.iExtraByte;
    file >> modifier.fAmount;
    if (version >= kTerrainModifierSoftnessVersion)
        file >> modifier.fSoftness;
    file >> modifier.fHeightMin >> modifier.fHeightMax >> modifier.fDotMin >> modifier.fDotMax;
    for (float& parameter : modifier.aParameters)
        file >> parameter;
    if (version >= kTerrainModifierResourcesVersion)
        for (uint32_t slot = 0; slot < 2; ++slot)
            if (Resource* resource = LoadTerrainResourceSlot(file))
            {
                modifier.oResources.Set(slot, resource);
                // The reference that LoadTerrainResourceSlot answered is given back once the slot
                // has been set.
                resource->Release();
            }
    const bool withMasks = version >= kTerrainModifierMasksVersion;
    uint16_t count = 0;
    file >> count;
    // Two bytes per chunk is the least a record takes, an index alone as in blocks without masks.
    // The masks after it are not counted in.
    if (!IsTerrainCountInSection(file, count, 2, "geometry modifier"))
        return false;
    for (uint32_t a = 0; a < count; ++a)
    {
        uint16_t chunk = 0;
        file >> chunk;
        if (file.IsDamaged())
            return false;
        TerrainMaskMap* mask = nullptr;
        // With stored chunks 3, 5, 3 the first two are added and get masks. The second 3 finds its
        // key taken and leaves mask null.
        if (!modifier.hMasks.Get(chunk))
        {
            AddGeometryModifierAffectedChunkAt(index, chunk);
            mask = modifier.hMasks.Get(chunk);
        }
        if (!withMasks)
            continue;
        // A repeated chunk's mask is read and dropped, so the section stays aligned.
        TerrainMaskMap dropped;
        if (!(mask ? mask : &dropped)->Load(file))
            return false;
    }
    // The fields above are read without a test after each one; this catches damage in any of them,
    // also when the count came out as 0.
    return !file.IsDamaged();
}

bool Terrain::LoadGeometryModifiers(File& file, uint8_t version)
{
    if (!BeginTerrainReadSection(file))
        return false;
    uint16_t count = 0;
    file >> count;
    // The modifiers are read only when the smallest possible records would fit in the section.
    if (IsTerrainCountInSection(file, count, kTerrainModifierMinimumBytes, "geometry modifier") &&
        (count == 0 || aGeometryModifiers.Grow(count)))
        for (uint32_t m = 0; m < count; ++m)
            if (!LoadGeometryModifier(file, version))
            {
                Log::Warning(kLogCategoryLoadSave, "Terrain geometry modifier record is damaged.");
                break;
            }
    // The loop ends with break and not with return, so the section is closed after a damaged
    // record too.
    file.EndReadSection();
    return true;
}

namespace
{
// Reads the section's u16 layer count and that many records through add (which
// appends a layer and answers it, or null) and its Load; entered (layer index, chunk
// index) runs for every chunk of a loaded layer's list below the chunk count.
template <typename Layer, typename Add, typename Enter>
void LoadTerrainLayerRecords(File& file, uint8_t version, uint32_t chunkCount, Add add, Enter enter)
{
    uint16_t count = 0;
    file >> count;
    // Ten layers need at least 160 bytes here. This is a lower bound only: a record can still turn
    // out damaged and is tested after its Load.
    if (!IsTerrainCountInSection(file, count, kTerrainLayerMinimumBytes, "layer"))
        return;
    for (uint32_t l = 0; l < count; ++l)
    {
        uint32_t index = 0;
        Layer* layer = add(index);
        if (!layer)
        {
            Log::Error(kLogCategoryLoadSave, "Not enough memory to load the terrain layers.");
            return;
        }
        // A damaged layer stays in the list, but none of its chunks are entered, and the layers
        // after it are not read.
        if (!layer->Load(file, version))
        {
            Log::Warning(kLogCategoryLoadSave, "Terrain layer record is damaged.");
            return;
        }
        // The road layers pass nullptr, which cannot be called. With if constexpr the loop is not
        // compiled for them at all, where a plain if would not build.
        if constexpr (!std::is_same_v<Enter, std::nullptr_t>)
            for (uint32_t chunk : layer->GetChunks().GetList())
                if (chunk < chunkCount)
                    enter(index, chunk);
    }
}
} // namespace

// The layer records hold the chunk lists; the chunk side of each link is rebuilt here by adding
// the layer's key to the chunk's table.
bool Terrain::LoadTerrainMaterialLayers(File& file, uint8_t version)
{
    if (!BeginTerrainReadSection(file))
        return false;
    // From version 4 to 25 three colours are stored, and the emissive one keeps its current value.
    // Before version 4 the section starts with the layer count.
    if (version >= kTerrainMaterialColorsVersion)
    {
        if (version >= kTerrainEmissiveVersion)
            file >> oMaterialEmissive;
        file >> oMaterialAmbient >> oMaterialDiffuse >> oMaterialSpecular;
    }
    LoadTerrainLayerRecords<TerrainMaterialLayer>(
        file, version, aChunks.GetCount(),
        [&](uint32_t& index) { return AddMaterialLayer(index) ? aMaterialLayers[index] : nullptr; },
        [&](uint32_t layer, uint32_t chunk) { aChunks[chunk]->GetMaterialInfos().AddEmpty(layer); });
    file.EndReadSection();
    return true;
}

// Works like the material section without the colours, entering the keys in the chunks' vegetation
// tables.
bool Terrain::LoadTerrainVegetationLayers(File& file, uint8_t version)
{
    if (!BeginTerrainReadSection(file))
        return false;
    LoadTerrainLayerRecords<TerrainVegetationLayer>(
        file, version, aChunks.GetCount(),
        [&](uint32_t& index) { return AddVegetationLayer(index) ? aVegetationLayers[index] : nullptr; },
        [&](uint32_t layer, uint32_t chunk) { aChunks[chunk]->GetVegetationInfos().AddEmpty(layer); });
    file.EndReadSection();
    return true;
}

bool Terrain::LoadTerrainRoadLayers(File& file, uint8_t version)
{
    if (!BeginTerrainReadSection(file))
        return false;
    LoadTerrainLayerRecords<TerrainRoadLayer>(
        file, version, aChunks.GetCount(),
        [&](uint32_t& index) { return AddRoadLayer(index) ? aRoadLayers[index] : nullptr; }, nullptr);
    file.EndReadSection();
    return true;
}

// Needs the chunks loaded already, since the tree is given this terrain to work with. Blocks older
// than version 12 never get here: Load builds their tree instead.
bool Terrain::LoadChunkTree(File& file, uint8_t version)
{
    if (!BeginTerrainReadSection(file))
        return false;
    FlushParticleUpdates();
    oChunkTree.Load(file, version, this);
    file.EndReadSection();
    return true;
}

} // namespace Quarrion::EngineCore
