/*
 * Resolves selected terrain chunks, road points and navigation nodes to boxes or positions, and
 * edits those selections. Selections are held as plain indexes or packed road point codes, so the
 * getters check them against the current scene before use. Road access goes from a code through
 * DecodeTerrainRoadPoint to FindSelectedRoadCurve, which yields the curve or null. The getters
 * returning bool write their output only when they return true. The order of aSelectedRoadPoints
 * matters, since its last entry counts as the last selected point until deletion sorts and empties
 * the list.
 */
#include "EngineCore/EditionLevel/SceneEditionManager.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Core/Curve3.h"

namespace Quarrion::EngineCore
{

namespace
{
// Returns null for a missing terrain or an index out of range, so callers need only one test. The
// pointer leads into the layer's own curves, so look it up again after removing points or curves.
const Curve3* FindSelectedRoadCurve(const Terrain* terrain, uint32_t layer, uint32_t curve)
{
    if (!terrain || layer >= terrain->GetRoadLayerCount())
        return nullptr;
    const TerrainRoadLayer* road = terrain->GetRoadLayerAt(layer);
    if (!road || curve >= road->GetCurves().GetCount())
        return nullptr;
    return &road->GetCurves()[curve];
}
} // namespace

bool SceneEditionManager::GetChunkBox(uint32_t chunk, Vector3& min, Vector3& max) const
{
    const Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr;
    if (!terrain || chunk >= terrain->GetChunkCount() || !terrain->GetChunkAt(chunk))
        return false;
    const Box& box = terrain->GetChunkAt(chunk)->GetBoundingBox();
    min = box.min;
    max = box.max;
    return true;
}

// The point index is checked here because FindSelectedRoadCurve vouches only for the layer and the
// curve.
bool SceneEditionManager::GetRoadPointPosition(uint32_t code, Vector3& position) const
{
    unsigned int layer, curve, point;
    DecodeTerrainRoadPoint(code, layer, curve, point);
    const Curve3* found = FindSelectedRoadCurve(pScene ? pScene->GetTerrain() : nullptr, layer, curve);
    if (!found || point >= found->GetPointCount())
        return false;
    position = found->GetPointAt(point);
    return true;
}

bool SceneEditionManager::GetNavigationNodePosition(uint32_t node, Vector3& position) const
{
    const SceneNavigationManager* navigation = pScene ? pScene->GetNavigationManager() : nullptr;
    if (!navigation || node >= navigation->GetNodeCount())
        return false;
    position = navigation->GetNodeAt(node).vPosition;
    return true;
}

void SceneEditionManager::SetTerrainChunkSelected(uint32_t chunk, bool selected, bool skipDuplicateTest)
{
    // This shortcut appends without searching the list, so the caller must know that the chunk is
    // not listed yet.
    if (selected && skipDuplicateTest)
        aSelectedTerrainChunks.Add(chunk);
    else
        SetListed(aSelectedTerrainChunks, chunk, selected);
}

// A selected node is recorded twice, in the list and as a mark in its own flags, so both have to
// be cleared together.
void SceneEditionManager::ClearNavigationNodeSelection()
{
    SceneNavigationManager* navigation = pScene ? pScene->GetNavigationManager() : nullptr;
    if (navigation)
    {
        const uint32_t count = navigation->GetNodeCount() < aSelectedNavigationNodes.GetCount()
                                   ? navigation->GetNodeCount()
                                   : aSelectedNavigationNodes.GetCount();
        for (uint32_t i = 0; i < count; ++i)
        {
            // A node index of an older navigation mesh may lie past the present one.
            const uint32_t node = aSelectedNavigationNodes[i];
            if (node < navigation->GetNodeCount())
                navigation->GetNodeAt(node).iSelectionFlags &= static_cast<uint8_t>(~kNavigationNodeSelectedMark);
        }
    }
    aSelectedNavigationNodes.RemoveAll(false);
}

// Gives kNone for an empty selection, which callers must test before decoding the result.
uint32_t SceneEditionManager::GetLastSelectedTerrainRoadPoint() const
{
    const uint32_t count = aSelectedRoadPoints.GetCount();
    return count > 0 ? aSelectedRoadPoints[count - 1] : kNone;
}

Vector3 SceneEditionManager::GetSelectedTerrainRoadPointPositionAt(unsigned int i) const
{
    Vector3 position;
    // The result of the lookup is ignored: for a stale code, as for an index out of range, the
    // caller gets the default vector and no sign of failure.
    if (i < aSelectedRoadPoints.GetCount())
        GetRoadPointPosition(aSelectedRoadPoints[i], position);
    return position;
}

Vector3 SceneEditionManager::GetLastSelectedTerrainRoadPointPosition() const
{
    const uint32_t count = aSelectedRoadPoints.GetCount();
    return count > 0 ? GetSelectedTerrainRoadPointPositionAt(count - 1) : Vector3();
}

void SceneEditionManager::DeleteSelectedTerrainRoadPoints()
{
    // Descending codes: removing a point never moves one still to be removed.
    const uint32_t count = aSelectedRoadPoints.GetCount();
    // With points 2 and 5 of one curve selected, 5 is removed first and 2 keeps its index; the
    // other way round, 5 would have become 4.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j)
            if (aSelectedRoadPoints[j] > aSelectedRoadPoints[i])
            {
                const uint32_t held = aSelectedRoadPoints[i];
                aSelectedRoadPoints[i] = aSelectedRoadPoints[j];
                aSelectedRoadPoints[j] = held;
            }
    Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr;
    for (uint32_t i = 0; i < count && terrain; ++i)
    {
        unsigned int layer, curve, point;
        DecodeTerrainRoadPoint(aSelectedRoadPoints[i], layer, curve, point);
        const Curve3* found = FindSelectedRoadCurve(terrain, layer, curve);
        // A code that no longer matches the terrain is skipped and the remaining ones are still
        // handled.
        if (!found || point >= found->GetPointCount())
            continue;
        terrain->RemoveRoadLayerCurvePointAt(layer, curve, point);
        // The curve is fetched anew because the removal has just changed it. A curve left without
        // points is removed too, and the descending order means curves behind it in the layer were
        // already dealt with.
        found = FindSelectedRoadCurve(terrain, layer, curve);
        if (found && found->GetPointCount() == 0)
            terrain->RemoveRoadLayerCurveAt(layer, curve);
    }
    // The codes are dropped even without a terrain, since the indexes in them are out of date
    // after the removals.
    aSelectedRoadPoints.RemoveAll(false);
}

} // namespace Quarrion::EngineCore
