/*
 * Builds, places and destroys the static meshes ODE collides with: one record per usable mesh
 * subset of a collider object, and one per terrain chunk. Both paths fill vertex and index arrays,
 * let CreateStaticGeomRecord copy them and make the geometry, then enter the record in a table.
 * Object records are keyed by a fresh ID, which the collider attributes also keep, and hold a
 * reference on their object until RemoveObjectStaticGeom gives it back. Terrain records are keyed
 * by chunk and hold no reference. Geometry outside the simulation's box is disabled rather than
 * destroyed, so its record can still be found and removed.
 */
#include "EngineCore/HighLevel/Dynamics/DYNConversions.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <ode/ode.h>

#include <cmath>

namespace Quarrion::EngineCore
{

using namespace DYNConversions;

namespace
{

// The placed geometry's bounds lie inside the simulation's box.
bool StaticGeomFitsODEBox(dxGeom* geom)
{
    // The bounds are those of the current placement, so position and rotation must be set before
    // this is asked. The negated comparison makes a NaN bound fail as well.
    dReal bounds[6];
    dGeomGetAABB(geom, bounds);
    for (dReal bound : bounds)
        if (!(std::fabs(bound) <= kODEMaxCoordinate))
            return false;
    return true;
}

bool IsFiniteStaticRotation(const Quaternion& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

} // namespace

// The table holds pointers, so Get yields the address of a slot, or null for an unknown ID. The
// record stays the table's and is gone once removed.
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

// Past 4294967295 the unsigned counter wraps to 0, which the loop skips, as it does an ID still in
// this manager's table. The ID is not reserved until the caller adds a record under it.
uint32_t SceneDynamicsManager::NewStaticGeomID()
{
    // A process-wide counter stands for the record's address: unique among live
    // records of every scene, never 0, and rising, so the table meets records in the
    // order they were made.
    do
        ++iLastStaticGeomID;
    while (iLastStaticGeomID == 0 || hObjectStaticGeoms.Get(iLastStaticGeomID));
    return iLastStaticGeomID;
}

// Returns a record with its own copies of the arrays and a geometry already in pSpace. It is in no
// table yet and has no object: the caller sets both, and must destroy the record if it cannot be
// added. Failure gives null with nothing left behind.
SceneDynamicsManager::ODEStaticGeom* SceneDynamicsManager::CreateStaticGeomRecord(
    Array<Vector3, kMemoryCategoryDynamics>& vertices, Array<int32_t, kMemoryCategoryDynamics>& indices,
    uint32_t partIndex)
{
    // Fewer than three indices make no triangle. A subset whose triangles were all filtered out
    // ends here and gets no record.
    if (!pSpace || indices.GetCount() < 3)
        return nullptr;
    // ODE ends the process on a mesh with a vertex that is not finite.
    for (const Vector3& vertex : vertices)
        if (!IsFinite(vertex))
        {
            Log::Warning(kLogCategoryDebug, "A collision mesh with a vertex that is not finite is ignored");
            return nullptr;
        }
    ODEStaticGeom* record = nullptr;
    if (!Memory::Alloc(record, true, __FILE__, __LINE__, kMemoryCategoryDynamics))
        return nullptr;
    record->pMeshData = dGeomTriMeshDataCreate();
    // DestroyStaticGeomRecord tests each member before freeing it, so it can take a record that is
    // only half built.
    if (!record->pMeshData || !record->aVertices.Copy(vertices) || !record->aIndices.Copy(indices))
    {
        DestroyStaticGeomRecord(record);
        return nullptr;
    }
    record->iPartIndex = partIndex;
    // A trailing index that makes no whole triangle is left out.
    const uint32_t indexCount = record->aIndices.GetCount() - record->aIndices.GetCount() % 3;
    static_assert(sizeof(Vector3) == 12, "ODE reads the vertices as three packed floats");
    // ODE keeps pointers to these arrays instead of copying them, so the record's arrays must not
    // be resized or freed while the geometry exists. Both strides are 12 bytes: three floats a
    // vertex, three 32-bit indices a triangle. With 8 indices, 8 - 8 % 3 passes 6 of them, or two
    // triangles.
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

// Takes null and half-built records. It neither releases the record's object nor clears its table
// slot; callers do both where they apply.
void SceneDynamicsManager::DestroyStaticGeomRecord(ODEStaticGeom* record)
{
    if (!record)
        return;
    if (record->pGeom)
    {
        // The cache belongs to the geometry, so it is cleared while the geometry still exists.
        dGeomTriMeshClearTCCache(record->pGeom);
        dGeomDestroy(record->pGeom);
    }
    // The mesh data goes after the geometry that reads it, the arrays after both.
    if (record->pMeshData)
        dGeomTriMeshDataDestroy(record->pMeshData);
    Memory::Free(record, true);
}

// Copies the object's global translation and rotation to ODE. Scale and shear were baked into the
// vertices, so a change in those needs the record rebuilt, not just placed again.
void SceneDynamicsManager::PlaceStaticGeom(ODEStaticGeom& record)
{
    if (!record.pGeom || !record.pObject)
        return;
    const Transform& transform = record.pObject->GetTransform();
    const Vector3 translation = record.pObject->ComputeGlobalTranslation();
    const Quaternion globalRotation = transform.GetRotation(Transform::kGlobalSpace);
    // ODE ends the process on a geometry placed where nothing is finite: such a
    // geometry takes no part in collisions until its object is somewhere again.
    if (!IsFinite(translation) || !IsFiniteStaticRotation(globalRotation))
    {
        dGeomDisable(record.pGeom);
        return;
    }
    // Position and rotation both go in before the box test, because the bounds it reads depend on
    // the two together.
    dGeomSetPosition(record.pGeom, translation.x, translation.y, translation.z);
    dQuaternion rotation;
    ToODEQuaternion(globalRotation, rotation);
    dGeomSetQuaternion(record.pGeom, rotation);
    // Nor does ODE take one beyond the box: it stays out until its object is back.
    if (!StaticGeomFitsODEBox(record.pGeom))
    {
        // The flag limits the warning to one per stay outside, however often the object is placed
        // there.
        if (!record.bOutsideLogged)
            Log::WarningF(kLogCategoryNone, "Collision mesh of object %u lies beyond %g and leaves the collisions",
                          record.pObject->GetID(), double(kODEMaxCoordinate));
        record.bOutsideLogged = true;
        dGeomDisable(record.pGeom);
        return;
    }
    // Clearing the flag lets the next departure be logged, and enabling undoes a disable from an
    // earlier placement.
    record.bOutsideLogged = false;
    dGeomEnable(record.pGeom);
}

// Builds the object's records from scratch, so it can be called again after its mesh or scale
// changes without leaving duplicates.
void SceneDynamicsManager::CreateObjectStaticGeom(Object* object)
{
    const uint32_t needed = Object::kTypeShape | Object::kTypeCollider;
    // Comparing with the whole mask demands both bits; a test for non-zero would let through an
    // object with only one.
    if (!object || (object->GetType() & needed) != needed || !object->GetColliderAttributes())
        return;
    // The old records go before the mesh is looked up, so an object that has lost its mesh ends
    // with none. This also comes before the lock below, as the removal takes the same mutex
    // itself.
    if (object->GetColliderAttributes()->GetSceneStaticGeomIDCount() != 0)
        RemoveObjectStaticGeom(object);
    const ObjectShapeAttributes* shape = object->GetShapeAttributes();
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    const GFXMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh)
        return;
    oObjectGeomMutex.Lock();
    // Scratch arrays shared by the subsets; each call empties them before use.
    Array<Vector3, kMemoryCategoryDynamics> vertices;
    Array<int32_t, kMemoryCategoryDynamics> indices;
    for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
        CreateSubsetStaticGeom(*object, *mesh, i, vertices, indices);
    oObjectGeomMutex.Unlock();
}

// Reads one subset's triangles, bakes in scale and shear, drops unusable triangles and registers
// the result. The caller holds oObjectGeomMutex. A subset that fails at some step is skipped and
// the others still get their records.
void SceneDynamicsManager::CreateSubsetStaticGeom(Object& object, const GFXMesh& mesh, uint32_t subsetIndex,
                                                  Array<Vector3, kMemoryCategoryDynamics>& vertices,
                                                  Array<int32_t, kMemoryCategoryDynamics>& indices)
{
    GFXMeshSubset* subset = mesh.GetSubset(subsetIndex);
    if (!subset)
        return;
    if (subset->GetPrimitiveType() != GFXMeshSubset::kPrimitiveTypeTriangleList)
    {
        Log::Warning(kLogCategoryDebug, "Cannot build collision mesh from non triangle mesh primitives");
        return;
    }
    const GFXVertexBuffer* vb = subset->GetVB();
    if (!vb)
        return;
    const uint32_t vertexCount = vb->GetVertexCount();
    const GFXIndexBuffer* ib = subset->GetIB();
    // The larger count sets the room, and without an index buffer the vertex count does. With 100
    // vertices and 36 indices the room is 100, and the 64 entries not written are cut off after
    // reading.
    const uint32_t indexRoom = ib && ib->GetIndexCount() > vertexCount ? ib->GetIndexCount() : vertexCount;
    vertices.RemoveAll(false);
    indices.RemoveAll(false);
    uint32_t indexCount = 0;
    static_assert(sizeof(int32_t) == sizeof(uint32_t), "indices are read as unsigned and handed over as signed");
    // The order of these operands matters: both arrays need their full size before their storage
    // is handed over to be written.
    if (vertices.AddEmpty(vertexCount, true) == vertices.kInvalidIndex ||
        indices.AddEmpty(indexRoom, true) == indices.kInvalidIndex ||
        !subset->ReadTriangleList(vertices.GetItems(), reinterpret_cast<uint32_t*>(indices.GetItems()), indexCount))
        return;
    indices.RemoveAt(indexCount, indices.GetCount() - indexCount);
    // Translation and rotation reach ODE as the geometry's placement: only scale and
    // shear are baked into the vertices.
    const Transform& transform = object.GetTransform();
    // Areas are measured after this step, so a triangle flattened by the object's scale is caught
    // too when areas are checked.
    for (Vector3& vertex : vertices)
        transform.LocalToGlobal(vertex, false, false, true, true);

    // Triangles ODE must not see: those naming a vertex that does not exist, which it
    // would read past its array, and, unless the subset is known to have none, those
    // of no area.
    const bool checkAreas = !(subset->GetFlags() & GFXMeshSubset::kFlagNoNullAreaPolygons);
    uint32_t nullAreaCount = 0;
    uint32_t outOfRangeCount = 0;
    uint32_t kept = 0;
    // Kept triangles are packed towards the front of the same array. kept never passes t, so no
    // unread index is overwritten. With three triangles and the second dropped, indices 6..8 move
    // to 3..5, kept ends at 6 and the last three entries are removed.
    for (uint32_t t = 0; t + 3 <= indices.GetCount(); t += 3)
    {
        const uint32_t a = uint32_t(indices[t]), b = uint32_t(indices[t + 1]), c = uint32_t(indices[t + 2]);
        // As unsigned numbers, negative indices become huge (-1 is 4294967295) and fail the same
        // comparison. This must precede the area test, which reads the vertices.
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
        {
            ++outOfRangeCount;
            continue;
        }
        // Written as a negation so that an area of NaN counts as null.
        if (checkAreas &&
            !(GFXMeshSubset::ComputeTriangleArea(vertices[a], vertices[b], vertices[c]) >=
              GFXMeshSubset::kMinimumTriangleArea))
        {
            ++nullAreaCount;
            continue;
        }
        for (uint32_t k = 0; k < 3; ++k)
            indices[kept++] = indices[t + k];
    }
    indices.RemoveAt(kept, indices.GetCount() - kept);
    if (nullAreaCount != 0)
        Log::WarningF(kLogCategoryNone, "%d null area polygon(s) detected in collision mesh '%s' : ignored.",
                      int(nullAreaCount), mesh.GetNameForSave().GetBuffer());
    if (outOfRangeCount != 0)
        Log::WarningF(kLogCategoryNone, "%d polygon(s) with a vertex index out of range in collision mesh '%s' : ignored.",
                      int(outOfRangeCount), mesh.GetNameForSave().GetBuffer());

    ODEStaticGeom* record = CreateStaticGeomRecord(vertices, indices, subsetIndex);
    if (!record)
        return;
    const uint32_t id = NewStaticGeomID();
    // No reference has been taken at this point, so a failed insertion has only the record to
    // undo.
    if (!hObjectStaticGeoms.Add(id, record))
    {
        DestroyStaticGeomRecord(record);
        return;
    }
    // The reference keeps the object alive while the record points to it. pObject must be set
    // before PlaceStaticGeom, which does nothing without it, and the ID stored last is how
    // RemoveObjectStaticGeom finds the record again.
    object.AddRef();
    record->pObject = &object;
    PlaceStaticGeom(*record);
    object.GetColliderAttributes()->AddSceneStaticGeomID(id);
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
    // Each pass drops the first ID whether or not a record answers to it, so the loop ends even
    // when some are unknown.
    while (collider->GetSceneStaticGeomIDCount() != 0)
    {
        const uint32_t id = collider->GetSceneStaticGeomIDAt(0);
        collider->RemoveSceneStaticGeomID(id);
        // Only a record of this manager holds a reference to give back: an ID it does
        // not know is merely forgotten.
        uint32_t index;
        if (hObjectStaticGeoms.SearchIndex(id, index) && (*hObjectStaticGeoms.GetAt(index))->pObject == object)
        {
            // The slot holds only a pointer, so the record is destroyed through it before the slot
            // goes. The release then matches the AddRef made when the record was registered.
            DestroyStaticGeomRecord(*hObjectStaticGeoms.GetAt(index));
            hObjectStaticGeoms.RemoveAt(index);
            object->Release();
        }
    }
    oObjectGeomMutex.Unlock();
    // Released after unlocking, so that if this is the last reference the object is not destroyed
    // while the mutex is held.
    object->Release();
}

// Places one record again from its object's current transform; an unknown ID is ignored.
void SceneDynamicsManager::UpdateStaticGeom(uint32_t id)
{
    ODEStaticGeom* const* record = hObjectStaticGeoms.Get(id);
    if (record)
        PlaceStaticGeom(**record);
}

// Builds a height grid for one chunk, with two triangles per cell, replacing the chunk's earlier
// record.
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
    // A box 64 wide with 33 samples a side gives cells of 64 / 32 = 2 and an offset of -16 x 2 =
    // -32, so the grid runs from -32 to 32.
    const float cell = std::floor(std::fabs(box.max.x - box.min.x) / float(side - 1));
    const float offset = -float((side - 1) / 2) * cell;
    Array<Vector3, kMemoryCategoryDynamics> vertices;
    Array<int32_t, kMemoryCategoryDynamics> indices;
    const TerrainGeometryMap::Cell* samples = map.GetCells();
    // Room for the whole grid is taken first: 3 samples a side need 9 vertices and 6 x 2 x 2 = 24
    // indices.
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
                // Vertices were added row by row, so column k of row r is vertex k + r x side, the
                // transpose of the sample order. For side 3, k 1 and r 0, v is 1 and the triangles
                // are (1, 5, 2) and (5, 1, 4), sharing the edge 1-5. Both are wound to face +y on
                // flat ground.
                const int32_t v = int32_t(k + r * side);
                const int32_t s = int32_t(side);
                for (int32_t index : {v, v + s + 1, v + 1, v + s + 1, v, v + s})
                    indices.Add(index);
            }
        if (ODEStaticGeom* record = CreateStaticGeomRecord(vertices, indices, chunk))
        {
            // Only translation is applied, and the record gets no object, so PlaceStaticGeom
            // passes it by: a chunk that moves has to be created again.
            Vector3 position;
            if (const Object* object = source->GetObject())
                position = object->ComputeGlobalTranslation();
            if (IsFinite(position))
            {
                dGeomSetPosition(record->pGeom, position.x, position.y, position.z);
                if (!StaticGeomFitsODEBox(record->pGeom))
                {
                    Log::WarningF(kLogCategoryNone, "Terrain chunk %u lies beyond %g and leaves the collisions",
                                  chunk, double(kODEMaxCoordinate));
                    dGeomDisable(record->pGeom);
                }
            }
            else
                dGeomDisable(record->pGeom);
            // A disabled record is entered as well, so that removal can find it.
            if (!hTerrainStaticGeoms.Add(chunk, record))
                DestroyStaticGeomRecord(record);
        }
    }
    oTerrainGeomMutex.Unlock();
}

// Recreates the terrain records chunk by chunk; object records are left as they are.
void SceneDynamicsManager::ODERebuildSceneStaticGeom()
{
    Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr;
    if (!pWorld || !pSpace || !terrain)
        return;
    for (uint32_t chunk = 0; chunk < terrain->GetChunkCount(); ++chunk)
        CreateTerrainStaticGeom(chunk);
}

// No object reference is tied to a terrain record, so destroying it and clearing the slot is
// enough. A chunk without a record is no error.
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
    // The first key is read afresh on each pass, since removing an entry changes what stands at
    // position 0.
    while (hTerrainStaticGeoms.GetCount() != 0)
        RemoveTerrainStaticGeom(*hTerrainStaticGeoms.GetKeyAt(0));
    hTerrainStaticGeoms.RemoveAll(true);
}

} // namespace Quarrion::EngineCore
