/*
 * Toggles what a dragged screen rectangle covers, and single faces of the previewed mesh.
 * ToggleInRectangleSelection builds one RectangleTest from the active camera and the two drag
 * corners, walks the kind of item named by eSelectionFilter and flips those whose test point lies
 * inside. ToggleObjectFaceSelection keeps two records in step: aSelectedMeshFaces holds face
 * numbers, while the temporary object's first vertex buffer holds a three-vertex copy of the
 * listed faces. It needs the preview object and its empty mesh to be set up beforehand.
 */
#include "EngineCore/EditionLevel/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneObjectIterator.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{
// The fields of a road point code: a layer, curve or point index past them would make
// the code name another point.
constexpr uint32_t kRoadPointLayerLimit = 4096;
// Limits of 4096, 4096 and 256 take 12, 12 and 8 bits, which together fill a 32-bit code.
constexpr uint32_t kRoadPointCurveLimit = 4096;
constexpr uint32_t kRoadPointPointLimit = 256;
// Two highlight triangles are the same when every coordinate differs by less.
constexpr float kFacePositionTolerance = 1e-6f;

// What the active camera sees inside the dragged rectangle, in normalised device
// coordinates; every bound is strict.
class RectangleTest
{
public:
    // The drag may run in any direction, so the corners are sorted per axis: start (0.5, -0.2) and
    // end (-0.1, 0.4) give x from -0.1 to 0.5 and y from -0.2 to 0.4.
    RectangleTest(const ObjectCameraAttributes& camera, const Vector2& start, const Vector2& end)
        : oFrustum(camera.GetFrustum()), mViewProjection(camera.GetViewProjectionMatrix()),
          fMinX(std::min(start.x, end.x)), fMaxX(std::max(start.x, end.x)), fMinY(std::min(start.y, end.y)),
          fMaxY(std::max(start.y, end.y))
    {
    }
    bool Contains(const Vector3& point) const
    {
        // The planes come before the projection because a point behind the camera can still
        // project into the rectangle. The negated comparison also rejects a NaN distance, which a
        // plain "< 0" would let through.
        for (uint32_t i = 0; i < 6; ++i)
            if (!(oFrustum.GetPlane(i).GetSignedDistance(point) >= 0.0f))
                return false;
        const Vector3 s = mViewProjection.TransformVector44(point);
        // The near part of the depth range (-1 to 0) never counts.
        return fMinX < s.x && s.x < fMaxX && fMinY < s.y && s.y < fMaxY && 0.0f < s.z && s.z < 1.0f;
    }

private:
    // Both references point into the camera attributes, so a test must not outlive them.
    const Frustum& oFrustum;
    const Matrix44& mViewProjection;
    float fMinX, fMaxX, fMinY, fMaxY;
};

// The three elements a highlight vertex carries over, as floats: position, normal and
// texture coordinate sets 0 to 2.
struct FaceVertex
{
    // Zeroed, so that a source layout without an element still gives the position comparison
    // defined values.
    float aPosition[3] = {};
    float aNormal[3] = {};
    float aTexCoords[3][2] = {};
};

struct VertexElement
{
    uint8_t iOffset;
    uint8_t iSize;
};

// The elements of a buffer's layout in FaceVertex order; kNoElement where it lacks one
// or where the element would not fit the stride.
void GetFaceElements(const GFXVertexBuffer& buffer, VertexElement elements[5])
{
    const uint8_t offsets[5] = {buffer.GetPositionOffset(), buffer.GetNormalOffset(), buffer.GetTexCoord0Offset(),
                                buffer.GetTexCoord1Offset(), buffer.GetTexCoord2Offset()};
    const uint8_t sizes[5] = {12, 12, 8, 8, 8};
    for (int e = 0; e < 5; ++e)
    {
        const bool fits = offsets[e] != GFXVertexBuffer::kNoElement && offsets[e] + sizes[e] <= buffer.GetStride();
        elements[e] = {fits ? offsets[e] : GFXVertexBuffer::kNoElement, sizes[e]};
    }
}

// The element index follows the order of the arrays in GetFaceElements: 0 is position, 1 normal,
// and 2 to 4 the texture coordinate sets, so 3 gives aTexCoords[1]. The two must change together;
// an index above 4 would point past the struct.
void* FaceElementData(FaceVertex& vertex, int element)
{
    switch (element)
    {
    case 0: return vertex.aPosition;
    case 1: return vertex.aNormal;
    default: return vertex.aTexCoords[element - 2];
    }
}

GFXMesh* GetShapeMesh(const Object* object)
{
    const ObjectShapeAttributes* shape = object ? object->GetShapeAttributes() : nullptr;
    const GFXMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    return instance ? instance->GetMesh() : nullptr;
}

// The three vertex numbers of face f of a subset, checked against its buffers; false
// when the face lies past the index buffer, the index size is unknown or a number
// lies past the vertex buffer.
bool ReadFaceVertexNumbers(const GFXVertexBuffer& vertices, GFXIndexBuffer* indices, uint32_t face, uint32_t numbers[3])
{
    // 3f is taken in 64 bits: it wraps 32 bits from f = 0x55555556 on.
    const uint64_t first = uint64_t(face) * 3u;
    if (indices)
    {
        const uint8_t size = indices->GetIndexSize();
        // The face's last entry has to exist: with 36 indices, face 11 reads entries 33 to 35 and
        // face 12 is refused.
        if ((size != 2 && size != 4) || first + 2 >= indices->GetIndexCount())
            return false;
        if (!indices->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
            return false;
        const uint8_t* data = indices->GetLockedData();
        for (uint32_t k = 0; k < 3; ++k)
        {
            const uint8_t* entry = data + (first + k) * size;
            if (size == 2)
            {
                // Copied bytewise, so the entry needs no alignment, then widened to 32 bits.
                uint16_t value;
                std::memcpy(&value, entry, sizeof(value));
                numbers[k] = value;
            }
            else
                std::memcpy(&numbers[k], entry, sizeof(numbers[k]));
        }
        // Unlocked before the range check below, so that a bad number cannot leave the buffer
        // locked.
        indices->Unlock();
    }
    else
    {
        // Without an index buffer the numbers are 3f to 3f + 2, and the last must fit 32 bits for
        // the casts to keep its value.
        if (first + 2 > UINT32_MAX)
            return false;
        for (uint32_t k = 0; k < 3; ++k)
            numbers[k] = static_cast<uint32_t>(first + k);
    }
    // The caller multiplies these numbers by the stride to find the bytes to copy, so one past the
    // buffer would read outside it.
    for (uint32_t k = 0; k < 3; ++k)
        if (numbers[k] >= vertices.GetVertexCount())
            return false;
    return true;
}
} // namespace

void SceneEditionManager::ToggleInRectangleSelection()
{
    Object* camera = pScene ? pScene->GetActiveCamera() : nullptr;
    const ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    if (!attributes)
        return;
    const RectangleTest rectangle(*attributes, vRectangleSelectionStart, vRectangleSelectionEnd);
    // The scene needs no further null test here, because the camera came from it.
    Terrain* terrain = pScene->GetTerrain();
    switch (eSelectionFilter)
    {
    case kSelectionFilterNavigationNodes:
        if (SceneNavigationManager* navigation = pScene->GetNavigationManager())
            for (uint32_t i = 0; i < navigation->GetNodeCount(); ++i)
            {
                SceneNavigationManager::Node& node = navigation->GetNodeAt(i);
                if (!rectangle.Contains(node.vPosition))
                    continue;
                // The list follows the node's mark, so that a node is listed once and
                // only while it is marked.
                node.iSelectionFlags ^= 0x1;
                SetListed(aSelectedNavigationNodes, i, (node.iSelectionFlags & 0x1) != 0);
            }
        break;
    case kSelectionFilterRoadPoints:
        if (terrain)
            for (uint32_t layer = 0; layer < terrain->GetRoadLayerCount() && layer < kRoadPointLayerLimit; ++layer)
            {
                const TerrainRoadLayer* roads = terrain->GetRoadLayerAt(layer);
                if (!roads)
                    continue;
                const auto& curves = roads->GetCurves();
                for (uint32_t curve = 0; curve < curves.GetCount() && curve < kRoadPointCurveLimit; ++curve)
                    for (uint32_t point = 0; point < curves[curve].GetPointCount() && point < kRoadPointPointLimit; ++point)
                        if (rectangle.Contains(curves[curve].GetPointAt(point)))
                            ToggleListed(aSelectedRoadPoints, EncodeTerrainRoadPoint(layer, curve, point));
            }
        break;
    case kSelectionFilterTerrainChunks:
        if (terrain)
            for (uint32_t chunk = 0; chunk < terrain->GetChunkCount(); ++chunk)
            {
                Vector3 min, max;
                // A chunk is judged by the middle of its box alone; one that fills the rectangle
                // while its middle lies outside is not toggled.
                if (GetChunkBox(chunk, min, max) && rectangle.Contains((min + max) * 0.5f))
                    ToggleListed(aSelectedTerrainChunks, chunk);
            }
        break;
    case kSelectionFilterAll:
    case kSelectionFilterCameras:
    case kSelectionFilterGroups:
    case kSelectionFilterLights:
    case kSelectionFilterSfx:
    case kSelectionFilterShapes:
    case kSelectionFilterSensors:
    case kSelectionFilterOccluders:
    {
        // Apart from the catch-all, a filter value n selects object type bit n - 1, so a value of
        // 3 gives mask 4. The order of the filter enum is therefore tied to the type bits.
        const uint32_t mask = eSelectionFilter == kSelectionFilterAll ? uint32_t(Object::kTypeAny)
                                                                      : 1u << (eSelectionFilter - 1);
        SceneObjectIterator objects(pScene);
        // ToggleObjectSelection decides what a hit means. In whole-group mode, unless the
        // selection mode is click, an object below a root is left alone, so a group is not flipped
        // once per child.
        for (Object* object = objects.GetFirstObject(mask); object; object = objects.GetNextObject())
        {
            if (!IsObjectPickable(object))
                continue;
            // Either point is enough, and the "or" keeps an object with both points inside from
            // being toggled twice.
            if (rectangle.Contains(object->GetBoundingBox().GetCenter()) ||
                rectangle.Contains(object->ComputeGlobalTranslation()))
                ToggleObjectSelection(object);
        }
        break;
    }
    default: break;
    }
}

// Adds a face to the picks, or takes it out if it is listed. The face lookup, the growth of the
// buffer and both locks come before the first change to the list or to the highlighted triangles,
// so a failure among them leaves the two in agreement.
void SceneEditionManager::ToggleObjectFaceSelection(unsigned int subsetIndex, unsigned int face)
{
    if (subsetIndex != iPickedMeshSubset || !pPreviewObject)
        return;
    const GFXMesh* highlightMesh = GetShapeMesh(pTemporaryPreviewObject);
    GFXVertexBuffer* highlight =
        highlightMesh && highlightMesh->GetSubsetCount() > 0 ? highlightMesh->GetSubset(0)->GetVB() : nullptr;
    const GFXMesh* mesh = GetShapeMesh(pPreviewObject);
    // The subset comes back from picking, which may have named another shape's mesh.
    if (!highlight || !mesh || subsetIndex >= mesh->GetSubsetCount() || !mesh->GetSubset(subsetIndex))
        return;
    const GFXMeshSubset& subset = *mesh->GetSubset(subsetIndex);
    GFXVertexBuffer* source = subset.GetVB();
    uint32_t numbers[3];
    if (!source || !ReadFaceVertexNumbers(*source, subset.GetIB(), face, numbers))
        return;

    // Stops at the list's count when the face is absent; that choice decides between removal and
    // append below.
    uint32_t listedAt = 0;
    while (listedAt < aSelectedMeshFaces.GetCount() && aSelectedMeshFaces[listedAt] != face)
        ++listedAt;
    const bool listed = listedAt < aSelectedMeshFaces.GetCount();
    const uint32_t count = highlight->GetInUseCount();
    if (!listed && uint64_t(count) + 3 > highlight->GetVertexCount())
    {
        // The highlight grows before it is locked: three more vertices must fit.
        const uint64_t grown = std::max<uint64_t>(uint64_t(highlight->GetVertexCount()) * 2, uint64_t(count) + 3);
        // With room for 8 and 6 in use the new size is max(16, 9) = 16. With room for 1 and none
        // in use it is max(2, 3) = 3, where doubling alone would be too small.
        if (grown > UINT32_MAX || !highlight->Resize(static_cast<uint32_t>(grown)))
            return;
        // Put back at once, so that if a lock below fails the highlight still counts its old
        // faces.
        highlight->SetInUseCount(count);
    }
    if (!highlight->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
        return;
    if (!source->Lock(GFXVertexBuffer::kLockModeRead, 0, 0, GFXVertexBuffer::kLockOptionNone))
    {
        highlight->Unlock();
        return;
    }
    VertexElement from[5], to[5];
    GetFaceElements(*source, from);
    GetFaceElements(*highlight, to);
    // The corners are gathered in a form independent of either layout, so the source can be
    // unlocked before the highlight is edited.
    FaceVertex vertices[3];
    for (uint32_t k = 0; k < 3; ++k)
    {
        const uint8_t* vertex = source->GetLockedData() + size_t(numbers[k]) * source->GetStride();
        for (int e = 0; e < 5; ++e)
            if (from[e].iOffset != GFXVertexBuffer::kNoElement)
                std::memcpy(FaceElementData(vertices[k], e), vertex + from[e].iOffset, from[e].iSize);
    }
    source->Unlock();

    uint8_t* data = highlight->GetLockedData();
    const uint32_t stride = highlight->GetStride();
    bool changed = false;
    if (listed)
    {
        // The triangle is found by its three positions, in corner order, because nothing records
        // where in the buffer a listed face was put. Without a position element there is nothing
        // to compare, and both records stay as they are.
        if (to[0].iOffset != GFXVertexBuffer::kNoElement)
            for (uint32_t i = 0; i < count && uint64_t(i) + 2 < highlight->GetVertexCount(); i += 3)
            {
                bool same = true;
                for (uint32_t k = 0; k < 3 && same; ++k)
                {
                    float position[3];
                    std::memcpy(position, data + size_t(i + k) * stride + to[0].iOffset, sizeof(position));
                    for (int c = 0; c < 3; ++c)
                        same = same && std::fabs(position[c] - vertices[k].aPosition[c]) < kFacePositionTolerance;
                }
                if (!same)
                    continue;
                // Later triangles move down over the gap: with 12 vertices in use and a match at
                // 3, the 6 vertices from 6 on move to 3. The ranges can overlap, hence memmove.
                if (i + 3 < count)
                    std::memmove(data + size_t(i) * stride, data + size_t(i + 3) * stride, size_t(count - i - 3) * stride);
                highlight->SetInUseCount(count >= 3 ? count - 3 : 0);
                // The list entry goes only together with its triangle; when no triangle matches,
                // the face stays listed.
                aSelectedMeshFaces.RemoveAt(listedAt, 1);
                changed = true;
                break;
            }
    }
    else
    {
        for (uint32_t k = 0; k < 3; ++k)
        {
            uint8_t* vertex = data + size_t(count + k) * stride;
            // An element is carried over if both layouts have it, since the two offsets are looked
            // up separately.
            for (int e = 0; e < 5; ++e)
                if (from[e].iOffset != GFXVertexBuffer::kNoElement && to[e].iOffset != GFXVertexBuffer::kNoElement)
                    std::memcpy(vertex + to[e].iOffset, FaceElementData(vertices[k], e), to[e].iSize);
        }
        highlight->SetInUseCount(count + 3);
        changed = true;
    }
    // The buffer is unlocked before Update, so the object is refreshed from finished data.
    highlight->Unlock();
    if (pTemporaryPreviewObject)
        pTemporaryPreviewObject->Update(true);
    // The append case joins the list here; the removal case has already edited it at the match.
    if (changed && !listed)
        aSelectedMeshFaces.Add(face);
}

} // namespace Quarrion::EngineCore
