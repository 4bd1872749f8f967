// The structural edits of a terrain: chunks, layers, road curves, geometry modifiers,
// the influences that tie layers and modifiers to chunks, vegetation anchors and the
// chunk borders. None of them touches the chunk tree, the bounding box or the grid
// counts: the editing code rebuilds those with RebuildChunkTree when it needs them.
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/Kernel/Kernel.h"

#include <algorithm>
#include <utility>

namespace Quarrion::EngineCore
{

namespace
{
// Appends a newly constructed record; false when memory runs out.
template <typename T>
bool AddTerrainRecord(Array<T*, kMemoryCategoryTerrain>& records, uint32_t& index)
{
    T* record = nullptr;
    if (!Memory::Alloc(record, true, __FILE__, __LINE__, kMemoryCategoryTerrain))
        return false;
    // Add can fail after the record exists, so the record is freed again and the list stays as it
    // was. The index is written only on success; a caller must not use it after false.
    if (records.Add(record) == Array<T*>::kInvalidIndex)
    {
        Memory::Free(record, true);
        return false;
    }
    index = records.GetCount() - 1;
    return true;
}

// Destroys the record and closes the gap, so the later records move down by one: from A, B, C, D,
// removing index 1 leaves C at 1 and D at 2. Indices kept elsewhere have to be adjusted by the
// caller. An index past the end does nothing.
template <typename T>
void RemoveTerrainRecordAt(Array<T*, kMemoryCategoryTerrain>& records, uint32_t index)
{
    if (index >= records.GetCount())
        return;
    // The list holds plain pointers, so the record is freed while its slot still names it;
    // dropping the slot first would lose the only pointer used here.
    Memory::Free(records[index], true);
    records.RemoveAt(index, 1);
}

template <typename T>
void RemoveAllTerrainRecords(Array<T*, kMemoryCategoryTerrain>& records)
{
    // Working from the back leaves nothing to shift after each removal, and an empty list skips
    // the loop.
    while (records.GetCount() != 0)
        RemoveTerrainRecordAt(records, records.GetCount() - 1);
}

template <typename T>
void SwapTerrainRecords(Array<T*, kMemoryCategoryTerrain>& records, uint32_t a, uint32_t b)
{
    // Only the pointers trade places, so the records stay at their addresses. An index out of
    // range, or a equal to b, changes nothing.
    if (a < records.GetCount() && b < records.GetCount() && a != b)
        std::swap(records[a], records[b]);
}

// Removes one value from a list of chunk indices, keeping the order of the rest.
void RemoveTerrainChunkIndex(Array<uint32_t, kMemoryCategoryTerrain>& list, uint32_t chunk)
{
    // Stopping at the first match is enough for a modifier's list, because
    // AddGeometryModifierAffectedChunkAt refuses an index that is already there.
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == chunk)
        {
            list.RemoveAt(i, 1);
            return;
        }
}

bool HasTerrainChunkIndex(const Array<uint32_t, kMemoryCategoryTerrain>& list, uint32_t chunk)
{
    return std::find(list.begin(), list.end(), chunk) != list.end();
}

// An axis component times 127, truncated to an int and kept in 8 bits, so components
// outside -1..1 wrap.
int8_t EncodeAnchorAxisComponent(float component)
{
    // 1.0 gives 127, 0.5 gives 63 (63.5 cut down) and -1.0 gives -127, which passes through the
    // byte 129 on the way. A component of 2.0 gives 254 and comes out as -2, so the axes need to
    // be of unit length.
    return int8_t(uint8_t(int(component * 127.0f)));
}
} // namespace

// ---------------------------------------------------------------------------------
// Chunks

bool Terrain::AddChunk(uint32_t& index)
{
    Kernel* kernel = Kernel::GetInstance();
    // A chunk is kept only with an object of its own, so without a kernel or a factory nothing is
    // allocated at all.
    ObjectFactory* factory = kernel ? kernel->GetObjectFactory() : nullptr;
    if (!factory)
        return false;
    TerrainChunk* chunk = nullptr;
    if (!Memory::Alloc(chunk, true, __FILE__, __LINE__, kMemoryCategoryTerrain))
        return false;
    // The starting box is a cube of 32 units a side around the origin.
    chunk->SetBoundingBox({{-16, -16, -16}, {16, 16, 16}});
    if (Object* object = factory->CreateObject(Object::kTypeShape | Object::kTypeCollider, 0))
    {
        // The chunk keeps the creation reference.
        chunk->SetObject(object);
        object->Release();
    }
    FlushParticleUpdates();
    // One test covers both failures. When no object was created, the short circuit keeps the chunk
    // out of the list, so freeing it leaves no dangling pointer in aChunks.
    if (!chunk->GetObject() || aChunks.Add(chunk) == Array<TerrainChunk*>::kInvalidIndex)
    {
        Memory::Free(chunk, true);
        return false;
    }
    index = aChunks.GetCount() - 1;
    return true;
}

void Terrain::RemoveChunkAt(uint32_t index)
{
    // The flush comes before the chunk is destroyed, the same order as in RemoveAllChunks;
    // AddChunk likewise flushes before it appends.
    FlushParticleUpdates();
    RemoveTerrainRecordAt(aChunks, index);
}

void Terrain::RemoveAllChunks()
{
    FlushParticleUpdates();
    RemoveAllTerrainRecords(aChunks);
}

// ---------------------------------------------------------------------------------
// Layers

bool Terrain::AddMaterialLayer(uint32_t& index)
{
    return AddTerrainRecord(aMaterialLayers, index);
}

bool Terrain::AddVegetationLayer(uint32_t& index)
{
    return AddTerrainRecord(aVegetationLayers, index);
}

bool Terrain::AddRoadLayer(uint32_t& index)
{
    return AddTerrainRecord(aRoadLayers, index);
}

// Chunks know their layers by index, as keys of their tables. Removal therefore takes three steps:
// drop the layer's own key, renumber the keys of the later layers, and free the record. Only
// chunks on the layers' chunk lists are visited, so those lists and the tables have to agree.
void Terrain::RemoveMaterialLayerAt(uint32_t index)
{
    if (index >= aMaterialLayers.GetCount())
        return;
    // A listed index at or past the chunk count has no table to update and is passed over.
    for (uint32_t chunk : aMaterialLayers[index]->GetChunks().GetList())
        if (chunk < aChunks.GetCount())
            aChunks[chunk]->GetMaterialInfos().Remove(index);
    // The later layers move down by one: so do their keys in the chunks' tables.
    for (uint32_t layer = index + 1; layer < aMaterialLayers.GetCount(); ++layer)
        for (uint32_t chunk : aMaterialLayers[layer]->GetChunks().GetList())
        {
            if (chunk >= aChunks.GetCount())
                continue;
            auto& table = aChunks[chunk]->GetMaterialInfos();
            if (!table.Get(layer))
                continue;
            // Going up through the layers means key layer - 1 is already free: removing layer 1 of
            // 4 clears key 1, then 2 becomes 1 and 3 becomes 2. Going down would put 3 onto a key
            // 2 that is still in use.
            table.Remove(layer);
            table.AddEmpty(layer - 1);
        }
    // The record goes last, because the loops above read its chunk list and count on the old
    // numbering of the layers.
    RemoveTerrainRecordAt(aMaterialLayers, index);
}

// Takes the same three steps as RemoveMaterialLayerAt, but a renumbered entry also carries its
// contents to the new key, since the anchors placed on a chunk are stored there.
void Terrain::RemoveVegetationLayerAt(uint32_t index)
{
    if (index >= aVegetationLayers.GetCount())
        return;
    for (uint32_t chunk : aVegetationLayers[index]->GetChunks().GetList())
        if (chunk < aChunks.GetCount())
            aChunks[chunk]->GetVegetationInfos().Remove(index);
    for (uint32_t layer = index + 1; layer < aVegetationLayers.GetCount(); ++layer)
        for (uint32_t chunk : aVegetationLayers[layer]->GetChunks().GetList())
        {
            if (chunk >= aChunks.GetCount())
                continue;
            auto& table = aChunks[chunk]->GetVegetationInfos();
            const TerrainChunk::VegetationInfos* infos = table.Get(layer);
            if (!infos)
                continue;
            // The entry moves whole, anchors included.
            const TerrainChunk::VegetationInfos moved = *infos;
            // The entry was copied by value above because infos points into the table: once the
            // key is removed, the pointer must not be read.
            table.Remove(layer);
            table.Add(layer - 1, moved);
        }
    RemoveTerrainRecordAt(aVegetationLayers, index);
}

void Terrain::RemoveRoadLayerAt(uint32_t index)
{
    RemoveTerrainRecordAt(aRoadLayers, index);
}

void Terrain::RemoveAllMaterialLayers()
{
    // Each layer goes through RemoveMaterialLayerAt so that the chunks lose its key too. Taking
    // the last one each time leaves no later layers to renumber.
    while (aMaterialLayers.GetCount() != 0)
        RemoveMaterialLayerAt(aMaterialLayers.GetCount() - 1);
}

void Terrain::RemoveAllVegetationLayers()
{
    // From the back for the same reason: no anchors have to be copied from key to key while the
    // list empties.
    while (aVegetationLayers.GetCount() != 0)
        RemoveVegetationLayerAt(aVegetationLayers.GetCount() - 1);
}

void Terrain::RemoveAllRoadLayers()
{
    RemoveAllTerrainRecords(aRoadLayers);
}

void Terrain::SwapMaterialLayers(uint32_t a, uint32_t b)
{
    SwapTerrainRecords(aMaterialLayers, a, b);
}

void Terrain::SwapRoadLayers(uint32_t a, uint32_t b)
{
    SwapTerrainRecords(aRoadLayers, a, b);
}

// The anchors stored under keys a and b trade keys in each chunk, and then the records trade
// places. Each layer thus finds its own anchors under its new index. Its chunk list needs no
// change, because it travels with the record.
void Terrain::SwapVegetationLayers(uint32_t a, uint32_t b)
{
    if (a >= aVegetationLayers.GetCount() || b >= aVegetationLayers.GetCount())
        return;
    // Walks all the chunks instead of the two chunk lists, so an entry under either key is found
    // wherever it is.
    for (TerrainChunk* chunk : aChunks)
    {
        auto& table = chunk->GetVegetationInfos();
        TerrainChunk::VegetationInfos* infosA = table.Get(a);
        TerrainChunk::VegetationInfos* infosB = table.Get(b);
        if (infosA && infosB)
        {
            if (a != b)
            {
                // A copy of the first list is needed, since the next assignment overwrites it.
                // With a equal to b both pointers name one entry and nothing has to move.
                const Array<TerrainChunk::EntityAnchor, kMemoryCategoryTerrain> anchors = infosA->aAnchors;
                infosA->aAnchors = infosB->aAnchors;
                table.Get(b)->aAnchors = anchors;
            }
            continue;
        }
        // Here at most one key has an entry. With only a present the move is from a to b;
        // otherwise it is from b to a, and the null source below skips a chunk that has neither.
        const uint32_t from = infosA ? a : b;
        const uint32_t to = infosA ? b : a;
        const TerrainChunk::VegetationInfos* source = infosA ? infosA : infosB;
        if (!source)
            continue;
        // The anchors are copied out before AddEmpty, since inserting a key may move the table's
        // entries and leave source pointing at old storage.
        const Array<TerrainChunk::EntityAnchor, kMemoryCategoryTerrain> anchors = source->aAnchors;
        if (!table.AddEmpty(to))
            continue;
        table.Get(to)->aAnchors = anchors;
        // The old key is removed only once the new one is filled, so an AddEmpty that fails does
        // not cost the chunk its anchors.
        table.Remove(from);
    }
    SwapTerrainRecords(aVegetationLayers, a, b);
    // Both layers drop their instances, even when a equals b. The indexing is in range because of
    // the test at the top.
    aVegetationLayers[a]->GetInstances().RemoveAll(true);
    aVegetationLayers[b]->GetInstances().RemoveAll(true);
}

// ---------------------------------------------------------------------------------
// Road curves

Curve3* Terrain::FindRoadLayerCurve(uint32_t layer, uint32_t curve) const
{
    // Answers null for a layer or curve out of range, so the methods below need no range test of
    // their own for either. The pointer leads into the layer's curve array: do not keep it across
    // adding or removing a curve.
    TerrainRoadLayer* road = FindRoadLayer(layer);
    return road && curve < road->GetCurves().GetCount() ? &road->GetCurves()[curve] : nullptr;
}

bool Terrain::AddRoadLayerCurveAt(uint32_t layer, uint32_t& curve)
{
    TerrainRoadLayer* road = FindRoadLayer(layer);
    if (!road)
        return false;
    Array<Curve3, kMemoryCategoryTerrain>& curves = road->GetCurves();
    const uint32_t added = curves.Add(Curve3());
    if (added == Array<Curve3>::kInvalidIndex)
        return false;
    // The type is set on the stored copy, through the index that Add answered, and not on the
    // temporary that was passed in.
    curves[added].SetType(Curve3::kCurveTypeCatmullRom);
    curve = added;
    return true;
}

void Terrain::RemoveRoadLayerCurveAt(uint32_t layer, uint32_t curve)
{
    // A non-null answer proves both indices valid, which is what allows the direct access to
    // aRoadLayers.
    if (FindRoadLayerCurve(layer, curve))
        aRoadLayers[layer]->GetCurves().RemoveAt(curve, 1);
}

bool Terrain::AddRoadLayerCurvePointAt(uint32_t layer, uint32_t curve, const Vector3& point)
{
    Curve3* found = FindRoadLayerCurve(layer, curve);
    return found && found->AddPoint(point);
}

bool Terrain::SetRoadLayerCurvePointAt(uint32_t layer, uint32_t curve, uint32_t point, const Vector3& value)
{
    Curve3* found = FindRoadLayerCurve(layer, curve);
    if (!found || point >= found->GetPointCount())
        return false;
    // The curve is refilled in order so that its bounds take in the new point.
    Array<Vector3> points;
    // With points P0, P1, P2 and a new value V for point 1, the copy becomes P0, V, P2. It is
    // complete before the curve is touched, so running out of memory here leaves the curve
    // unchanged.
    for (uint32_t i = 0; i < found->GetPointCount(); ++i)
        if (points.Add(i == point ? value : found->GetPointAt(i)) == Array<Vector3>::kInvalidIndex)
            return false;
    // From here on the old points are gone from the curve. A failed AddPoint does not stop the
    // loop: the remaining points are still tried, and the result turns false.
    found->RemoveAllPoints();
    bool added = true;
    for (const Vector3& each : points)
        added &= found->AddPoint(each);
    return added;
}

bool Terrain::RemoveRoadLayerCurvePointAt(uint32_t layer, uint32_t curve, uint32_t point)
{
    Curve3* found = FindRoadLayerCurve(layer, curve);
    return found && found->RemovePointAt(point);
}

// ---------------------------------------------------------------------------------
// Geometry modifiers

bool Terrain::AddGeometryModifier(uint32_t& index)
{
    return AddTerrainRecord(aGeometryModifiers, index);
}

void Terrain::RemoveGeometryModifierAt(uint32_t index)
{
    RemoveTerrainRecordAt(aGeometryModifiers, index);
}

void Terrain::RemoveAllGeometryModifiers()
{
    RemoveAllTerrainRecords(aGeometryModifiers);
}

// A modifier keeps each affected chunk twice, as an entry in aAffectedChunks and as a key in
// hMasks. The methods here change both together, and a chunk that is already listed is left alone
// with its mask.
void Terrain::AddGeometryModifierAffectedChunkAt(uint32_t index, uint32_t chunk)
{
    GeometryModifier* modifier = FindGeometryModifier(index);
    if (!modifier || HasTerrainChunkIndex(modifier->aAffectedChunks, chunk))
        return;
    if (!modifier->hMasks.Get(chunk) && !modifier->hMasks.AddEmpty(chunk))
        return;
    // When the list cannot grow, the mask goes as well, so that no mask stays behind for a chunk
    // that is not listed.
    if (modifier->aAffectedChunks.Add(chunk) == Array<uint32_t>::kInvalidIndex)
        modifier->hMasks.Remove(chunk);
}

// Both halves are removed whatever the other one held; a chunk that is not affected changes
// nothing in the list.
void Terrain::RemoveGeometryModifierAffectedChunkAt(uint32_t index, uint32_t chunk)
{
    if (GeometryModifier* modifier = FindGeometryModifier(index))
    {
        RemoveTerrainChunkIndex(modifier->aAffectedChunks, chunk);
        modifier->hMasks.Remove(chunk);
    }
}

void Terrain::RemoveGeometryModifierAllAffectedChunksAt(uint32_t index)
{
    if (GeometryModifier* modifier = FindGeometryModifier(index))
    {
        modifier->aAffectedChunks.RemoveAll(false);
        modifier->hMasks.RemoveAll(false);
    }
}

// ---------------------------------------------------------------------------------
// Influences and anchors

bool Terrain::AddChunkMaterialLayerInfluence(uint32_t chunk, uint32_t layer)
{
    // An influence has two sides: the layer's key in the chunk's table and the chunk's index in
    // the layer's list. The key is added first, so a failure there returns before the list is
    // touched.
    TerrainChunk* found = FindChunk(chunk);
    TerrainMaterialLayer* material = FindMaterialLayer(layer);
    if (!found || !material || !found->GetMaterialInfos().AddEmpty(layer))
        return false;
    // The list may already name the chunk, and a second entry would make every loop over the
    // layer's chunks visit it twice.
    if (!HasTerrainChunkIndex(material->GetChunks().GetList(), chunk))
        material->GetChunks().Add(chunk);
    return true;
}

bool Terrain::AddChunkVegetationLayerInfluence(uint32_t chunk, uint32_t layer)
{
    TerrainChunk* found = FindChunk(chunk);
    TerrainVegetationLayer* vegetation = FindVegetationLayer(layer);
    if (!found || !vegetation || !found->GetVegetationInfos().AddEmpty(layer))
        return false;
    if (!HasTerrainChunkIndex(vegetation->GetChunks().GetList(), chunk))
        vegetation->GetChunks().Add(chunk);
    return true;
}

void Terrain::RemoveChunkMaterialLayerInfluence(uint32_t chunk, uint32_t layer)
{
    TerrainMaterialLayer* material = FindMaterialLayer(layer);
    if (!material)
        return;
    // A chunk index that is out of range has no table, but the index is still taken off the
    // layer's list below.
    if (TerrainChunk* found = FindChunk(chunk))
        found->GetMaterialInfos().Remove(layer);
    material->GetChunks().Remove(chunk);
}

void Terrain::RemoveChunkVegetationLayerInfluence(uint32_t chunk, uint32_t layer)
{
    TerrainVegetationLayer* vegetation = FindVegetationLayer(layer);
    if (!vegetation)
        return;
    // Dropping the vegetation entry drops the chunk's anchors for this layer with it.
    if (TerrainChunk* found = FindChunk(chunk))
        found->GetVegetationInfos().Remove(layer);
    vegetation->GetChunks().Remove(chunk);
}

bool Terrain::AddChunkVegetationAnchor(uint32_t chunk, uint32_t layer, const Vector3& position, const Vector3& axis0,
                                       const Vector3& axis1, const Vector3& axis2, float scale, GFXColor color)
{
    TerrainChunk* found = FindChunk(chunk);
    // An anchor needs an existing entry, so AddChunkVegetationLayerInfluence has to come first for
    // this chunk and layer; otherwise the answer is false.
    TerrainChunk::VegetationInfos* infos = found ? found->GetVegetationInfos().Get(layer) : nullptr;
    if (!infos)
        return false;
    TerrainChunk::EntityAnchor anchor;
    anchor.vPosition = position;
    const Vector3* axes[3] = {&axis0, &axis1, &axis2};
    for (uint32_t a = 0; a < 3; ++a)
    {
        // The axes are stored as signed bytes, three per axis, and so lose precision: a component
        // of 0.5 is kept as 63 of 127.
        anchor.aAxes[a][0] = EncodeAnchorAxisComponent(axes[a]->x);
        anchor.aAxes[a][1] = EncodeAnchorAxisComponent(axes[a]->y);
        anchor.aAxes[a][2] = EncodeAnchorAxisComponent(axes[a]->z);
    }
    // The alpha byte carries the scale; NaN counts as 0.
    const float alpha = std::min(scale, 1.0f) * 255.0f;
    // A scale of 0.5 gives 127.5 and is stored as 127; 1 and above give 255; zero, negative values
    // and NaN fail the comparison and give 0.
    const uint32_t alphaByte = alpha > 0.0f ? uint32_t(std::min(alpha, 255.0f)) : 0u;
    // The colour keeps its upper three bytes and loses its own alpha: 0x336699FF with a scale of
    // 0.5 becomes 0x3366997F.
    anchor.oColor = GFXColor((color.GetRGBA() & 0xFFFFFF00u) | alphaByte);
    return infos->aAnchors.Add(anchor) != Array<TerrainChunk::EntityAnchor>::kInvalidIndex;
}

void Terrain::ClearChunkVegetationAnchorList(uint32_t chunk, uint32_t layer)
{
    // Only the anchors go; the entry itself stays, so new anchors can be added without renewing
    // the influence.
    TerrainChunk* found = FindChunk(chunk);
    if (TerrainChunk::VegetationInfos* infos = found ? found->GetVegetationInfos().Get(layer) : nullptr)
        infos->aAnchors.RemoveAll(false);
}

// ---------------------------------------------------------------------------------
// Borders

namespace
{
// Gives two cells the mean of their heights and the normalised sum of their normals.
// A neighbour with an empty map (other null) contributes height 0 and a zero normal.
void PairTerrainBorderCells(TerrainGeometryMap& map, uint8_t i, uint8_t j, TerrainGeometryMap* other, uint8_t oi,
                            uint8_t oj)
{
    const float otherHeight = other ? other->GetHeight(oi, oj) : 0.0f;
    const Vector3 otherNormal = other ? other->GetNormal(oi, oj) : Vector3();
    // Heights 10 and 4 both become 7; beside an empty map, 10 becomes 5. The results are worked
    // out before either map is written, so both sides get the same values.
    const float height = (map.GetHeight(i, j) + otherHeight) * 0.5f;
    // Normals (0, 1, 0) and (1, 0, 0) give about (0.71, 0.71, 0). A zero partner adds nothing, so
    // the direction stays as it was.
    const Vector3 normal = (map.GetNormal(i, j) + otherNormal).GetNormalized();
    map.SetHeight(i, j, height);
    map.SetNormal(i, j, normal);
    if (other)
    {
        other->SetHeight(oi, oj, height);
        other->SetNormal(oi, oj, normal);
    }
}

// The neighbour's map when it has the cell (oi, oj), null when its map is empty; false
// when its map is smaller than the cell needs (only the cells both maps have pair).
bool FindTerrainBorderPartner(TerrainChunk* neighbour, uint32_t oi, uint32_t oj, TerrainGeometryMap*& map)
{
    // There are three outcomes: true with a map, true with null, and false, where the cell must
    // not be paired. The neighbour itself must not be null; UnifyChunkBorders tests that before
    // each call.
    TerrainGeometryMap& other = neighbour->GetGeometryMap();
    map = nullptr;
    if (other.GetSize() == 0)
        return true;
    if (oi >= other.GetSize() || oj >= other.GetSize())
        return false;
    map = &other;
    return true;
}
} // namespace

// Evens out the edge cells of one chunk with those of its four neighbours, writing to both sides.
// A side without a neighbour keeps its cells, and a chunk whose own map is empty is left alone.
void Terrain::UnifyChunkBorders(uint32_t index)
{
    TerrainChunk* chunk = FindChunk(index);
    if (!chunk || chunk->GetGeometryMap().GetSize() == 0)
        return;
    FlushParticleUpdates();
    TerrainGeometryMap& map = chunk->GetGeometryMap();
    const uint32_t s = map.GetSize();
    uint32_t n = 0, so = 0, e = 0, w = 0;
    TerrainChunk* north = GetChunkNAdjacentChunk(index, n) ? aChunks[n] : nullptr;
    TerrainChunk* south = GetChunkSAdjacentChunk(index, so) ? aChunks[so] : nullptr;
    TerrainChunk* east = GetChunkEAdjacentChunk(index, e) ? aChunks[e] : nullptr;
    TerrainChunk* west = GetChunkWAdjacentChunk(index, w) ? aChunks[w] : nullptr;
    // The first two indices are the cell in this chunk, the last two its partner in the neighbour.
    // The partner is looked up per cell because the maps may differ in size.
    auto pair = [&](TerrainChunk* neighbour, uint32_t i, uint32_t j, uint32_t oi, uint32_t oj) {
        TerrainGeometryMap* other = nullptr;
        if (FindTerrainBorderPartner(neighbour, oi, oj, other))
            PairTerrainBorderCells(map, uint8_t(i), uint8_t(j), other, uint8_t(oi), uint8_t(oj));
    };
    for (uint32_t i = 0; i < s; ++i)
        for (uint32_t j = 0; j < s; ++j)
        {
            // With s = 5, cell (2, 4) pairs with the north neighbour's (2, 0), and cell (4, 2)
            // with the east neighbour's (0, 2). A corner cell can meet two neighbours; the second
            // pairing then starts from the result of the first.
            if (north && j == s - 1)
                pair(north, i, s - 1, i, 0);
            if (south && j == 0)
                pair(south, i, 0, i, s - 1);
            if (east && i == s - 1)
                pair(east, s - 1, j, 0, j);
            if (west && i == 0)
                pair(west, 0, j, s - 1, j);
        }
}

// A border between two chunks comes up once from each side. If its cells still agree at the second
// visit, their heights stay put: the mean of 7 and 7 is 7.
void Terrain::UnifyChunksBorders()
{
    for (uint32_t i = 0; i < aChunks.GetCount(); ++i)
        UnifyChunkBorders(i);
}

} // namespace Quarrion::EngineCore
