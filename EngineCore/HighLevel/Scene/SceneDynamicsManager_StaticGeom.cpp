#include "EngineCore/HighLevel/Dynamics/DYNConversions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include <ode/ode.h>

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
