/*
 * Applies settings to the terrain's chunks, layers and modifiers by index, works out grid
 * neighbours, keeps the terrain box and chunk tree in step with the chunk boxes, and collects
 * referenced resources and models. The indexed setters look up their target with a Find function
 * that answers null past the end, so a bad index falls through without effect. ComputeBoundingBox
 * derives the grid width from the chunk boxes, and the neighbour functions depend on that width,
 * so it has to be current before they are asked. Code here that writes chunk boxes, the terrain
 * box or the tree calls FlushParticleUpdates first, because particle jobs read the terrain from
 * another thread.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <algorithm>
#include <cmath>

namespace Quarrion::EngineCore
{

Terrain::~Terrain()
{
    // The scene pointer is cleared before anything is taken down, so the removals below run on a
    // terrain that no longer names a scene.
    pScene = nullptr;
    // The arrays hold plain pointers, so the objects themselves have to go through these removal
    // functions while the arrays still list them. Clearing the arrays comes last; doing it first
    // would lose the only list of what has to be destroyed.
    RemoveAllChunks();
    RemoveAllMaterialLayers();
    RemoveAllVegetationLayers();
    RemoveAllGeometryModifiers();
    RemoveAllRoadLayers();
    sDatasURL.Empty();
    aVisibleChunks.RemoveAll(true);
    aChunks.RemoveAll(true);
    aGeometryModifiers.RemoveAll(true);
    aVegetationLayers.RemoveAll(true);
    aMaterialLayers.RemoveAll(true);
    aRoadLayers.RemoveAll(true);
}

void Terrain::FlushParticleUpdates()
{
    // Both the kernel and its updater may be absent, for example when no particle system is set
    // up. There is nothing to wait for then, and the call does nothing.
    Kernel* kernel = Kernel::GetInstance();
    if (GFXParticleSystemUpdater* updater = kernel ? kernel->GetGFXParticleSystemUpdater() : nullptr)
        updater->Flush();
}

// ---------------------------------------------------------------------------------
// Settings

void Terrain::SetNodeScreenSizeThreshold(float threshold)
{
    // The value is held twice, here and in the chunk tree. Writing the member alone would leave
    // the tree working with the old threshold.
    fNodeScreenSizeThreshold = threshold;
    oChunkTree.SetScreenSizeThreshold(threshold);
}

void Terrain::SetDatasURL(const String& url)
{
    // Names can be appended directly to the stored value: "data/land" becomes "data/land/", while
    // "data/land/" stays as it is. An empty value stays empty, because a lone "/" would no longer
    // read as unset.
    sDatasURL = url;
    if (!sDatasURL.IsEmpty() && !sDatasURL.EndsBy("/"))
        sDatasURL += "/";
}

void Terrain::SetChunkBoundingBoxAt(uint32_t index, const Box& box)
{
    if (TerrainChunk* chunk = FindChunk(index))
    {
        // The wait comes after the lookup, so a bad index does not stall on running jobs. Only the
        // chunk's own box changes here; the terrain box, the grid counts and the tree keep their
        // values until ComputeBoundingBox or RebuildChunkTree is called.
        FlushParticleUpdates();
        chunk->SetBoundingBox(box);
    }
}

void Terrain::SetChunkMeshAt(uint32_t index, GFXMesh* mesh)
{
    if (TerrainChunk* chunk = FindChunk(index))
        chunk->SetMesh(mesh);
}

void Terrain::SetChunkPositionAt(uint32_t index, const Vector3& position)
{
    // A chunk may stand without an object, so both pointers are tested. Only the object's
    // transform is addressed here; the box that the grid counts come from is set separately
    // through SetChunkBoundingBoxAt.
    TerrainChunk* chunk = FindChunk(index);
    if (chunk && chunk->GetObject())
        chunk->GetObject()->GetTransform().SetTranslation(position, Transform::kGlobalSpace);
}

void Terrain::SetChunkAlbedoMapNameAt(uint32_t index, const String& name)
{
    if (TerrainChunk* chunk = FindChunk(index))
        chunk->SetAlbedoTextureName(name);
}

void Terrain::SetChunkNormalMapNameAt(uint32_t index, const String& name)
{
    if (TerrainChunk* chunk = FindChunk(index))
        chunk->SetNormalTextureName(name);
}

void Terrain::SetChunkLightMapNameAt(uint32_t index, const String& name)
{
    if (TerrainChunk* chunk = FindChunk(index))
        chunk->SetLightTextureName(name);
}

// Shared by the four public flag setters, each of which passes its own flag bit.
void Terrain::SetChunkModifiedFlagAt(uint32_t index, uint32_t flag, bool modified)
{
    TerrainChunk* chunk = FindChunk(index);
    if (!chunk)
        return;
    // The chunk is written first so that the tree's update runs with the new flag in place.
    // Clearing a flag does not start that update, so the tree's nodes are not told about it here.
    chunk->SetModifiedFlag(flag, modified);
    if (modified)
        oChunkTree.UpdateModificationFlags();
}

void Terrain::SetChunkGeometryModifiedFlagAt(uint32_t index, bool modified)
{
    SetChunkModifiedFlagAt(index, TerrainChunk::kFlagGeometryModified, modified);
}

void Terrain::SetChunkAlbedoMapModifiedFlagAt(uint32_t index, bool modified)
{
    SetChunkModifiedFlagAt(index, TerrainChunk::kFlagAlbedoMapModified, modified);
}

void Terrain::SetChunkNormalMapModifiedFlagAt(uint32_t index, bool modified)
{
    SetChunkModifiedFlagAt(index, TerrainChunk::kFlagNormalMapModified, modified);
}

void Terrain::SetChunkLightMapModifiedFlagAt(uint32_t index, bool modified)
{
    SetChunkModifiedFlagAt(index, TerrainChunk::kFlagLightMapModified, modified);
}

// ---------------------------------------------------------------------------------
// Neighbours

bool Terrain::GetChunkNAdjacentChunk(uint32_t index, uint32_t& out) const
{
    // Index + 1 is the next column, unless the chunk ends its row. With width 4, chunk 5 answers 6
    // and chunk 3 has none, as (3 + 1) % 4 is 0. The sum is made in 64 bits because 0xFFFFFFFF + 1
    // would wrap to 0 in 32 bits and pass the count test. A width of 0, as left by a terrain
    // without chunks, has to be caught before the remainder is taken.
    const uint64_t w = iGridWidth;
    if (w == 0 || uint64_t(index) + 1 >= aChunks.GetCount() || (uint64_t(index) + 1) % w == 0)
        return false;
    out = index + 1;
    return true;
}

bool Terrain::GetChunkSAdjacentChunk(uint32_t index, uint32_t& out) const
{
    // Column 0 has no neighbour on this side. No count test is needed for a valid index, since the
    // answer is smaller than the index itself.
    if (iGridWidth == 0 || index % iGridWidth == 0)
        return false;
    out = index - 1;
    return true;
}

bool Terrain::GetChunkEAdjacentChunk(uint32_t index, uint32_t& out) const
{
    // One row further is one grid width further. With width 4 and 12 chunks, chunk 5 answers 9,
    // while chunk 8 has none because 8 + 4 reaches the count.
    if (iGridWidth == 0 || uint64_t(index) + iGridWidth >= aChunks.GetCount())
        return false;
    out = index + iGridWidth;
    return true;
}

bool Terrain::GetChunkWAdjacentChunk(uint32_t index, uint32_t& out) const
{
    // Chunks of the first row have indices below the width. The test also keeps the unsigned
    // subtraction from wrapping.
    if (iGridWidth == 0 || index < iGridWidth)
        return false;
    out = index - iGridWidth;
    return true;
}

bool Terrain::GetChunkNEAdjacentChunk(uint32_t index, uint32_t& out) const
{
    // The count test covers a last row that is not full, and the remainder test the row end. With
    // width 4 and 10 chunks, chunk 5 has an E neighbour, 9, but no NE neighbour, since 10 is not
    // below the count.
    const uint64_t w = iGridWidth;
    if (w == 0 || uint64_t(index) + w + 1 >= aChunks.GetCount() || (uint64_t(index) + 1) % w == 0)
        return false;
    out = index + iGridWidth + 1;
    return true;
}

bool Terrain::GetChunkNWAdjacentChunk(uint32_t index, uint32_t& out) const
{
    // With width 4, chunk 5 answers 2. Chunk 7 ends its row and has none; without the remainder
    // test it would answer 4, the first chunk of its own row.
    const uint64_t w = iGridWidth;
    if (w == 0 || index < w || (uint64_t(index) + 1) % w == 0)
        return false;
    out = index - iGridWidth + 1;
    return true;
}

bool Terrain::GetChunkSEAdjacentChunk(uint32_t index, uint32_t& out) const
{
    // With width 4 and 12 chunks, chunk 5 answers 8. Chunk 4 is in column 0 and has none; without
    // the remainder test it would answer 7, the end of its own row.
    const uint64_t w = iGridWidth;
    if (w == 0 || uint64_t(index) + w - 1 >= aChunks.GetCount() || index % w == 0)
        return false;
    out = index + iGridWidth - 1;
    return true;
}

bool Terrain::GetChunkSWAdjacentChunk(uint32_t index, uint32_t& out) const
{
    // With width 4, chunk 5 answers 0. Both tests are needed: the first row has no row before it,
    // and column 0 would otherwise land at the end of a row two back.
    const uint64_t w = iGridWidth;
    if (w == 0 || index < w || index % w == 0)
        return false;
    out = index - iGridWidth - 1;
    return true;
}

// ---------------------------------------------------------------------------------
// Bounding box and tree

void Terrain::ComputeBoundingBox()
{
    FlushParticleUpdates();
    // The box and both counts start over, so a terrain without chunks ends with a default box and
    // a 0 by 0 grid, for which every neighbour function answers false.
    oBoundingBox = Box();
    iGridWidth = 0;
    iGridHeight = 0;
    if (aChunks.GetCount() == 0)
        return;
    // The first chunk's box is the starting point, so the result does not depend on what a default
    // box holds. It counts as one column and one row.
    oBoundingBox = aChunks[0]->GetBoundingBox();
    iGridWidth = 1;
    iGridHeight = 1;
    // Chunks of one size laid edge to edge reach a whole chunk past the box when they
    // start a new column or row; the tolerance keeps rounding from counting one.
    constexpr float kTolerance = 0.5f;
    // Columns and rows are counted as the box grows, so the order of the chunks matters. Right
    // edges at 16, 48 and 80 give three columns; met as 16, 80, 48 they give two, because the box
    // already covers the last one.
    for (uint32_t i = 1; i < aChunks.GetCount(); ++i)
    {
        const Box& box = aChunks[i]->GetBoundingBox();
        // An edge that passes the box by 0.5 or less neither adds a column nor moves the box, so
        // the box can stop that far short of such a chunk. The same holds for the other three
        // sides.
        if (box.max.x > oBoundingBox.max.x + kTolerance)
        {
            ++iGridWidth;
            oBoundingBox.max.x = box.max.x;
        }
        if (box.min.x < oBoundingBox.min.x - kTolerance)
        {
            ++iGridWidth;
            oBoundingBox.min.x = box.min.x;
        }
        // Height plays no part in the grid, so the vertical range is a plain union without a
        // tolerance.
        oBoundingBox.max.y = std::max(oBoundingBox.max.y, box.max.y);
        oBoundingBox.min.y = std::min(oBoundingBox.min.y, box.min.y);
        if (box.max.z > oBoundingBox.max.z + kTolerance)
        {
            ++iGridHeight;
            oBoundingBox.max.z = box.max.z;
        }
        if (box.min.z < oBoundingBox.min.z - kTolerance)
        {
            ++iGridHeight;
            oBoundingBox.min.z = box.min.z;
        }
    }
}

void Terrain::UpdateChunkBoundingBoxAt(uint32_t index)
{
    TerrainChunk* chunk = FindChunk(index);
    if (!chunk)
        return;
    // The jobs have to end before the heights are measured and the box is written, because they
    // may be reading this terrain at the same moment.
    FlushParticleUpdates();
    Box box = chunk->GetBoundingBox();
    // The old vertical range is kept because the decision below needs to know whether this chunk
    // was one that set the terrain's lowest or highest point.
    const float oldMin = box.min.y;
    const float oldMax = box.max.y;
    box.min.y = chunk->GetGeometryMap().ComputeMinHeight();
    box.max.y = chunk->GetGeometryMap().ComputeMaxHeight();
    chunk->SetBoundingBox(box);
    const float terrainMin = oBoundingBox.min.y;
    const float terrainMax = oBoundingBox.max.y;
    // The terrain box can change in two ways: the chunk now reaches past it, or the chunk touched
    // its edge and has drawn back. With the terrain at 0 to 50, a chunk going from 0..20 to 5..20
    // may raise the minimum, but another chunk may also lie at 0, so only a full pass can tell.
    // Exact comparison works because ComputeBoundingBox copies the y values unchanged.
    const bool changes = box.min.y < terrainMin || (oldMin == terrainMin && box.min.y > terrainMin) ||
                         box.max.y > terrainMax || (oldMax == terrainMax && box.max.y < terrainMax);
    if (!changes)
        return;
    // The terrain box is recomputed before the tree receives it; the other order would hand the
    // tree the old bounds.
    ComputeBoundingBox();
    oChunkTree.SetBounds(oBoundingBox);
}

bool Terrain::RebuildChunkTree()
{
    FlushParticleUpdates();
    // Build is given the terrain itself, so the box and the grid counts are brought up to date
    // before it runs.
    ComputeBoundingBox();
    return oChunkTree.Build(this);
}

// ---------------------------------------------------------------------------------
// Layer and modifier settings

void Terrain::SetGeometryModifierTypeAt(uint32_t index, uint8_t type)
{
    // The modifier setters from here on only store a value in the modifier. They touch no height,
    // box or tree, which is why none of them waits for the particle jobs, and they apply nothing
    // to the affected chunks.
    if (GeometryModifier* modifier = FindGeometryModifier(index))
        modifier->iType = type;
}

void Terrain::SetGeometryModifierOperatorTypeAt(uint32_t index, uint8_t type)
{
    if (GeometryModifier* modifier = FindGeometryModifier(index))
        modifier->iOperatorType = type;
}

void Terrain::SetGeometryModifierAmountAt(uint32_t index, float value)
{
    if (GeometryModifier* modifier = FindGeometryModifier(index))
        modifier->fAmount = value;
}

void Terrain::SetGeometryModifierSoftnessAt(uint32_t index, float value)
{
    if (GeometryModifier* modifier = FindGeometryModifier(index))
        modifier->fSoftness = value;
}

void Terrain::SetGeometryModifierHeightMinAt(uint32_t index, float value)
{
    if (GeometryModifier* modifier = FindGeometryModifier(index))
        modifier->fHeightMin = value;
}

void Terrain::SetGeometryModifierHeightMaxAt(uint32_t index, float value)
{
    if (GeometryModifier* modifier = FindGeometryModifier(index))
        modifier->fHeightMax = value;
}

void Terrain::SetGeometryModifierDotMinAt(uint32_t index, float value)
{
    if (GeometryModifier* modifier = FindGeometryModifier(index))
        modifier->fDotMin = value;
}

void Terrain::SetGeometryModifierDotMaxAt(uint32_t index, float value)
{
    if (GeometryModifier* modifier = FindGeometryModifier(index))
        modifier->fDotMax = value;
}

void Terrain::SetGeometryModifierParameterAt(uint32_t index, uint8_t slot, float value)
{
    GeometryModifier* modifier = FindGeometryModifier(index);
    // The limit is the length of aParameters. The slot is unsigned, so this single comparison
    // rules out every write outside the array.
    if (modifier && slot < 8)
        modifier->aParameters[slot] = value;
}

void Terrain::SetGeometryModifierResourceAt(uint32_t index, uint8_t slot, Resource* resource)
{
    GeometryModifier* modifier = FindGeometryModifier(index);
    // Two slots exist, the same two that SearchReferencedResources walks; a change of their number
    // has to be made in both places.
    if (modifier && slot < 2)
        modifier->oResources.Set(slot, resource);
}

void Terrain::SetVegetationLayerTypeAt(uint32_t index, uint8_t type)
{
    // The type decides what the two searches at the end look at: the grass texture counts only for
    // a grass layer and the mesh model only for a mesh layer.
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetType(type);
}

void Terrain::SetVegetationLayerMeshModelAt(uint32_t index, ObjectModel* model)
{
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetMeshModel(model);
}

void Terrain::SetVegetationLayerGrassTextureAt(uint32_t index, GFXTexture* texture)
{
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetGrassTexture(texture);
}

void Terrain::SetVegetationLayerGrassTextureFilteringModeAt(uint32_t index, uint8_t mode)
{
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetGrassTextureFilteringMode(mode);
}

void Terrain::SetVegetationLayerGrassColorAt(uint32_t index, GFXColor color)
{
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetGrassColor(color);
}

void Terrain::SetVegetationLayerGrassSizeAt(uint32_t index, const Vector2& size)
{
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetGrassSize(size);
}

void Terrain::SetVegetationLayerScaleRandomFactorAt(uint32_t index, float value)
{
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetScaleRandomFactor(value);
}

void Terrain::SetVegetationLayerGrassViewDistanceAt(uint32_t index, float value)
{
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetGrassViewDistance(value);
}

void Terrain::SetVegetationLayerGrassAlphaRefAt(uint32_t index, float value)
{
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetGrassAlphaReference(value);
}

void Terrain::SetVegetationLayerGrassDensityAt(uint32_t index, float value)
{
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetGrassDensity(value);
}

void Terrain::SetVegetationLayerGrassWindAmplitudeAt(uint32_t index, float value)
{
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetWindAmplitude(value);
}

void Terrain::SetVegetationLayerGrassWindSpeedAt(uint32_t index, float value)
{
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetWindSpeed(value);
}

void Terrain::SetVegetationLayerGrassAlbedoMapMixAt(uint32_t index, float value)
{
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetAlbedoMapMix(value);
}

void Terrain::SetVegetationLayerGrassLightMapMixAt(uint32_t index, float value)
{
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetLightMapMix(value);
}

void Terrain::SetVegetationLayerGrassSlopeRangeAt(uint32_t index, float a, float b, float c, float d)
{
    // The four values are handed on in the order given, without a check here that they ascend. The
    // height range below and the two material layer ranges work the same way.
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetGrassSlopeRange(a, b, c, d);
}

void Terrain::SetVegetationLayerGrassHeightRangeAt(uint32_t index, float a, float b, float c, float d)
{
    if (TerrainVegetationLayer* layer = FindVegetationLayer(index))
        layer->SetGrassHeightRange(a, b, c, d);
}

void Terrain::SetMaterialLayerNameAt(uint32_t index, const String& name)
{
    // The material layer setters pass the value to the layer and set no modified flag on the
    // chunks that use it; a caller who needs that sets the chunk flags separately.
    if (TerrainMaterialLayer* layer = FindMaterialLayer(index))
        layer->SetName(name);
}

void Terrain::SetMaterialLayerAlbedoMapNameAt(uint32_t index, const String& name)
{
    if (TerrainMaterialLayer* layer = FindMaterialLayer(index))
        layer->SetAlbedoMapName(name);
}

void Terrain::SetMaterialLayerNormalMapNameAt(uint32_t index, const String& name)
{
    if (TerrainMaterialLayer* layer = FindMaterialLayer(index))
        layer->SetNormalMapName(name);
}

void Terrain::SetMaterialLayerOperatorAt(uint32_t index, uint8_t op)
{
    if (TerrainMaterialLayer* layer = FindMaterialLayer(index))
        layer->SetOperator(op);
}

void Terrain::SetMaterialLayerColorAt(uint32_t index, GFXColor color)
{
    if (TerrainMaterialLayer* layer = FindMaterialLayer(index))
        layer->SetColor(color);
}

void Terrain::SetMaterialLayerUVScaleAt(uint32_t index, const Vector2& scale)
{
    if (TerrainMaterialLayer* layer = FindMaterialLayer(index))
        layer->SetUVScale(scale);
}

void Terrain::SetMaterialLayerUVOffsetAt(uint32_t index, const Vector2& offset)
{
    if (TerrainMaterialLayer* layer = FindMaterialLayer(index))
        layer->SetUVOffset(offset);
}

void Terrain::SetMaterialLayerRelaxingIterationsAt(uint32_t index, uint16_t iterations)
{
    if (TerrainMaterialLayer* layer = FindMaterialLayer(index))
        layer->SetRelaxingIterations(iterations);
}

void Terrain::SetMaterialLayerSoftnessAt(uint32_t index, float softness)
{
    if (TerrainMaterialLayer* layer = FindMaterialLayer(index))
        layer->SetSoftness(softness);
}

void Terrain::SetMaterialLayerSlopeRangeAt(uint32_t index, float a, float b, float c, float d)
{
    if (TerrainMaterialLayer* layer = FindMaterialLayer(index))
        layer->SetSlopeRange(a, b, c, d);
}

void Terrain::SetMaterialLayerHeightRangeAt(uint32_t index, float a, float b, float c, float d)
{
    if (TerrainMaterialLayer* layer = FindMaterialLayer(index))
        layer->SetHeightRange(a, b, c, d);
}

namespace
{
// Sets or clears one flag and keeps the others: 0x01 with flag 0x04 set gives 0x05, and 0x05 with
// it cleared gives 0x01. The operators work on int, where ~flag also has high bits set, so the
// result is cast back to one byte.
uint8_t WithTerrainLayerFlag(uint8_t flags, uint8_t flag, bool set)
{
    return set ? uint8_t(flags | flag) : uint8_t(flags & ~flag);
}
} // namespace

void Terrain::SetMaterialLayerUseTerrainUVSpaceAt(uint32_t index, bool use)
{
    // SetFlags takes the whole flag byte, so the current flags are read and merged first. Passing
    // the single flag alone would wipe the layer's other flags.
    if (TerrainMaterialLayer* layer = FindMaterialLayer(index))
        layer->SetFlags(WithTerrainLayerFlag(layer->GetFlags(), TerrainMaterialLayer::kFlagUseTerrainUVSpace, use));
}

void Terrain::SetMaterialLayerDisappearUnderRoadsAt(uint32_t index, bool disappear)
{
    if (TerrainMaterialLayer* layer = FindMaterialLayer(index))
        layer->SetFlags(
            WithTerrainLayerFlag(layer->GetFlags(), TerrainMaterialLayer::kFlagDisappearUnderRoads, disappear));
}

void Terrain::SetRoadLayerNameAt(uint32_t index, const String& name)
{
    if (TerrainRoadLayer* layer = FindRoadLayer(index))
        layer->SetName(name);
}

void Terrain::SetRoadLayerInnerWidthAt(uint32_t index, float width)
{
    if (TerrainRoadLayer* layer = FindRoadLayer(index))
        layer->SetInnerWidth(width);
}

void Terrain::SetRoadLayerOuterWidthAt(uint32_t index, float width)
{
    if (TerrainRoadLayer* layer = FindRoadLayer(index))
        layer->SetOuterWidth(width);
}

// ---------------------------------------------------------------------------------
// Searches

namespace
{
// A search for all types matches every type asked about, so each part of the terrain search needs
// just this one test.
bool IsTerrainSearchType(uint32_t wanted, uint32_t type)
{
    return wanted == type || wanted == Resource::kTypeAll;
}

// True only when the list has grown: an empty name means no texture and is skipped, and a name
// already listed is not added again.
bool AddTerrainTextureName(const String& name, Array<ResourceRef>& references)
{
    return !name.IsEmpty() && references.AddIfNotPresent(ResourceRef(Resource::kTypeTexture, name));
}
} // namespace

bool Terrain::SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                        bool skipSources) const
{
    // Results are joined with |=, which always evaluates its right side. Writing added ||
    // Search(...) instead would skip every later search once one had found something.
    bool added = false;
    const bool textures = IsTerrainSearchType(type, Resource::kTypeTexture);
    // The tree's textures are searched even with skipSources. The last argument asks for the names
    // to be included, so it is the inverse of the flag that leaves them out.
    if (textures)
        added |= oChunkTree.SearchReferencedTextures(references, onlyModified,
                                                     (iFlags & kFlagSkipNodeTextureNames) == 0);
    if (!skipSources)
    {
        // A modifier's slot may be empty, hence the null test. Whether an unmodified height map is
        // left out is decided in AppendReference, which receives onlyModified.
        if (IsTerrainSearchType(type, Resource::kTypeHeightMap))
            for (const GeometryModifier* modifier : aGeometryModifiers)
                for (uint32_t slot = 0; slot < 2; ++slot)
                    if (const Resource* resource = modifier->oResources.Get(slot))
                        added |= resource->AppendReference(references, onlyModified);
        // Material layers hold their maps by name only, and a name cannot tell whether its texture
        // was modified, so a search for modified resources passes them over.
        if (textures && !onlyModified)
            for (const TerrainMaterialLayer* layer : aMaterialLayers)
            {
                added |= AddTerrainTextureName(layer->GetAlbedoMapName(), references);
                added |= AddTerrainTextureName(layer->GetNormalMapName(), references);
            }
    }
    for (const TerrainVegetationLayer* layer : aVegetationLayers)
    {
        if (layer->GetType() == TerrainVegetationLayer::kTypeGrass)
        {
            // The braces around this test matter: without them the else below would pair with this
            // inner if, and mesh layers would never be reached. The model branch has no type test
            // of its own because the wanted type is passed on to the model's search.
            if (textures && layer->GetGrassTexture())
                added |= layer->GetGrassTexture()->AppendReference(references, onlyModified);
        }
        else if (layer->GetType() == TerrainVegetationLayer::kTypeMesh && layer->GetMeshModel())
            added |= layer->GetMeshModel()->SearchReferencedResources(type, references, onlyModified, onlyModified);
    }
    return added;
}

bool Terrain::SearchReferencedObjectModels(uint32_t typeMask, Array<ObjectModel*>& models) const
{
    bool added = false;
    for (const TerrainVegetationLayer* layer : aVegetationLayers)
    {
        ObjectModel* model = layer->GetMeshModel();
        // A layer can hold a model while its type is not mesh; such a model is left out, as it is
        // in SearchReferencedResources.
        if (layer->GetType() != TerrainVegetationLayer::kTypeMesh || !model)
            continue;
        // The layer's own model is added whatever typeMask says; the mask is only passed on to the
        // model's search. That search runs even when the model was already listed, so models it
        // refers to are still found.
        added |= models.AddIfNotPresent(model);
        added |= model->SearchReferencedObjectModels(typeMask, models);
    }
    return added;
}

} // namespace Quarrion::EngineCore
