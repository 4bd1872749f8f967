#include "EngineCore/HighLevel/Dynamics/DYNConversions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"

#include <ode/ode.h>

#include <cmath>

namespace Quarrion::EngineCore
{

using namespace DYNConversions;

const SceneDynamicsManager::ODEStaticGeom* SceneDynamicsManager::GetObjectStaticGeom(uint32_t id) const
{
    ODEStaticGeom* const* record = hObjectStaticGeoms.Get(id);
    return record ? *record : nullptr;
}

const SceneDynamicsManager::ODEStaticGeom* SceneDynamicsManager::GetTerrainStaticGeom(uint32_t chunk) const
{
    ODEStaticGeom* const* record = hTerrainStaticGeoms.Get(chunk);
    return record ? *record : nullptr;
}

uint32_t SceneDynamicsManager::NewStaticGeomID()
{
    // A counter stands for the record's address: unique among live records, never 0,
    // and rising, so the table meets records in the order they were made.
    do
        ++iLastStaticGeomID;
    while (iLastStaticGeomID == 0 || hObjectStaticGeoms.Get(iLastStaticGeomID));
    return iLastStaticGeomID;
}

SceneDynamicsManager::ODEStaticGeom* SceneDynamicsManager::CreateStaticGeomRecord(
    Array<Vector3, kMemoryCategoryDynamics>& vertices, Array<int32_t, kMemoryCategoryDynamics>& indices,
    uint32_t partIndex)
{
    if (!pSpace || indices.GetCount() < 3)
        return nullptr;
    ODEStaticGeom* record = nullptr;
    if (!Memory::Alloc(record, true, __FILE__, __LINE__, kMemoryCategoryDynamics))
        return nullptr;
    record->pMeshData = dGeomTriMeshDataCreate();
    if (!record->pMeshData || !record->aVertices.Copy(vertices) || !record->aIndices.Copy(indices))
    {
        DestroyStaticGeomRecord(record);
        return nullptr;
    }
    record->iPartIndex = partIndex;
    // A trailing index that makes no whole triangle is left out.
    const uint32_t indexCount = record->aIndices.GetCount() - record->aIndices.GetCount() % 3;
    static_assert(sizeof(Vector3) == 12, "ODE reads the vertices as three packed floats");
    dGeomTriMeshDataBuildSingle(record->pMeshData, record->aVertices.GetItems(), sizeof(Vector3),
                                static_cast<int>(record->aVertices.GetCount()), record->aIndices.GetItems(),
                                static_cast<int>(indexCount), 3 * sizeof(int32_t));
    record->pGeom = dCreateTriMesh(pSpace, record->pMeshData, nullptr, nullptr, nullptr);
    if (!record->pGeom)
    {
        DestroyStaticGeomRecord(record);
        return nullptr;
    }
    return record;
}

void SceneDynamicsManager::DestroyStaticGeomRecord(ODEStaticGeom* record)
{
    if (!record)
        return;
    if (record->pGeom)
    {
        dGeomTriMeshClearTCCache(record->pGeom);
        dGeomDestroy(record->pGeom);
    }
    // The mesh data goes after the geometry that reads it, the arrays after both.
    if (record->pMeshData)
        dGeomTriMeshDataDestroy(record->pMeshData);
    Memory::Free(record, true);
}

void SceneDynamicsManager::PlaceStaticGeom(const ODEStaticGeom& record)
{
    if (!record.pGeom || !record.pObject)
        return;
    const Transform& transform = record.pObject->GetTransform();
    const Vector3 translation = record.pObject->ComputeGlobalTranslation();
    dGeomSetPosition(record.pGeom, translation.x, translation.y, translation.z);
    dQuaternion rotation;
    ToODEQuaternion(transform.GetRotation(Transform::kGlobalSpace), rotation);
    dGeomSetQuaternion(record.pGeom, rotation);
}

void SceneDynamicsManager::RemoveObjectStaticGeom(Object* object)
{
    if (!object || !(object->GetType() & Object::kTypeCollider))
        return;
    ObjectColliderAttributes* collider = object->GetColliderAttributes();
    if (!collider)
        return;
    oObjectGeomMutex.Lock();
    // The records' references may be the object's last: hold one until the end.
    object->AddRef();
    while (collider->GetSceneStaticGeomIDCount() != 0)
    {
        const uint32_t id = collider->GetSceneStaticGeomIDAt(0);
        uint32_t index;
        if (hObjectStaticGeoms.SearchIndex(id, index))
        {
            DestroyStaticGeomRecord(*hObjectStaticGeoms.GetAt(index));
            hObjectStaticGeoms.RemoveAt(index);
        }
        collider->RemoveSceneStaticGeomID(id);
        object->Release();
    }
    oObjectGeomMutex.Unlock();
    object->Release();
}

void SceneDynamicsManager::UpdateStaticGeom(uint32_t id)
{
    ODEStaticGeom* const* record = hObjectStaticGeoms.Get(id);
    if (record)
        PlaceStaticGeom(**record);
}

void SceneDynamicsManager::CreateTerrainStaticGeom(uint32_t chunk)
{
    Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr;
    if (!terrain || !(terrain->GetFlags() & Terrain::kFlagCollisionGeometry) || chunk >= terrain->GetChunkCount())
        return;
    RemoveTerrainStaticGeom(chunk);
    const TerrainChunk* source = terrain->GetChunkAt(chunk);
    const TerrainGeometryMap& map = source->GetGeometryMap();
    const uint32_t side = map.GetSize();
    // A grid needs two samples a side to make a cell.
    if (side < 2)
        return;
    oTerrainGeomMutex.Lock();

    // Whole-unit cells across the chunk's box, the grid centred on the chunk's origin.
    const Box& box = source->GetBoundingBox();
    const float cell = std::floor(std::fabs(box.max.x - box.min.x) / float(side - 1));
    const float offset = -float((side - 1) / 2) * cell;
    Array<Vector3, kMemoryCategoryDynamics> vertices;
    Array<int32_t, kMemoryCategoryDynamics> indices;
    const TerrainGeometryMap::Cell* samples = map.GetCells();
    if (vertices.Grow(side * side) && indices.Grow(6 * (side - 1) * (side - 1)))
    {
        // Samples are stored column by column: sample k x side + r for column k, row r.
        for (uint32_t r = 0; r < side; ++r)
            for (uint32_t k = 0; k < side; ++k)
                vertices.Add({std::trunc(float(k) * cell + offset), samples[k * side + r].fHeight,
                              std::trunc(float(r) * cell + offset)});
        for (uint32_t k = 0; k + 1 < side; ++k)
            for (uint32_t r = 0; r + 1 < side; ++r)
            {
                const int32_t v = int32_t(k + r * side);
                const int32_t s = int32_t(side);
                for (int32_t index : {v, v + s + 1, v + 1, v + s + 1, v, v + s})
                    indices.Add(index);
            }
        if (ODEStaticGeom* record = CreateStaticGeomRecord(vertices, indices, chunk))
        {
            Vector3 position;
            if (const Object* object = source->GetObject())
                position = object->ComputeGlobalTranslation();
            dGeomSetPosition(record->pGeom, position.x, position.y, position.z);
            if (!hTerrainStaticGeoms.Add(chunk, record))
                DestroyStaticGeomRecord(record);
        }
    }
    oTerrainGeomMutex.Unlock();
}

void SceneDynamicsManager::ODERebuildSceneStaticGeom()
{
    Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr;
    if (!pWorld || !pSpace || !terrain)
        return;
    for (uint32_t chunk = 0; chunk < terrain->GetChunkCount(); ++chunk)
        CreateTerrainStaticGeom(chunk);
}

void SceneDynamicsManager::RemoveTerrainStaticGeom(uint32_t chunk)
{
    oTerrainGeomMutex.Lock();
    uint32_t index;
    if (hTerrainStaticGeoms.SearchIndex(chunk, index))
    {
        DestroyStaticGeomRecord(*hTerrainStaticGeoms.GetAt(index));
        hTerrainStaticGeoms.RemoveAt(index);
    }
    oTerrainGeomMutex.Unlock();
}

void SceneDynamicsManager::ODEClearSceneStaticGeom()
{
    while (hTerrainStaticGeoms.GetCount() != 0)
        RemoveTerrainStaticGeom(*hTerrainStaticGeoms.GetKeyAt(0));
    hTerrainStaticGeoms.RemoveAll(true);
}

} // namespace Quarrion::EngineCore
